/*
 * Reads the file in binary chunks of 64 KiB, so bytes arrive unchanged, and reports failure as a
 * message instead of throwing it.
 */
#include "app/manifest/text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace skarvendel_host::app::manifest {

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto fail = [](int error) { return std::unexpected(std::generic_category().message(error)); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return fail(errno);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, n);
    // A short read means end of file or an error, so ferror must decide afterwards; an empty file
    // yields an empty string.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return fail(errno ? errno : EIO);
  return text;
}

}  // namespace skarvendel_host::app::manifest
