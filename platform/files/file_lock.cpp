/*
 * Opens a file, locks it through its descriptor, and hands that descriptor to a FileLock whose
 * destructor closes it; an fd_ of -1 marks an object that owns nothing, so a moved-from lock
 * closes nothing.
 */
#include "files/file_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace files {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FileLock, LockFailure> FileLock::try_lock(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(LockFailure{LockFailure::Kind::Open, errno});
  // The braces also zero l_pid, which F_OFD_SETLK requires.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end of the file, however far it grows
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &whole);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    // A conflicting lock may be reported as either code, so both count as Busy.
    const bool busy = err == EAGAIN || err == EACCES;
    return std::unexpected(LockFailure{busy ? LockFailure::Kind::Busy : LockFailure::Kind::Lock, err});
  }
  return FileLock(fd);
}

}  // namespace files
