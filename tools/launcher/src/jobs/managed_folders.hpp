// Managed folders: everything the launcher fills for the game is replaced as a whole, never edited
// in place. An install takes the install lock of the destination's parent folder, builds the new
// content in a staging folder beside the destination (so every rename stays on one volume), and
// publishes it: the new content and the old installation trade places in one step where the file
// system can, else the old installation is moved aside and the new content moved in, a failed move
// putting the old one back; either way the old installation ends in the staging folder. Releasing the staging folder removes
// it (unless a failed restore left the old installation inside it) and then the lock.
//   P/.skarvendel-install.lock          the lock file: empty, never written, never deleted
//   P/.skarvendel-stage-{pid}-{ns}-{n}  one running install's staging folder; its "previous" holds the
//                                       former installation while publishing
// An install that takes the lock first removes the staging folders of this naming that killed installs
// left behind, except one marked by a failed restore (".restore-failed"), which holds the former
// installation.
// The lock never waits: a second install into the same parent folder, from this process or another,
// fails at once. acquire_install_lock takes the same lock for jobs that remove what installs made.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "error.hpp"
#include "files/file_lock.hpp"
#include "jobs/worker.hpp"

namespace launcher::jobs {

inline constexpr const char* kInstallLockName = ".skarvendel-install.lock";
inline constexpr const char* kStagingPrefix = ".skarvendel-stage-";
inline constexpr const char* kRestoreFailedMarker = ".restore-failed";

class StagingDir {
 public:
  StagingDir(StagingDir&& other) noexcept;
  StagingDir& operator=(StagingDir&&) = delete;
  StagingDir(const StagingDir&) = delete;
  ~StagingDir();

  const std::filesystem::path& path() const { return path_; }
  // Set when a failed restore left the former installation in path()/previous: the folder stays.
  bool keep() const { return keep_; }

 private:
  friend Result<StagingDir> create_staging_dir(const std::filesystem::path& destination);
  friend void keep_staging(StagingDir& staging);
  StagingDir(std::filesystem::path path, files::FileLock lock) : path_(std::move(path)), lock_(std::move(lock)) {}

  std::filesystem::path path_;
  std::optional<files::FileLock> lock_;
  bool keep_ = false;
};

// Takes the install lock of the destination's parent and creates a fresh staging folder beside the
// destination, which must be an absolute path whose existing entry, if any, is a real folder.
Result<StagingDir> create_staging_dir(const std::filesystem::path& destination);

// Leaves the staging folder in place when it is released, because a failed restore left the former
// installation inside it.
void keep_staging(StagingDir& staging);

// Moves one path to another, replacing what is there; an error code on failure. Tests put faults in.
using RenameFn = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Publishes `content` (inside the staging folder, or elsewhere on the destination's volume) as the
// destination, keeping the former installation recoverable until the new one stands in its place.
// Without a rename function the new and the former installation trade places in one step where the
// file system can, so that a process killed while publishing leaves one of the two in place; the
// former one is then moved aside. With one (tests put faults in), and where the file system cannot
// trade, the former installation is moved aside first and the new one moved in after it.
Result<void> publish_installation(StagingDir& staging, const std::filesystem::path& content,
                                  const std::filesystem::path& destination, JobContext& context,
                                  const RenameFn& rename = {});

// The install lock of `folder`, held until the lock is dropped; none when the folder does not exist.
Result<std::optional<files::FileLock>> acquire_install_lock(const std::filesystem::path& folder);

}  // namespace launcher::jobs
