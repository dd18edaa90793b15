// An archive's open files: their handles, the sector table, decoding stored sectors (whole or in
// batches) and the reads and seeks on them.
#include "archives/archive.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include <bzlib.h>
#include <libdeflate.h>

#include "archives/archive_read_helpers.hpp"
#include "archives/crypto.hpp"
#include "archives/implode.hpp"
#include "archives/sector_codec.hpp"

namespace morvellian {

namespace {

std::atomic<MpqSectorCodec> sectorCodec { nullptr };

MpqError OpenFileByBlock(MpqArchiveHandle *archive, uint32_t blockIndex, const char *name, MpqFileHandle **out)
{
	if (blockIndex >= archive->blockTableCount)
		return MpqInvalidArgument;
	const MpqBlockEntry &block = archive->blockTable[blockIndex];
	if ((block.flags & MpqFileExists) == 0)
		return MpqFileNotFound;
	uint32_t key = 0;
	if ((block.flags & MpqFileEncrypted) != 0) {
		if (name == nullptr)
			return MpqNeedFileName;
		key = MpqFileKey(name, block.offset, block.fileSize, (block.flags & MpqFileKeyAdjusted) != 0);
	}

	// The handle is the open's only allocation: the sector table and buffers wait for the first read.
	auto *file = new (std::nothrow) MpqFileHandle;
	if (file == nullptr)
		return MpqOutOfMemory;
	file->archive = archive;
	file->blockIndex = blockIndex;
	file->block = block;
	file->key = key;
	file->sectorSize = archive->sectorSize;
	if (block.fileSize != 0) {
		if ((block.flags & MpqFileSingleUnit) != 0) {
			file->sectorCount = 1;
			file->sectorSize = std::max(file->sectorSize, block.fileSize);
		} else {
			file->sectorCount = static_cast<uint32_t>((uint64_t { block.fileSize } + file->sectorSize - 1) / file->sectorSize);
		}
	}
	*out = file;
	return MpqSuccess;
}

bool IsPacked(const MpqFileHandle &file)
{
	return (file.block.flags & (MpqFileImplode | MpqFileCompress)) != 0;
}

/// Reads and checks the sector table of a packed file split into sectors, once.
MpqError LoadSectorTable(MpqFileHandle &file)
{
	if (file.sectorOffsets || !IsPacked(file) || (file.block.flags & MpqFileSingleUnit) != 0)
		return MpqSuccess;
	const MpqArchiveHandle &archive = *file.archive;
	const uint64_t entries = uint64_t { file.sectorCount } + 1;
	const uint64_t start = archive.archiveOffset + file.block.offset;
	// A table that reaches past the end of the file: report the short read before allocating room for it.
	if (start > archive.fileLength || entries * 4 > archive.fileLength - start)
		return detail::ShortRead();
	std::unique_ptr<uint32_t[]> offsets(new (std::nothrow) uint32_t[entries]);
	if (!offsets)
		return MpqOutOfMemory;
	if (!detail::ReadFileAt(archive.file, start, offsets.get(), entries * 4))
		return MpqIoError;
	detail::FixWordOrder(offsets.get(), entries);
	if ((file.block.flags & MpqFileEncrypted) != 0)
		MpqDecryptWords(offsets.get(), entries, file.key - 1);
	if (offsets[0] != entries * 4)
		return MpqCorrupt;
	file.sectorOffsets = std::move(offsets);
	return MpqSuccess;
}

/// Stored bytes of several sectors are read with one read of at most this many bytes.
constexpr std::size_t BatchBytes = 256 * 1024;

/// Room for stored sector bytes, shared by every file read on this thread: a sector's stored bytes are
/// decoded before the read that fetched them returns, so nothing is kept in it between calls.
struct Scratch {
	std::unique_ptr<uint8_t[]> bytes;
	std::size_t capacity = 0;
};
thread_local Scratch scratch;

uint8_t *ScratchOf(std::size_t n)
{
	if (scratch.capacity < n) {
		scratch.bytes.reset(new (std::nothrow) uint8_t[n]);
		scratch.capacity = scratch.bytes ? n : 0;
	}
	return scratch.bytes.get();
}

/// Gives back room that one unusually large sector needed.
void TrimScratch()
{
	if (scratch.capacity > BatchBytes) {
		scratch.bytes.reset();
		scratch.capacity = 0;
	}
}

struct DecompressorDeleter {
	void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

/// This thread's whole-buffer inflater, made on first use; null when out of memory.
libdeflate_decompressor *Inflater()
{
	thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
	return inflater.get();
}

/// Decodes one stored sector of n bytes (shorter than L) into dest.
MpqError DecompressMpqSector(const MpqFileHandle &file, uint8_t *stored, uint32_t n, uint8_t *dest, uint32_t L)
{
	if ((file.block.flags & MpqFileImplode) != 0) {
		std::size_t produced = L;
		if (PkExplode(stored, n, dest, &produced) != PkSuccess)
			return MpqDecompressionFailed;
		// A sector that decodes to fewer bytes than its length would leave the rest undefined.
		return produced == L ? MpqSuccess : MpqCorrupt;
	}
	if (n < 1)
		return MpqCorrupt;
	const uint8_t mask = stored[0];
	if (const MpqSectorCodec codec = sectorCodec.load(); codec != nullptr && (mask & (0x01 | 0x40 | 0x80)) != 0) {
		std::size_t produced = L;
		if (!codec(stored, n, dest, &produced))
			return MpqDecompressionFailed;
		return produced == L ? MpqSuccess : MpqCorrupt;
	}
	const uint8_t *data = stored + 1;
	const uint32_t dataLength = n - 1;
	bool decoded = false;
	if ((mask & 0x08) != 0) {
		std::size_t produced = L;
		if (PkExplode(data, dataLength, dest, &produced) != PkSuccess)
			return MpqDecompressionFailed;
		if (produced != L)
			return MpqCorrupt;
		decoded = true;
	}
	if ((mask & 0x02) != 0) {
		// The sector's length is known, so the stream inflates in one call; a stream that would give
		// more than L bytes fails, one that gives fewer is a short sector.
		libdeflate_decompressor *inflater = Inflater();
		if (inflater == nullptr)
			return MpqOutOfMemory;
		std::size_t produced = 0;
		if (libdeflate_zlib_decompress(inflater, data, dataLength, dest, L, &produced) != LIBDEFLATE_SUCCESS)
			return MpqDecompressionFailed;
		if (produced != L)
			return MpqCorrupt;
		decoded = true;
	}
	if ((mask & 0x10) != 0) {
		// The sequel's archives know no bzip2: such a sector is refused, as their own reader refuses it.
		if (file.archive->sequelRules)
			return MpqUnsupportedCompression;
		unsigned int produced = L;
		if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(dest), &produced,
		        const_cast<char *>(reinterpret_cast<const char *>(data)), dataLength, 0, 0)
		    != BZ_OK)
			return MpqDecompressionFailed;
		if (produced != L)
			return MpqCorrupt;
		decoded = true;
	}
	if ((mask & (0x01 | 0x04 | 0x20 | 0x40 | 0x80)) != 0)
		return MpqUnsupportedCompression;
	// A mask that names no method leaves nothing decoded.
	return decoded ? MpqSuccess : MpqUnsupportedCompression;
}

/// Turns the n stored bytes of sector i of a packed file into its L bytes at dest.
MpqError UnpackSector(const MpqFileHandle &file, uint32_t i, uint8_t *stored, uint32_t n, uint8_t *dest, uint32_t L)
{
	if (n == 0) {
		std::memset(dest, 0, L);
		return MpqSuccess;
	}
	const bool encrypted = (file.block.flags & MpqFileEncrypted) != 0;
	if (n == L) {
		// A sector that did not get smaller is stored as it is.
		if (stored != dest)
			std::memcpy(dest, stored, L);
		if (encrypted)
			DecryptMpqBlock(dest, L, file.key + i);
		return MpqSuccess;
	}
	if (encrypted)
		DecryptMpqBlock(stored, n, file.key + i);
	return DecompressMpqSector(file, stored, n, dest, L);
}

/// A packed file stored as one unit (read with the sequel's rules only): its stored bytes, decrypted with
/// the file's key, are unpacked when shorter than the file and copied otherwise.
MpqError LoadPackedSingleUnit(const MpqFileHandle &file, uint8_t *dest, uint32_t L)
{
	const MpqArchiveHandle &archive = *file.archive;
	const uint64_t readAt = archive.archiveOffset + file.block.offset;
	const uint32_t n = file.block.storedSize;
	if (readAt > archive.fileLength || n > archive.fileLength - readAt)
		return detail::ShortRead();
	uint8_t *stored = ScratchOf(std::max<uint32_t>(n, 1));
	if (stored == nullptr)
		return MpqOutOfMemory;
	if (!detail::ReadFileAt(archive.file, readAt, stored, n))
		return MpqIoError;
	if ((file.block.flags & MpqFileEncrypted) != 0)
		DecryptMpqBlock(stored, n, file.key);
	if (n < L)
		return DecompressMpqSector(file, stored, n, dest, L);
	std::memcpy(dest, stored, L);
	return MpqSuccess;
}

/// Loads sector i into dest (room for L bytes).
MpqError LoadSectorInto(MpqFileHandle &file, uint32_t i, uint8_t *dest, uint32_t L)
{
	const MpqArchiveHandle &archive = *file.archive;
	const uint64_t dataStart = archive.archiveOffset + file.block.offset;
	if (IsPacked(file) && (file.block.flags & MpqFileSingleUnit) != 0 && archive.sequelRules)
		return LoadPackedSingleUnit(file, dest, L);
	if (IsPacked(file)) {
		if (!file.sectorOffsets)
			return MpqCorrupt;
		const uint32_t s = file.sectorOffsets[i];
		const uint32_t e = file.sectorOffsets[i + 1];
		if (e < s)
			return MpqCorrupt;
		const uint32_t n = e - s;
		if (n == 0)
			return UnpackSector(file, i, nullptr, 0, dest, L);
		const uint64_t readAt = dataStart + s;
		if (readAt > archive.fileLength || n > archive.fileLength - readAt)
			return detail::ShortRead();
		uint8_t *stored = dest;
		if (n != L) {
			stored = ScratchOf(n);
			if (stored == nullptr)
				return MpqOutOfMemory;
		}
		if (!detail::ReadFileAt(archive.file, readAt, stored, n))
			return MpqIoError;
		return UnpackSector(file, i, stored, n, dest, L);
	}
	if (!detail::ReadFileAt(archive.file, dataStart + uint64_t { i } * file.sectorSize, dest, L))
		return MpqIoError;
	if ((file.block.flags & MpqFileEncrypted) != 0)
		DecryptMpqBlock(dest, L, file.key + i);
	return MpqSuccess;
}

uint32_t SectorLength(const MpqFileHandle &file, uint32_t i)
{
	const uint64_t start = uint64_t { i } * file.sectorSize;
	return static_cast<uint32_t>(std::min<uint64_t>(file.block.fileSize - start, file.sectorSize));
}

/// The whole sectors first, first + 1, ... that fit in `room` bytes and whose stored bytes lie within the
/// archive file, up to a batch's worth of stored bytes. A sector the per-sector path would refuse ends
/// the run, so that the per-sector path reports it.
uint32_t SectorRun(const MpqFileHandle &file, uint32_t first, std::size_t room)
{
	const MpqArchiveHandle &archive = *file.archive;
	const uint64_t dataStart = archive.archiveOffset + file.block.offset;
	const bool packed = IsPacked(file);
	if (packed && !file.sectorOffsets)
		return 0;
	uint32_t count = 0;
	uint64_t bytes = 0;
	for (uint32_t i = first; i < file.sectorCount; ++i) {
		const uint32_t L = SectorLength(file, i);
		if (L > room)
			break;
		uint64_t start = uint64_t { i } * file.sectorSize;
		uint64_t n = L;
		if (packed) {
			const uint32_t s = file.sectorOffsets[i];
			const uint32_t e = file.sectorOffsets[i + 1];
			if (e < s)
				break;
			start = s;
			n = e - s;
		}
		if (dataStart + start > archive.fileLength || n > archive.fileLength - (dataStart + start))
			break;
		if (count > 0 && bytes + n > BatchBytes)
			break;
		bytes += n;
		room -= L;
		++count;
	}
	return count;
}

/// Decodes whole sectors from `first` on into dest (room for `room` bytes), reading the stored bytes of
/// several sectors at once. `*produced` is the bytes delivered; an error is returned only when the first
/// sector fails, and a later failing sector ends the run before it.
MpqError LoadSectorsInto(MpqFileHandle &file, uint32_t first, uint8_t *dest, std::size_t room, std::size_t *produced)
{
	*produced = 0;
	const uint32_t run = SectorRun(file, first, room);
	if (run < 2) {
		const uint32_t L = SectorLength(file, first);
		const MpqError err = LoadSectorInto(file, first, dest, L);
		if (err == MpqSuccess)
			*produced = L;
		return err;
	}
	const MpqArchiveHandle &archive = *file.archive;
	const uint64_t dataStart = archive.archiveOffset + file.block.offset;
	const uint32_t last = first + run; // one past the run
	if (!IsPacked(file)) {
		// Stored as they are: one read into place, then each sector's own key.
		std::size_t total = 0;
		for (uint32_t i = first; i < last; ++i)
			total += SectorLength(file, i);
		if (!detail::ReadFileAt(archive.file, dataStart + uint64_t { first } * file.sectorSize, dest, total))
			return LoadSectorsInto(file, first, dest, SectorLength(file, first), produced);
		if ((file.block.flags & MpqFileEncrypted) != 0) {
			std::size_t at = 0;
			for (uint32_t i = first; i < last; ++i) {
				const uint32_t L = SectorLength(file, i);
				DecryptMpqBlock(dest + at, L, file.key + i);
				at += L;
			}
		}
		*produced = total;
		return MpqSuccess;
	}
	const uint32_t from = file.sectorOffsets[first];
	const uint32_t bytes = file.sectorOffsets[last] - from;
	uint8_t *stored = ScratchOf(bytes);
	if (stored == nullptr || !detail::ReadFileAt(archive.file, dataStart + from, stored, bytes))
		return LoadSectorsInto(file, first, dest, SectorLength(file, first), produced);
	std::size_t at = 0;
	for (uint32_t i = first; i < last; ++i) {
		const uint32_t L = SectorLength(file, i);
		const uint32_t s = file.sectorOffsets[i] - from;
		const MpqError err = UnpackSector(file, i, stored + s, file.sectorOffsets[i + 1] - file.sectorOffsets[i], dest + at, L);
		if (err != MpqSuccess) {
			if (i == first)
				return err;
			break;
		}
		at += L;
	}
	*produced = at;
	return MpqSuccess;
}

MpqError LoadSector(MpqFileHandle &file, uint32_t i)
{
	if (file.cachedSector == i)
		return MpqSuccess;
	file.cachedSector = -1;
	if (!file.sectorBuffer) {
		// Never more than one sector of this file.
		file.sectorBuffer.reset(new (std::nothrow) uint8_t[std::min(file.sectorSize, file.block.fileSize)]);
		if (!file.sectorBuffer)
			return MpqOutOfMemory;
	}
	const uint32_t L = SectorLength(file, i);
	MpqError err = LoadSectorInto(file, i, file.sectorBuffer.get(), L);
	if (err != MpqSuccess)
		return err;
	file.cachedSector = i;
	file.cachedLength = L;
	return MpqSuccess;
}

} // namespace

