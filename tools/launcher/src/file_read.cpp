/*
 * Reads through a plain descriptor in chunks of up to 64 KiB until the limit or the end of the
 * file; read_capped_file builds its size check on read_file_prefix.
 */
#include "file_read.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "error.hpp"

namespace launcher {

std::expected<std::string, FileReadError> read_file_prefix(const std::filesystem::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FileReadError{errno, os_error_text(errno)});
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    // A signal came before any data did, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the number is saved first.
      const int err = errno;
      ::close(fd);
      return std::unexpected(FileReadError{err, os_error_text(err)});
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::expected<std::string, FileReadError> read_capped_file(const std::filesystem::path& path, FileCap cap) {
  // One byte beyond the cap is asked for: getting it proves the file too long without reading the
  // rest.
  auto bytes = read_file_prefix(path, cap.bytes + 1);
  if (bytes && bytes->size() > cap.bytes) {
    const std::string size =
        cap.bytes % kMiB == 0 ? fmt::format("{} MiB", cap.bytes / kMiB) : fmt::format("{} bytes", cap.bytes);
    return std::unexpected(FileReadError{EFBIG, fmt::format("larger than {}, the cap for {}", size, cap.kind)});
  }
  return bytes;
}

}  // namespace launcher
