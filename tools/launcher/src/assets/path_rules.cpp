/*
 * Judges asset paths by their text alone and files by their own metadata, and reports a refusal as
 * a message that names the path.
 */
#include "assets/path_rules.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/utf8.hpp"
#include "text/text.hpp"

namespace launcher::assets {
Result<std::filesystem::path> check_portable_asset_path(std::string_view relative) {
  auto unsafe = [&] { return fail(fmt::format("Unsafe asset path: {}", relative)); };
  if (relative.empty() || relative[0] == '/' || relative[0] == '\\' || files::has_control_character(relative)) {
    return unsafe();
  }
  std::filesystem::path rebuilt;
  std::size_t start = 0;
  // Both separators split on every system: "a//b\c" gives "a", an empty piece, "b" and "c",
  // rebuilt as a/b/c. The last piece sets start to size + 1, which ends the loop.
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find_first_of("/\\", start), relative.size());
    const std::string_view piece = relative.substr(start, end - start);
    start = end + 1;
    // Empty pieces must be skipped before the next test, since back() on an empty view is
    // undefined.
    if (piece.empty()) continue;
    // A colon could name a Windows drive or stream, and Windows drops trailing dots and spaces, so
    // "a." and "a" could meet in one file.
    if (piece == "." || piece == ".." || piece.find(':') != std::string_view::npos || piece.back() == ' ' ||
        piece.back() == '.' || files::is_overlong_name_part(piece)) {
      return unsafe();
    }
    if (files::is_reserved_device_name(piece)) return fail(fmt::format("Reserved Windows asset path: {}", relative));
    rebuilt /= std::filesystem::path(piece);
  }
  if (rebuilt.empty() || rebuilt.has_root_path()) return unsafe();
  for (const auto& component : rebuilt) {
    if (component == "." || component == "..") return unsafe();
  }
  return rebuilt;
}

Result<void> require_nonempty_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return fail(fmt::format("Missing {}: {}", path.string(), os_error_text(errno)));
  }
  // A link is refused even when it leads to a good file: the file itself must be checked, not a pointer.
  if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode) || info.st_size == 0) {
    return fail(fmt::format("Not a nonempty regular file: {}", path.string()));
  }
  return {};
}

}  // namespace launcher::assets
