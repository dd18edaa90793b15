/*
 * Wraps the handle-based MPQ functions in a move-only owner and turns their error codes into
 * return values. The two open calls share one helper, which either hands the new handle to an
 * MpqArchive or gives back error text. Lookups by name go through a terminated copy on the stack
 * or through hashes, and both refuse names over 255 bytes before the archive is asked. Reading a
 * file checks the declared size, then the caller's limit, then allocates and reads.
 */
#include "archives/mpq_archive.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace morvellian {

namespace {

constexpr std::size_t MaxNameLength = 255;

/// Copies the name into a terminated 256-byte buffer; false when it is too long.
bool CopyName(std::string_view name, char (&buffer)[MaxNameLength + 1])
{
	// A 255-byte name still fits, with its terminator in the last byte; 256 bytes are refused.
	if (name.size() > MaxNameLength)
		return false;
	std::memcpy(buffer, name.data(), name.size());
	buffer[name.size()] = '\0';
	return true;
}

} // namespace

std::string MpqArchiveErrorText(int32_t code)
{
	// The text comes from errno as it stands now, so call this before anything else can change
	// errno.
	if (code == MpqIoError)
		return std::string("I/O error: ") + std::strerror(errno);
	return MpqErrorString(code);
}

MpqArchive::MpqArchive(MpqArchive &&other) noexcept
    : path_(std::move(other.path_))
    , handle_(std::exchange(other.handle_, nullptr))
{
}

MpqArchive &MpqArchive::operator=(MpqArchive &&other) noexcept
{
	// Without this test, assigning an archive to itself would close its handle and then keep it.
	if (this != &other) {
		CloseMpqStream(handle_);
		path_ = std::move(other.path_);
		// The source is left with null, so its destructor can't close the handle that now belongs
		// here.
		handle_ = std::exchange(other.handle_, nullptr);
	}
	return *this;
}

MpqArchive::~MpqArchive()
{
	CloseMpqStream(handle_);
}

namespace {

std::expected<MpqArchive, std::string> OpenWith(MpqError (*open)(const char *, MpqArchiveHandle **), const char *path)
{
	MpqArchiveHandle *handle = nullptr;
	// Cleared so that an I/O error can't be reported with a value left by an earlier, unrelated
	// call.
	errno = 0;
	const MpqError err = open(path, &handle);
	if (err != MpqSuccess)
		return std::unexpected(MpqArchiveErrorText(err));
	return MpqArchive(path, handle);
}

} // namespace

std::expected<MpqArchive, std::string> MpqArchiveOpen(const char *path)
{
	return OpenWith(MpqOpenArchive, path);
}

std::expected<MpqArchive, std::string> OpenSequelMpq(const char *path)
{
	return OpenWith(MpqOpenSequelArchive, path);
}

MpqFileNumber MpqArchiveGetHashIndex(const MpqArchive &archive, std::string_view name)
{
	const std::optional<MpqNameHashes> hashes = MpqArchiveHashName(name);
	return hashes ? MpqArchiveGetHashIndex(archive, *hashes) : MpqEmptySlot;
}

std::optional<MpqNameHashes> MpqArchiveHashName(std::string_view name)
{
	if (name.size() > MaxNameLength)
		return std::nullopt;
	// The name ends at a NUL byte, as the terminated copy that the other lookups pass on does.
	return MpqHashName(name.substr(0, name.find('\0')));
}

MpqFileNumber MpqArchiveGetHashIndex(const MpqArchive &archive, const MpqNameHashes &hashes)
{
	return MpqGetHashIndexOfHashes(archive.handle(), hashes);
}

bool MpqArchiveHasFile(const MpqArchive &archive, std::string_view name)
{
	char buffer[MaxNameLength + 1];
	return CopyName(name, buffer) && MpqHasFile(archive.handle(), buffer);
}

uint32_t MpqArchiveGetUnpackedFileSize(const MpqArchive &archive, std::string_view name)
{
	char buffer[MaxNameLength + 1];
	uint32_t size = 0;
	// A result of 0 can mean a failure as well as an empty file; the checked variant tells them
	// apart.
	if (!CopyName(name, buffer) || MpqGetFileSizeByName(archive.handle(), buffer, &size) != MpqSuccess)
		return 0;
	return size;
}

uint32_t MpqArchiveGetUnpackedFileSizeByNumber(const MpqArchive &archive, MpqFileNumber number)
{
	uint32_t size = 0;
	if (MpqGetFileSizeByHashIndex(archive.handle(), number, &size) != MpqSuccess)
		return 0;
	return size;
}

int32_t MpqArchiveGetCheckedFileSize(const MpqArchive &archive, std::string_view name, uint32_t &size)
{
	size = 0;
	char buffer[MaxNameLength + 1];
	if (!CopyName(name, buffer))
		return -1;
	return MpqGetCheckedFileSizeByName(archive.handle(), buffer, &size);
}

int32_t MpqArchiveGetCheckedFileSizeByNumber(const MpqArchive &archive, MpqFileNumber number, uint32_t &size)
{
	return MpqGetCheckedFileSizeByHashIndex(archive.handle(), number, &size);
}

std::unique_ptr<std::byte[]> MpqArchiveReadFile(const MpqArchive &archive, std::string_view name, std::size_t &size, int32_t &error,
    std::size_t maxSize)
{
	size = 0;
	char buffer[MaxNameLength + 1];
	if (!CopyName(name, buffer)) {
		error = -1;
		return nullptr;
	}
	uint32_t fileSize = 0;
	// The declared size comes from the archive: it is checked before the buffer for it is allocated.
	error = MpqArchiveGetCheckedFileSize(archive, name, fileSize);
	if (error != MpqSuccess)
		return nullptr;
	// The limit is inclusive: with maxSize 100, a file of 100 bytes is read and one of 101 is
	// refused.
	if (fileSize > maxSize) {
		error = MpqCorrupt;
		return nullptr;
	}
	// Left unset: a read that does not fill it whole fails.
	std::unique_ptr<std::byte[]> data(new (std::nothrow) std::byte[fileSize]);
	// An empty file passes here, since a new array of zero bytes is not null; callers get a
	// non-null pointer and size 0.
	if (!data) {
		error = MpqOutOfMemory;
		return nullptr;
	}
	std::size_t count = 0;
	error = MpqReadWholeFile(archive.handle(), buffer, data.get(), fileSize, &count);
	if (error != MpqSuccess)
		return nullptr;
	// Set only on success, so size stays 0 on every error return.
	size = count;
	return data;
}

} // namespace morvellian