MpqSectorCodec MpqSetSectorCodec(MpqSectorCodec codec)
{
	return sectorCodec.exchange(codec);
}

MpqError MpqOpenFileByName(MpqArchiveHandle *archive, const char *name, MpqFileHandle **out)
{
	if (out == nullptr)
		return MpqInvalidArgument;
	*out = nullptr;
	if (archive == nullptr || name == nullptr)
		return MpqInvalidArgument;
	const uint32_t slot = MpqGetHashIndex(archive, name);
	if (slot == MpqEmptySlot)
		return MpqFileNotFound;
	return OpenFileByBlock(archive, archive->hashTable[slot].blockIndex, name, out);
}

MpqError MpqOpenFileByHashIndex(MpqArchiveHandle *archive, uint32_t slot, MpqFileHandle **out)
{
	uint32_t blockIndex;
	if (const MpqError error = detail::BlockIndexOfSlotFor(archive, slot, out, &blockIndex); error != MpqSuccess)
		return error;
	return OpenFileByBlock(archive, blockIndex, nullptr, out);
}

MpqError MpqReadFile(MpqFileHandle *file, void *buffer, std::size_t capacity, std::size_t *count)
{
	if (count == nullptr)
		return MpqInvalidArgument;
	*count = 0;
	if (file == nullptr || (buffer == nullptr && capacity != 0))
		return MpqInvalidArgument;
	const uint64_t size = file->block.fileSize;
	if (file->position >= size)
		return MpqSuccess;
	std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(capacity, size - file->position));
	if (want == 0)
		return MpqSuccess;
	if (const MpqError err = LoadSectorTable(*file); err != MpqSuccess)
		return err;
	auto *dst = static_cast<uint8_t *>(buffer);
	std::size_t done = 0;
	MpqError err = MpqSuccess;
	while (done < want) {
		const auto sector = static_cast<uint32_t>(file->position / file->sectorSize);
		const auto inSector = static_cast<uint32_t>(file->position % file->sectorSize);
		const uint32_t L = SectorLength(*file, sector);
		std::size_t take = 0;
		if (inSector == 0 && want - done >= L && file->cachedSector != sector) {
			// Whole sectors the caller wants: decode them straight into the caller's buffer.
			err = LoadSectorsInto(*file, sector, dst + done, want - done, &take);
		} else {
			err = LoadSector(*file, sector);
			if (err == MpqSuccess) {
				take = std::min<std::size_t>(file->cachedLength - inSector, want - done);
				std::memcpy(dst + done, file->sectorBuffer.get() + inSector, take);
			}
		}
		if (err != MpqSuccess)
			break;
		done += take;
		file->position += take;
	}
	TrimScratch();
	if (err != MpqSuccess && done == 0)
		return err;
	*count = done;
	return MpqSuccess;
}

