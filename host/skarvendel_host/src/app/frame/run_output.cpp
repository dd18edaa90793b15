/*
 * Reads and writes whole files named by a run's input. Both directions first reduce the path to
 * one relative to the root, by text alone, and then open it through the beneath helpers, starting
 * from the root again. The first failing step ends the call and its text is returned to the
 * caller.
 */
#include "app/frame/run_output.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/atomic_write.hpp"
#include "files/beneath.hpp"

namespace skarvendel_host {

std::expected<std::string, std::string> output_path_below(const std::filesystem::path& root, std::string_view path) {
  if (path.empty()) return std::unexpected(std::string("the path is empty"));
  // System calls end a path at the first NUL, so the name opened could be shorter than the name
  // checked.
  if (path.find('\0') != std::string_view::npos) return std::unexpected(fmt::format("{}: the path holds a NUL", path));
  const std::filesystem::path base = root.lexically_normal();
  const std::filesystem::path given{std::string(path)};
  // Normalising folds the dots before the comparison: below /run/out, "a/../../x" becomes /run/x,
  // whose relative form "../x" is refused.
  const std::filesystem::path full = (given.is_absolute() ? given : base / given).lexically_normal();
  const std::filesystem::path relative = full.lexically_relative(base);
  const std::string text = relative.generic_string();
  // The slash in "../" lets a file called "..a" pass. A path ending in a separator, such as
  // "shots/", has no file name and is refused too.
  if (relative.empty() || text == "." || text == ".." || text.starts_with("../") || !relative.has_filename())
    return std::unexpected(fmt::format("{} lies outside the run's output folder {}", path, base.string()));
  return text;
}

std::expected<void, std::string> write_run_output(const std::filesystem::path& root, std::string_view path,
                                                  std::span<const std::uint8_t> bytes) {
  auto relative = output_path_below(root, path);
  if (!relative) return std::unexpected(relative.error());
  const std::filesystem::path rel{*relative};
  auto folder = files::open_folder_beneath(root, rel.parent_path().generic_string(), false);
  if (!folder) return std::unexpected(folder.error());
  files::AtomicFile file(std::move(*folder), rel.filename().string());
  if (auto opened = file.open(); !opened) return opened;
  // A failed write returns before the commit, so the target keeps its former content.
  if (auto written = file.write(bytes); !written) return written;
  return file.commit();
}

std::expected<void, std::string> write_run_output(const std::filesystem::path& root, std::string_view path,
                                                  std::string_view text) {
  return write_run_output(root, path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<std::vector<std::uint8_t>, std::string> read_run_input(const std::filesystem::path& root,
                                                                     std::string_view path) {
  auto relative = output_path_below(root, path);
  if (!relative) return std::unexpected(relative.error());
  auto file = files::open_file_beneath(root, *relative);
  if (!file) return std::unexpected(file.error());
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  while (true) {
    const ssize_t got = ::read(file->get(), chunk, sizeof chunk);
    // A signal interrupted the read before it delivered anything, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
    // A short read is no end of file; only a read of 0 bytes completes the content.
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

}  // namespace skarvendel_host
