/*
 * Opens the path, asks the open file what it is, and reads it in 64 KiB pieces into one string,
 * refusing it as soon as it passes its cap.
 */
#include "app/frame/manifest/text_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace skarvendel_host::app::manifest {

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, TextFileCap cap) {
  auto fail = [](int error) { return std::unexpected(std::generic_category().message(error)); };
  const auto too_large = [&] {
    // A cap of 1,000,000 bytes is less than one MiB and would print as "0 MiB", so such caps are
    // given in bytes.
    if (cap.bytes % kMiB != 0)
      return std::unexpected(fmt::format("larger than {} bytes, the cap for {}", cap.bytes, cap.kind));
    return std::unexpected(fmt::format("larger than {} MiB, the cap for {}", cap.bytes / kMiB, cap.kind));
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(errno);
  struct stat info {};
  // The error number is passed on before the return closes the file, which may change `errno`.
  if (::fstat(::fileno(file.get()), &info) != 0) return fail(errno);
  if (S_ISDIR(info.st_mode)) return fail(EISDIR);
  std::string text;
  if (S_ISREG(info.st_mode)) {
    if (static_cast<std::uintmax_t>(info.st_size) > cap.bytes) return too_large();
    text.reserve(static_cast<std::size_t>(info.st_size));
  }
  // The size is checked again while reading: the file may grow, and a pipe has no size beforehand.
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    // Tested before the append, so the string never holds more than the cap.
    if (text.size() + n > cap.bytes) return too_large();
    text.append(buffer, n);
    // A short read means the end or an error; `ferror` below tells them apart.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return fail(errno ? errno : EIO);
  return text;
}

}  // namespace skarvendel_host::app::manifest