MpqError MpqSeekFile(MpqFileHandle *file, int64_t offset, int origin, uint64_t *position)
{
	if (position != nullptr)
		*position = 0;
	if (file == nullptr)
		return MpqInvalidArgument;
	const int64_t size = file->block.fileSize;
	int64_t base;
	switch (origin) {
	case 0: base = 0; break;
	case 1: base = static_cast<int64_t>(file->position); break;
	case 2: base = size; break;
	default: return MpqInvalidArgument;
	}
	int64_t target;
	if (__builtin_add_overflow(base, offset, &target))
		target = offset < 0 ? 0 : size;
	target = std::clamp<int64_t>(target, 0, size);
	file->position = static_cast<uint64_t>(target);
	if (position != nullptr)
		*position = file->position;
	return MpqSuccess;
}

MpqError MpqGetFileSize(const MpqFileHandle *file, uint32_t *size)
{
	if (size == nullptr)
		return MpqInvalidArgument;
	*size = 0;
	if (file == nullptr)
		return MpqInvalidArgument;
	*size = file->block.fileSize;
	return MpqSuccess;
}

void MpqCloseFile(MpqFileHandle *file)
{
	delete file;
}

MpqError MpqReadWholeFile(MpqArchiveHandle *archive, const char *name, void *buffer, std::size_t capacity, std::size_t *count)
{
	if (count == nullptr)
		return MpqInvalidArgument;
	*count = 0;
	if (archive == nullptr || name == nullptr || buffer == nullptr || capacity == 0)
		return MpqInvalidArgument;
	const uint32_t slot = MpqGetHashIndex(archive, name);
	if (slot == MpqEmptySlot)
		return MpqFileNotFound;
	MpqFileHandle *file = nullptr;
	MpqError err = OpenFileByBlock(archive, archive->hashTable[slot].blockIndex, name, &file);
	if (err != MpqSuccess)
		return err;
	const uint32_t size = file->block.fileSize;
	if (size > capacity) {
		MpqCloseFile(file);
		return MpqBufferTooSmall;
	}
	std::size_t total = 0;
	auto *dst = static_cast<uint8_t *>(buffer);
	while (total < size) {
		std::size_t got = 0;
		err = MpqReadFile(file, dst + total, size - total, &got);
		// A sector that fails after others were delivered fails the next read: report it rather
		// than a silently shortened file.
		if (err != MpqSuccess || got == 0)
			break;
		total += got;
	}
	MpqCloseFile(file);
	if (err != MpqSuccess)
		return err;
	if (total < size)
		return MpqCorrupt;
	*count = total;
	return MpqSuccess;
}

} // namespace morvellian
