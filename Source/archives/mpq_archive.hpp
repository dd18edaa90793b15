#pragma once
// MpqArchive: an open archive held by path, with lookups, sizes and whole-file reads by name or by
// hash-table number. Names are archive-relative ("txtdata\\sound\\effects.tsv"), at most 255 bytes;
// lookups ignore letter case and read "/" as "\". No operation throws or ends the program.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archives/archive.hpp"

namespace morvellian {

/// A hash-table slot; 0xFFFFFFFF means none.
using MpqFileNumber = uint32_t;

/// For code 3, "I/O error: " and the system's text for errno; otherwise MpqErrorString.
std::string MpqArchiveErrorText(int32_t code);

class MpqArchive {
public:
	MpqArchive() = default;
	MpqArchive(std::string path, MpqArchiveHandle *handle)
	    : path_(std::move(path))
	    , handle_(handle)
	{
	}
	MpqArchive(MpqArchive &&other) noexcept;
	MpqArchive &operator=(MpqArchive &&other) noexcept;
	MpqArchive(const MpqArchive &) = delete;
	MpqArchive &operator=(const MpqArchive &) = delete;
	~MpqArchive();

	[[nodiscard]] const std::string &path() const { return path_; }
	[[nodiscard]] MpqArchiveHandle *handle() const { return handle_; }

private:
	std::string path_;
	MpqArchiveHandle *handle_ = nullptr;
};

std::expected<MpqArchive, std::string> MpqArchiveOpen(const char *path);
/// An archive of the sequel's, opened with MpqOpenSequelArchive's rules.
std::expected<MpqArchive, std::string> OpenSequelMpq(const char *path);
MpqFileNumber MpqArchiveGetHashIndex(const MpqArchive &archive, std::string_view name);

/// A name hashed once for lookups in several archives; none for a name longer than 255 bytes, which no
/// archive holds.
std::optional<MpqNameHashes> MpqArchiveHashName(std::string_view name);
MpqFileNumber MpqArchiveGetHashIndex(const MpqArchive &archive, const MpqNameHashes &hashes);
bool MpqArchiveHasFile(const MpqArchive &archive, std::string_view name);
uint32_t MpqArchiveGetUnpackedFileSize(const MpqArchive &archive, std::string_view name);
uint32_t MpqArchiveGetUnpackedFileSizeByNumber(const MpqArchive &archive, MpqFileNumber number);
/// The declared unpacked size, or the error: MpqCorrupt for a size the archive file cannot hold (see
/// MpqGetCheckedFileSizeByName), -1 for a name longer than 255 bytes. For callers that allocate the size.
int32_t MpqArchiveGetCheckedFileSize(const MpqArchive &archive, std::string_view name, uint32_t &size);
int32_t MpqArchiveGetCheckedFileSizeByNumber(const MpqArchive &archive, MpqFileNumber number, uint32_t &size);
/// The whole file, or none with `error` set (-1 for a name longer than 255 bytes). Nothing is allocated for
/// a declared size that the archive file cannot hold or that exceeds `maxSize` (the caller's limit for
/// the kind of file): the file is refused as damaged (MpqCorrupt).
std::unique_ptr<std::byte[]> MpqArchiveReadFile(const MpqArchive &archive, std::string_view name, std::size_t &size, int32_t &error,
    std::size_t maxSize = SIZE_MAX);

} // namespace morvellian
