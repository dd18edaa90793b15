/*
 * Reads a file in pieces of 64 KiB into one vector and stops once the next piece would pass the
 * caller's cap. A failure carries either the system's error or the cap as well, and reason() words
 * it accordingly.
 */
#include "storage/read_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace v2a_convert::storage {

std::string ReadFailure::reason() const {
  if (!over) return code.message();
  // The division below rounds down, so a cap of 1572864 bytes would read as 1 MiB; such caps are
  // given in bytes.
  if (over->bytes % MiB != 0) return fmt::format("larger than {} bytes, the cap for {}", over->bytes, over->kind);
  return fmt::format("larger than {} MiB, the cap for {}", over->bytes / MiB, over->kind);
}

std::expected<std::vector<std::uint8_t>, ReadFailure> read_file(const std::filesystem::path& path, FileCap cap) {
  auto fail = [](int err) { return std::unexpected(ReadFailure{std::error_code(err, std::system_category()), {}}); };
  auto too_large = [&] { return std::unexpected(ReadFailure{std::make_error_code(std::errc::file_too_large), cap}); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (static_cast<std::uint64_t>(info.st_size) > cap.bytes) {
      ::close(fd);
      return too_large();
    }
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  // The size is checked again while reading: the file may grow, and a device or a pipe has no size.
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the call before any byte was read, so it can simply be repeated.
      if (errno == EINTR) continue;
      // close() may change errno, so the read's own error is kept first.
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (bytes.size() + static_cast<std::size_t>(n) > cap.bytes) {
      ::close(fd);
      return too_large();
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace v2a_convert::storage
