#include "files/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>  // renameat
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <tuple>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "files/utf8.hpp"

namespace files {
namespace {

std::string reason(int err) { return std::system_category().message(err); }

// The process id in a temporary name of this naming ("NAME.PID-COUNTER.tmp"), or 0.
long temporary_owner(std::string_view name) {
  if (!name.ends_with(".tmp")) return 0;
  name.remove_suffix(4);
  const std::size_t dash = name.rfind('-');
  const std::size_t dot = name.rfind('.', dash == std::string_view::npos ? 0 : dash);
  if (dash == std::string_view::npos || dot == std::string_view::npos || dot + 1 >= dash || dash + 1 >= name.size())
    return 0;
  const std::string_view pid = name.substr(dot + 1, dash - dot - 1), count = name.substr(dash + 1);
  auto digits = [](std::string_view t) { return t.size() <= 10 && t.find_first_not_of("0123456789") == t.npos; };
  if (!digits(pid) || !digits(count)) return 0;
  return std::stol(std::string(pid));
}

}  // namespace

bool is_temporary_name(std::string_view file_name) { return temporary_owner(file_name) != 0; }

bool process_is_gone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

void remove_stale_temporaries(int folder) {
  // A folder is known by its device, inode and (where the file system keeps it) birth time, so that a
  // folder made anew on a reused inode is looked through again.
  static std::mutex mutex;
  static std::set<std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::uint32_t>> swept;
  struct statx info {};
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0) return;
  const bool born = (info.stx_mask & STATX_BTIME) != 0;
  const auto key = std::tuple{std::uint64_t{info.stx_dev_major} << 32 | info.stx_dev_minor, std::uint64_t{info.stx_ino},
                              born ? std::int64_t{info.stx_btime.tv_sec} : 0, born ? info.stx_btime.tv_nsec : 0u};
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(key).second) return;
  }
  const long self = static_cast<long>(::getpid());
  remove_files_named(folder, [self](std::string_view name) {
    const long owner = temporary_owner(name);
    // Only a process that is gone: a live one may still be writing.
    return owner > 0 && owner != self && process_is_gone(owner);
  });
}

void remove_files_named(int folder, const std::function<bool(std::string_view)>& chosen) {
  const int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (chosen(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) ::unlinkat(folder, name.c_str(), 0);
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::string name = target.filename().native();
  // A long final name is cut (at a character boundary), so that the temporary name stays short: a
  // folder entry holds 255 bytes at the most.
  if (name.size() > kTemporaryNameKept) {
    std::size_t cut = kTemporaryNameKept;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  name += "." + std::to_string(static_cast<long>(::getpid())) + "-" + std::to_string(counter++) + ".tmp";
  return target.parent_path() / name;
}

void sync_folder(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::error_code replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::error_code(errno, std::system_category());
  sync_folder(target.parent_path());
  return {};
}

AtomicFile::AtomicFile(std::filesystem::path target)
    : target_(std::move(target)), temporary_(temporary_path_for(target_)) {}

AtomicFile::AtomicFile(Descriptor folder, std::string name)
    : folder_(std::move(folder)), target_(std::move(name)), temporary_(temporary_path_for(target_)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlinkat(at(), temporary_.c_str(), 0);
  }
}

int AtomicFile::at() const { return folder_ ? folder_.get() : AT_FDCWD; }

std::expected<void, std::string> AtomicFile::open() {
  if (fd_ >= 0) return {};
  // A name inside an open folder is one plain name; a NUL would end any name early.
  const std::string& name = target_.native();
  if ((folder_ && (has_control_character(name) || name.find('/') != std::string::npos || name.empty() || name == "." ||
                   name == "..")) ||
      name.find('\0') != std::string::npos)
    return std::unexpected("cannot create a file named \"" + lossy_utf8(name) + "\": not a plain file name");
  // A link planted under the temporary name is not followed.
  // Temporaries that killed writers left in this folder go first (once per folder and process).
  if (folder_) {
    remove_stale_temporaries(folder_.get());
  } else {
    const std::filesystem::path parent = target_.parent_path();
    Descriptor dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) remove_stale_temporaries(dir.get());
  }
  fd_ = ::openat(at(), temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) return std::unexpected("cannot create " + temporary_.string() + ": " + reason(errno));
  // The new file keeps the permissions of the file it replaces (a private file stays private), or takes
  // those it was given; a new target gets the default ones.
  struct stat replaced {};
  const bool replacing =
      ::fstatat(at(), target_.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode);
  if ((permissions_ || replacing) &&
      ::fchmod(fd_, permissions_ ? static_cast<mode_t>(*permissions_) : replaced.st_mode & 0777) != 0) {
    const int error = errno;
    ::close(std::exchange(fd_, -1));
    ::unlinkat(at(), temporary_.c_str(), 0);
    return std::unexpected("cannot set the permissions of " + temporary_.string() + ": " + reason(error));
  }
  return {};
}

