/*
 * Wraps POSIX file calls so that a write counts as done only when its flush and close have worked
 * too. Both writers hand their descriptor to WriteAndClose, which closes it in every case.
 * Creation and replacement also flush the parent folder, because a new or renamed entry is stored
 * there and not in the file.
 */
#include "utils/durable_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvellian {

namespace {

bool SyncFolderOf(const std::string &path)
{
	const int fd = ::open(ParentFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return false;
	// Some file systems cannot flush a folder; the rename itself has then happened.
	const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
	::close(fd);
	return flushed;
}

bool WriteAll(int fd, const uint8_t *bytes, std::size_t size)
{
	std::size_t written = 0;
	while (written < size) {
		// A write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
		// 6 from offset 4.
		const ssize_t n = ::write(fd, bytes + written, size - written);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		written += static_cast<std::size_t>(n);
	}
	return true;
}

bool WriteAndClose(int fd, const uint8_t *bytes, std::size_t size)
{
	if (fd < 0)
		return false;
	const bool ok = WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
	// The close stands first in the condition so that the descriptor is released even when writing
	// failed.
	return ::close(fd) == 0 && ok;
}

} // namespace

std::string ParentFolderOf(const std::string &path)
{
	const std::size_t slash = path.find_last_of('/');
	if (slash == std::string::npos)
		return ".";
	// /a/b gives /a, and /a gives / rather than an empty string.
	return slash == 0 ? "/" : path.substr(0, slash);
}

PathStatus GetPathStatus(const std::string &path)
{
	struct stat status { };
	if (::lstat(path.c_str(), &status) == 0)
		return S_ISLNK(status.st_mode) ? PathStatus::Error : PathStatus::Present;
	if (errno == ENOENT || errno == ENOTDIR)
		return PathStatus::Absent;
	return PathStatus::Error;
}

bool FlushFileToDisk(const std::string &path)
{
	const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0)
		return false;
	const bool flushed = ::fsync(fd) == 0;
	return ::close(fd) == 0 && flushed;
}

// False can also mean that the rename took place and only the folder flush failed.
bool ReplaceFileDurably(const std::string &staged, const std::string &target)
{
	if (::rename(staged.c_str(), target.c_str()) != 0)
		return false;
	return SyncFolderOf(target);
}

bool RemoveFileIfPresent(const std::string &path)
{
	return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool CreateFileExclusively(const std::string &path, const uint8_t *bytes, std::size_t size)
{
	const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
	return WriteAndClose(fd, bytes, size) && SyncFolderOf(path);
}

bool WriteFileWhole(const std::string &path, const uint8_t *bytes, std::size_t size, std::optional<uint32_t> mode)
{
	const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
	// The mode given to open applies only to a newly created file and is reduced by the umask, so
	// the bits are set on the descriptor itself.
	if (fd >= 0 && mode && ::fchmod(fd, static_cast<mode_t>(*mode & 07777)) != 0) {
		::close(fd);
		return false;
	}
	return WriteAndClose(fd, bytes, size);
}

std::optional<uint32_t> GetFilePermissions(const std::string &path)
{
	struct stat status { };
	if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
		return std::nullopt;
	return static_cast<uint32_t>(status.st_mode & 07777);
}

} // namespace morvellian
