/*
 * Carries a write from construction to rename: the constructor only picks the temporary name, Open
 * creates the file, and Commit or Abandon ends the write. The stream in file_ marks a write in
 * progress. Both endings set it to null, so the destructor's Abandon does nothing after a Commit.
 * Failure paths keep the errno of the first failure across the clean-up calls.
 */
#include "utils/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include "files/atomic_write.hpp"
#endif

#include "utils/file_util.hpp"
#include "utils/file_util_platform.hpp"

namespace morvellian {

namespace {

// For target a\hero.sv, process 41 and a counter at 7 the result is a\hero.sv.41-7.tmp.
std::string TemporaryPathFor(std::string_view target)
{
	static std::atomic<unsigned> counter { 0 };
	const long pid = CurrentProcessId();
	// A long file name is cut (at a character boundary) so that the temporary name stays short: a folder
	// entry holds 255 bytes at the most.
	constexpr size_t NameKept = 200;
	const size_t nameStart = target.find_last_of("/\\") == std::string_view::npos ? 0 : target.find_last_of("/\\") + 1;
	std::string path(target);
	if (path.size() - nameStart > NameKept) {
		// The byte at cut is the first one dropped. If it is a UTF-8 continuation byte, the cut
		// moves back to that character's lead byte: a two-byte character at name bytes 199 and 200
		// is dropped whole, and 199 bytes stay.
		size_t cut = nameStart + NameKept;
		while (cut > nameStart && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80)
			--cut;
		path.resize(cut);
	}
	return path + "." + std::to_string(pid) + "-" + std::to_string(counter++) + ".tmp";
}

/// Flushes the folder entry after a rename, where the system has such a call.
void SyncFolder(const std::filesystem::path &file)
{
#ifndef _WIN32
	const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
	const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return;
	::fsync(fd);
	::close(fd);
#else
	(void)file;
#endif
}

} // namespace

long CurrentProcessId()
{
#ifdef _WIN32
	return _getpid();
#else
	return static_cast<long>(::getpid());
#endif
}

bool IsProcessGone(long pid)
{
#ifdef _WIN32
	(void)pid;
	return false;
#else
	return files::process_is_gone(pid);
#endif
}

bool FlushFileToStorage(std::FILE *file)
{
	// The stream's own buffer must be emptied first, since the storage flush below covers only
	// bytes already handed to the system.
	if (std::fflush(file) != 0)
		return false;
#ifdef _WIN32
	return _commit(_fileno(file)) == 0;
#else
	// EINVAL, EROFS: the file system has no such call.
	return ::fsync(fileno(file)) == 0 || errno == EINVAL || errno == EROFS;
#endif
}

AtomicFile::AtomicFile(std::string_view target)
    : target_(target)
    , temporary_(TemporaryPathFor(target))
{
}

AtomicFile::~AtomicFile()
{
	Abandon();
}

std::FILE *AtomicFile::Open()
{
#ifndef _WIN32
	// Temporaries that killed writers left in the folder go first (once per folder and process).
	if (file_ == nullptr) {
		const std::optional<std::filesystem::path> target = detail::ToFilesystemPath(target_);
		const std::filesystem::path folder = target && target->has_parent_path() ? target->parent_path() : std::filesystem::path(".");
		if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
			files::remove_stale_temporaries(fd);
			::close(fd);
		}
	}
#endif
	if (file_ == nullptr)
		file_ = OpenFileUtf8(temporary_.c_str(), "wb");
	return file_;
}

bool AtomicFile::Commit()
{
	if (file_ == nullptr) {
		errno = EBADF;
		return false;
	}
	bool ok = FlushFileToStorage(file_);
	// Read now, because closing the stream may overwrite errno.
	int error = errno;
	if (std::fclose(std::exchange(file_, nullptr)) != 0 && ok) {
		ok = false;
		error = errno;
	}
	const std::optional<std::filesystem::path> from = detail::ToFilesystemPath(temporary_);
	const std::optional<std::filesystem::path> to = detail::ToFilesystemPath(target_);
	if (ok && (!from || !to)) {
		ok = false;
		error = EILSEQ;
	}
	if (ok) {
		std::error_code renameError;
		std::filesystem::rename(*from, *to, renameError);
		if (renameError) {
			ok = false;
			error = renameError.value();
		}
	}
	if (!ok) {
		RemoveFileUtf8(temporary_.c_str());
		errno = error;
		return false;
	}
	// The target is already replaced here, so the folder flush does not affect the result.
	SyncFolder(*to);
	return true;
}

void AtomicFile::Abandon()
{
	if (file_ == nullptr)
		return;
	// Closing and removing may change errno; restoring it lets a caller abandon after a failed
	// write and still report the cause.
	const int error = errno;
	std::fclose(std::exchange(file_, nullptr));
	RemoveFileUtf8(temporary_.c_str());
	errno = error;
}

} // namespace morvellian