void AtomicFile::expect_size(std::uint64_t size) {
  if (fd_ < 0) return;
  expected_ = std::min<std::uint64_t>(size, std::numeric_limits<off_t>::max());
  reserve_ahead();
}

void AtomicFile::reserve_ahead() {
  const std::uint64_t end = std::min(expected_, written_ + reserve_window);
  if (end <= reserved_) return;
#ifdef __linux__
  // The blocks lie past the end and leave the file's size alone. A failure, or a file system without
  // the call, stops the reservation: the rest is written as it would be without one.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_), static_cast<off_t>(end - reserved_)) == 0) {
    reserved_ = end;
  } else {
    if (errno != EOPNOTSUPP && errno != ENOSYS) reserved_ = end;  // part of the range may be reserved
    expected_ = 0;
  }
#else
  expected_ = 0;
#endif
}

std::expected<void, std::string> AtomicFile::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return std::unexpected("cannot write " + target_.string() + ": not open");
  if (!failure_.empty()) return std::unexpected(failure_);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure_ = "cannot write " + temporary_.string() + ": " + reason(n < 0 ? errno : EIO);
      return std::unexpected(failure_);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  if (reserved_ < expected_ && written_ + reserve_window / 2 > reserved_) reserve_ahead();
#ifdef __linux__
  // Write-back of what is finished starts now, so that the flush in commit waits only for the rest.
  if (written_ - started_ >= write_back_step) {
    ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                      SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
#endif
  return {};
}

std::expected<void, std::string> AtomicFile::commit() {
  if (fd_ < 0) return std::unexpected("cannot write " + target_.string() + ": not open");
  const int fd = fd_;
  fd_ = -1;
  std::string failure = failure_;
  // Room reserved past what was written is given back; failing that costs only the room.
  if (failure.empty() && reserved_ > written_ && ::ftruncate(fd, static_cast<off_t>(written_)) == 0)
    reserved_ = written_;
  if (failure.empty() && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    failure = "cannot flush " + temporary_.string() + ": " + reason(errno);
  }
  if (::close(fd) != 0 && failure.empty()) failure = "cannot close " + temporary_.string() + ": " + reason(errno);
  if (failure.empty() && ::renameat(at(), temporary_.c_str(), at(), target_.c_str()) != 0) {
    failure = "cannot replace " + target_.string() + ": " + reason(errno);
  }
  if (!failure.empty()) {
    ::unlinkat(at(), temporary_.c_str(), 0);
    return std::unexpected(failure);
  }
  if (folder_)
    ::fsync(folder_.get());
  else
    sync_folder(target_.parent_path());
  return {};
}

AtomicBatch::~AtomicBatch() {
  for (const Staged& f : staged_) ::unlinkat(f.folder ? f.folder.get() : AT_FDCWD, f.temporary.c_str(), 0);
}

std::expected<void, std::string> AtomicBatch::stage(AtomicFile& file, std::string label) {
  if (file.fd_ < 0) return std::unexpected("cannot write " + file.target_.string() + ": not open");
  if (staged_.size() >= kMaxStaged) commit_staged();
  Descriptor fd(std::exchange(file.fd_, -1));
  std::string failure = file.failure_;
  if (failure.empty() && file.reserved_ > file.written_ &&
      ::ftruncate(fd.get(), static_cast<off_t>(file.written_)) == 0)
    file.reserved_ = file.written_;
  if (!failure.empty()) {
    fd = Descriptor();
    ::unlinkat(file.at(), file.temporary_.c_str(), 0);
    return std::unexpected(failure);
  }
  open_bytes_ += file.written_ - file.started_;
  staged_.push_back({.folder = std::move(file.folder_),
                     .temporary = file.temporary_,
                     .target = file.target_,
                     .label = std::move(label),
                     .file = std::move(fd),
                     .start_from = file.started_,
                     .written = file.written_,
                     .failure = {}});
  if (open_bytes_ >= write_back_group || staged_.size() - first_open_ >= kMaxOpen) start_write_back();
  return {};
}

