#pragma once
// What the archive file stream takes from the archive library: a second handle of an open archive for
// another thread, and opening, reading, seeking, sizing and closing one file of it.
#include <cstddef>
#include <cstdint>

#include "archives/archive.hpp"

namespace morvellian {

/// Opens the archive's file again by its stored path and reads its tables: a handle of its own.
inline MpqError MpqCloneStream(const MpqArchiveHandle *archive, MpqArchiveHandle **out)
{
	return MpqReopenArchive(archive, out);
}

/// Opens the file whose hash-table entry has that number.
inline MpqError MpqOpenFileByNumber(MpqArchiveHandle *archive, uint32_t fileNumber, MpqFileHandle **out)
{
	return MpqOpenFileByHashIndex(archive, fileNumber, out);
}

/// Reads from the file's position up to its end; a sector that fails after some bytes ends the read there.
inline MpqError MpqFileRead(MpqFileHandle *file, void *buffer, std::size_t capacity, std::size_t *count)
{
	return MpqReadFile(file, buffer, capacity, count);
}

/// origin 0 = start, 1 = current, 2 = end; the position is clamped to 0 .. file size.
inline MpqError MpqFileSeek(MpqFileHandle *file, int64_t offset, int origin, uint64_t *position)
{
	return MpqSeekFile(file, offset, origin, position);
}

/// The file's unpacked size.
inline MpqError MpqFileSize(const MpqFileHandle *file, uint32_t *size)
{
	return MpqGetFileSize(file, size);
}

/// Frees the open file.
inline void MpqFileClose(MpqFileHandle *file)
{
	MpqCloseFile(file);
}

} // namespace morvellian
