#pragma once
// The Survivors co-op storage folder: a shared folder named by SKARVENDE_SURVIVORS_SHARED_DIR, held under
// an exclusive authority lock, or else the per-user save folder; the names of its files; and the
// primitives every co-op write is built from (whole-file SHA-256, the folder's own lock; path status,
// flushing and the durable replace come from utils/durable_file.hpp).
//
// Every name in the folder is built here from fixed texts and hexadecimal digests, so no name from a peer
// or a file can lead out of it; a link at a co-op file's place is refused (its path status is an error).
// Paths are platform paths (POSIX separators), built at the moment of the call.
#include <cstdint>
#include <optional>
#include <string>

#include "crypto/crypto.hpp"
#include "utils/durable_file.hpp"

namespace morvellian {

using CoopKey = Sha256Digest;
using CoopSecret = std::array<uint8_t, 32>;

inline constexpr const char *CoopSharedFolderVariable = "SKARVENDE_SURVIVORS_SHARED_DIR";
inline constexpr const char *CoopLockFileName = "survivors-coop-authority.lock";
inline constexpr const char *CoopGroundFileName = "survivors-coop-ground.sv";
inline constexpr const char *CoopJournalFileName = "survivors-coop-checkpoint.journal";

/// True when co-op files may be written in the current co-op storage folder by this process: no shared
/// folder is named (nor active), or the named one is active or has just been locked. The lock is taken
/// without waiting; a lock held elsewhere fails at once.
bool AcquireCoopAuthorityLock();
void ReleaseCoopAuthorityLock();
/// In a child process after fork: forgets the inherited shared folder and closes its copy of the lock
/// file without unlocking, so the lock stays with the parent.
void ForgetCoopAuthorityLockAfterFork();
[[nodiscard]] bool IsCoopSharedFolderActive();

/// The canonical shared folder while one is active, else the per-user save folder; ends in '/'.
[[nodiscard]] std::string CoopStorageFolder();
/// The ledger file of the key, or the ground file for the all-zero key.
[[nodiscard]] std::string CoopFilePathForKey(const CoopKey &key);
[[nodiscard]] std::string CoopLedgerPathForSecret(const CoopSecret &secret);
[[nodiscard]] std::string CheckpointJournalPath();
[[nodiscard]] bool IsZeroKey(const CoopKey &key);

/// An exclusive lock on the storage folder itself, held while a checkpoint or a received ledger is written
/// and while what killed writes left is removed, so that no process removes the copies another one is
/// writing. It is waited for a little (another process's write takes milliseconds); a file system without
/// such locks gives none (Unsupported), and then nothing is removed.
class CoopFolderLock {
public:
	enum class State : uint8_t {
		Held,
		Busy,
		Unsupported,
	};

	CoopFolderLock();
	~CoopFolderLock();
	CoopFolderLock(const CoopFolderLock &) = delete;
	CoopFolderLock &operator=(const CoopFolderLock &) = delete;

	[[nodiscard]] State state() const { return state_; }
	/// The open storage folder, or -1.
	[[nodiscard]] int folder() const { return fd_; }

private:
	int fd_ = -1;
	State state_ = State::Unsupported;
};

/// The status every co-op operation takes of a path (a link is an error).
[[nodiscard]] inline PathStatus CoopPathStatus(const std::string &path)
{
	return GetPathStatus(path);
}

/// The largest file `HashCoopFileSha256` hashes.
inline constexpr uint64_t MaxHashedFileSize = 4194304;
/// SHA-256 of a whole regular file of 1 .. 4 MiB (not a link); none otherwise, or when it cannot be read.
[[nodiscard]] std::optional<Sha256Digest> HashCoopFileSha256(const std::string &path);
} // namespace morvellian
