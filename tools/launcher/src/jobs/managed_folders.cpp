#include "jobs/managed_folders.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>

namespace launcher::jobs {
namespace fs = std::filesystem;
namespace {

// Shared by every job of the process, so that two jobs never draw the same staging name.
std::atomic<std::uint64_t> staging_counter{0};
constexpr int kStagingAttempts = 32;

std::string lock_reason(const files::LockFailure& failure) {
  return failure.kind == files::LockFailure::Kind::Busy ? "lock acquisition failed because the operation would block"
                                                        : "lock acquisition failed due to I/O error";
}

// Opens and locks P/.skarvendel-install.lock; a refusal is reported after `refused_prefix`.
Result<files::FileLock> lock_folder(const fs::path& folder, std::string_view refused_prefix) {
  auto lock = files::FileLock::try_lock(folder / kInstallLockName);
  if (lock) return std::move(*lock);
  if (lock.error().kind == files::LockFailure::Kind::Open) return fail(os_error_text(lock.error().error));
  return fail(fmt::format("{}{}", refused_prefix, lock_reason(lock.error())));
}

std::string decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// True for a name that create_staging_dir makes: the prefix, then three runs of digits joined by '-'.
bool is_staging_name(std::string_view name) {
  if (!name.starts_with(kStagingPrefix)) return false;
  name.remove_prefix(std::string_view(kStagingPrefix).size());
  int runs = 0;
  bool digit_seen = false;
  for (const char c : name) {
    if (c >= '0' && c <= '9') {
      digit_seen = true;
    } else if (c == '-' && digit_seen && runs < 2) {
      ++runs;
      digit_seen = false;
    } else {
      return false;
    }
  }
  return runs == 2 && digit_seen;
}

// Removes the staging folders that killed installs left in the parent folder. Only called with the
// parent's install lock held, so no running install owns any of them. A folder in which a failed
// restore left the former installation keeps it.
void remove_stale_staging(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!is_staging_name(path.filename().string()) || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    std::error_code ignored;
    if (fs::exists(path / kRestoreFailedMarker, ignored)) continue;
    fs::remove_all(path, ignored);
  }
}

}  // namespace

StagingDir::StagingDir(StagingDir&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)), keep_(other.keep_) {
  other.path_.clear();
  other.lock_.reset();
}

StagingDir::~StagingDir() {
  if (!path_.empty() && !keep_) {
    // remove_all deletes links inside the folder without following them.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  lock_.reset();
}

std::error_code rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

Result<StagingDir> create_staging_dir(const fs::path& destination) {
  // A trailing separator names the same folder.
  const fs::path dest =
      !destination.has_filename() && destination.has_relative_path() ? destination.parent_path() : destination;
  if (!dest.has_relative_path() || dest.parent_path().empty()) {
    return fail("Installation needs an absolute destination with a parent");
  }
  if (!dest.is_absolute()) return fail("Managed installation destination must be absolute");
  const fs::path parent = dest.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(fmt::format("Cannot create cache folder: {}", os_error_text(ec)));

  struct stat info {};
  if (::lstat(dest.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    return fail("Existing installation must be a directory, not a symlink or file");
  }

  auto lock = lock_folder(parent, "Another asset install is using this cache: ");
  if (!lock) return std::unexpected(lock.error());
  remove_stale_staging(parent);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return fail("second time provided was later than self");
  const auto nanos =
      static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  const std::string stamp = decimal(nanos);

  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    const std::uint64_t n = staging_counter.fetch_add(1);
    const fs::path path = parent / fmt::format("{}{}-{}-{}", kStagingPrefix, ::getpid(), stamp, n);
    if (::mkdir(path.c_str(), 0777) == 0) return StagingDir(path, std::move(*lock));
    if (errno != EEXIST) return fail(fmt::format("Cannot create staging directory: {}", os_error_text(errno)));
  }
  return fail("Cannot allocate a unique staging directory");
}

void keep_staging(StagingDir& staging) {
  staging.keep_ = true;
  // Marks the folder so that later installs leave it for the user; a marker that cannot be written
  // leaves the folder unmarked.
  if (const int fd = ::open((staging.path() / kRestoreFailedMarker).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      fd >= 0) {
    ::close(fd);
  }
}

Result<void> publish_installation(StagingDir& staging, const fs::path& content, const fs::path& destination,
                                  JobContext& context, const RenameFn& rename_fn) {
  if (context.cancelled()) return fail(std::string(kCancelledText));
  const RenameFn& rename = rename_fn ? rename_fn : RenameFn(rename_path);
  const fs::path aside = staging.path() / "previous";
  std::error_code ec;
  const bool existing = fs::exists(destination, ec);  // follows links
  if (existing && !rename_fn) {
    if (::renameat2(AT_FDCWD, content.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
      // The former installation now stands where the content was; a failure to move it aside leaves
      // it there, and it is removed rather than mistaken for new content.
      if (rename_path(content, aside)) fs::remove_all(content, ec);
      send_log(context, fmt::format("Installed {}", destination.string()));
      return {};
    }
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
      return fail(fmt::format("Publish failed; previous installation restored: {}", os_error_text(error)));
    }
  }
  if (!existing) {
    if (const auto e = rename(content, destination)) {
      return fail(fmt::format("Publish failed; previous installation restored: {}", os_error_text(e)));
    }
  } else {
    if (const auto e = rename(destination, aside)) {
      return fail(fmt::format("Cannot move the existing installation aside: {}", os_error_text(e)));
    }
    if (const auto e = rename(content, destination)) {
      if (const auto r = rename(aside, destination)) {
        keep_staging(staging);
        return fail(
            fmt::format("Publish failed ({}); automatic restore failed ({}). Previous installation remains at {}",
                        os_error_text(e), os_error_text(r), aside.string()));
      }
      return fail(fmt::format("Publish failed; previous installation restored: {}", os_error_text(e)));
    }
  }
  send_log(context, fmt::format("Installed {}", destination.string()));
  return {};
}

Result<std::optional<files::FileLock>> acquire_install_lock(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::optional<files::FileLock>();
  auto lock = lock_folder(folder, "An asset import is still running: ");
  if (!lock) return std::unexpected(lock.error());
  return std::optional<files::FileLock>(std::move(*lock));
}

}  // namespace launcher::jobs
