#pragma once
// Exclusive locks over a whole file, taken without waiting. The lock belongs to one open description
// of the file, so two openers inside one process exclude each other just as two processes do, and a
// process that ends loses its locks with its descriptors. Closing the lock releases it; the file stays.
// This implementation uses open-file-description locks (Linux); a Windows one would use LockFileEx.

#include <expected>
#include <filesystem>

namespace files {

struct LockFailure {
  enum class Kind {
    Open,  // the lock file could not be opened or created
    Busy,  // another holder has the lock
    Lock,  // the system refused the lock for another reason
  };
  Kind kind;
  int error;  // the system's error number
};

class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Opens `path` for reading and writing, creating it empty when missing and never truncating it,
  // and locks it exclusively, failing at once when it is held.
  static std::expected<FileLock, LockFailure> try_lock(const std::filesystem::path& path);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace files