void AtomicBatch::start_write_back() {
#ifdef __linux__
  // One file right after the other, so that the disk, still busy with the first, takes the rest without
  // being woken for each.
  for (std::size_t i = first_open_; i < staged_.size(); ++i) {
    const Staged& f = staged_[i];
    if (f.written > f.start_from)
      ::sync_file_range(f.file.get(), static_cast<off_t>(f.start_from), 0, SYNC_FILE_RANGE_WRITE);
  }
#endif
  for (std::size_t i = first_open_; i < staged_.size(); ++i) {
    Staged& f = staged_[i];
    if (::close(f.file.release()) != 0) f.failure = "cannot close " + f.temporary.string() + ": " + reason(errno);
  }
  first_open_ = staged_.size();
  open_bytes_ = 0;
}

std::vector<AtomicBatch::Failure> AtomicBatch::commit() {
  commit_staged();
  return std::exchange(failures_, {});
}

void AtomicBatch::commit_staged() {
  if (staged_.empty()) return;
  start_write_back();
  std::vector<Staged> files = std::exchange(staged_, {});
  first_open_ = 0;
  auto at = [](const Staged& f) { return f.folder ? f.folder.get() : AT_FDCWD; };
  // Once per file system the files lie on: one flush of all of them, then the renames, then one flush of
  // the folders. Without syncfs each file is flushed on its own.
  std::vector<std::pair<dev_t, int>> systems;  // device, a descriptor on it
  std::vector<Descriptor> opened;              // folders of path-named files, open for the flush
  std::vector<bool> failed(files.size(), false);
  auto fail = [&](std::size_t i, std::string why) {
    failed[i] = true;
    ::unlinkat(at(files[i]), files[i].temporary.c_str(), 0);
    failures_.push_back({files[i].label, std::move(why)});
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    int fd = at(files[i]);
    if (fd == AT_FDCWD) {
      const std::filesystem::path parent = files[i].target.parent_path();
      opened.emplace_back(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      fd = opened.back().get();
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) continue;
    if (std::none_of(systems.begin(), systems.end(), [&](const auto& s) { return s.first == st.st_dev; }))
      systems.emplace_back(st.st_dev, fd);
  }
  auto flush_all = [&]() -> int {
#ifdef __linux__
    for (const auto& [device, fd] : systems)
      if (::syncfs(fd) != 0) return errno;
    return 0;
#else
    return ENOSYS;
#endif
  };
  const int flushed = flush_all();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].failure.empty()) {
      fail(i, std::move(files[i].failure));
      continue;
    }
    if (flushed != 0) {
      // One by one instead: each file opened again and flushed.
      const int fd = ::openat(at(files[i]), files[i].temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const bool ok = fd >= 0 && (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS);
      const int err = errno;
      if (fd >= 0) ::close(fd);
      if (!ok) {
        fail(i, "cannot flush " + files[i].temporary.string() + ": " + reason(err));
        continue;
      }
    }
    if (::renameat(at(files[i]), files[i].temporary.c_str(), at(files[i]), files[i].target.c_str()) != 0)
      fail(i, "cannot replace " + files[i].target.string() + ": " + reason(errno));
  }
  if (flush_all() != 0) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (failed[i]) continue;
      if (files[i].folder)
        ::fsync(files[i].folder.get());
      else
        sync_folder(files[i].target.parent_path());
    }
  }
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes) {
  AtomicFile file(target);
  if (auto opened = file.open(); !opened) return opened;
  if (auto written = file.write(bytes); !written) return written;
  return file.commit();
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomic(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, std::string> write_copy_atomic(const std::filesystem::path& source,
                                                   const std::filesystem::path& target, std::string_view text) {
  AtomicFile file(target);
  struct stat info {};
  if (::stat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode)) file.set_permissions(info.st_mode & 07777);
  if (auto opened = file.open(); !opened) return opened;
  if (auto written = file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())); !written)
    return written;
  return file.commit();
}

}  // namespace files
