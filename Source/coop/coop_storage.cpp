/*
 * Decides where co-op files live and how processes keep out of each other's way there.
 * AcquireCoopAuthorityLock picks the shared folder and stores it in process-wide state that
 * CoopStorageFolder consults, and the path functions build on that folder. The authority lock
 * lasts until it is released, while a CoopFolderLock lasts as long as the object that holds it.
 */
#include "coop/coop_storage.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/file_util.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

struct SharedFolderState {
	bool active = false;
	std::string folder; ///< canonical, ending in '/'
	std::string environmentText;
	int lockFd = -1;
};
SharedFolderState Shared;

std::string WithSeparator(std::string folder)
{
	if (!folder.empty() && folder.back() != '/')
		folder.push_back('/');
	return folder;
}

} // namespace

bool AcquireCoopAuthorityLock()
{
	const char *value = std::getenv(CoopSharedFolderVariable);
	if (value == nullptr || *value == '\0')
		return !Shared.active;
	// An active folder is not switched. The variable's raw text is compared, so even another
	// spelling of the same folder answers false.
	if (Shared.active)
		return Shared.environmentText == value;
	const std::string given = value;
	// Only an absolute folder is taken; a relative one would depend on the working directory.
	if (given.front() != '/')
		return false;
	std::string trimmed = given;
	// lstat follows a link when the path ends in a slash, so the slashes are cut first; otherwise
	// a link given as "/srv/coop/" would look like a plain directory.
	while (trimmed.size() > 1 && trimmed.back() == '/')
		trimmed.pop_back();
	struct stat link { };
	if (::lstat(trimmed.c_str(), &link) != 0 || S_ISLNK(link.st_mode))
		return false;
	char resolved[PATH_MAX];
	if (::realpath(given.c_str(), resolved) == nullptr)
		return false;
	struct stat folder { };
	if (::stat(resolved, &folder) != 0 || !S_ISDIR(folder.st_mode))
		return false;
	const std::string canonical = WithSeparator(resolved);
	const std::string lockPath = canonical + CoopLockFileName;
	const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd < 0)
		return false;
	if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fsync(fd) != 0) {
		::flock(fd, LOCK_UN);
		::close(fd);
		return false;
	}
	Shared = { true, canonical, given, fd };
	return true;
}

void ReleaseCoopAuthorityLock()
{
	if (!Shared.active)
		return;
	::flock(Shared.lockFd, LOCK_UN);
	::close(Shared.lockFd);
	Shared = {};
}

void ForgetCoopAuthorityLockAfterFork()
{
	// The flock belongs to the open file shared with the parent: unlocking it here would drop the
	// parent's lock, while closing this copy does not.
	if (Shared.active)
		::close(Shared.lockFd);
	Shared = {};
}

bool IsCoopSharedFolderActive()
{
	return Shared.active;
}

std::string CoopStorageFolder()
{
	if (Shared.active)
		return Shared.folder;
	return WithSeparator(PlatformPath(GetPrefPath()));
}

CoopFolderLock::CoopFolderLock()
{
	fd_ = ::open(CoopStorageFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd_ < 0)
		return;
	// 400 tries 5 ms apart wait about 2 seconds before Busy. An error other than contention or an
	// interrupt leaves the state Unsupported, which IsCoopStorageReady lets pass.
	for (int attempt = 0; attempt < 400; ++attempt) {
		if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
			state_ = State::Held;
			return;
		}
		if (errno != EWOULDBLOCK && errno != EINTR)
			return;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	state_ = State::Busy;
}

CoopFolderLock::~CoopFolderLock()
{
	// Closing the descriptor also gives up the lock; there is no separate unlock.
	if (fd_ >= 0)
		::close(fd_);
}

bool IsZeroKey(const CoopKey &key)
{
	for (const uint8_t byte : key) {
		if (byte != 0)
			return false;
	}
	return true;
}

std::string CoopFilePathForKey(const CoopKey &key)
{
	if (IsZeroKey(key))
		return CoopStorageFolder() + CoopGroundFileName;
	return CoopStorageFolder() + "survivors-coop-ledger-" + ToLowerHex(key) + ".sv";
}

std::string CoopLedgerPathForSecret(const CoopSecret &secret)
{
	return CoopFilePathForKey(Sha256(secret));
}

std::string CheckpointJournalPath()
{
	return CoopStorageFolder() + CoopJournalFileName;
}

std::optional<Sha256Digest> HashCoopFileSha256(const std::string &path)
{
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0)
		return std::nullopt;
	Sha256Hasher hasher;
	std::vector<uint8_t> block(16384);
	uint64_t total = 0;
	bool failed = false;
	while (true) {
		const ssize_t n = ::read(fd, block.data(), block.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			failed = true;
			break;
		}
		if (n == 0)
			break;
		total += static_cast<uint64_t>(n);
		if (total > MaxHashedFileSize) {
			failed = true;
			break;
		}
		hasher.Add(block.data(), static_cast<std::size_t>(n));
	}
	::close(fd);
	// An empty file has no digest, so it can never match a journal entry.
	if (failed || total == 0)
		return std::nullopt;
	return hasher.Finish();
}

} // namespace morvellian
