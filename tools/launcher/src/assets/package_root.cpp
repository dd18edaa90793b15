/*
 * Climbs from a path towards the root, one name at a time, until a folder holds the marker. The
 * path is made absolute first, because a relative one could run out of parents too early.
 * Filesystem errors yield an empty optional or false, or leave same_folder to compare the text.
 */
#include "assets/package_root.hpp"

namespace launcher::assets {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> absolute_lexically(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  return out;
}

bool holds_marker(const fs::path& folder) { return is_regular(folder / kPackageMarker); }

// The parent of an absolute path; none at the root. A trailing separator names the same folder.
std::optional<fs::path> parent_of(const fs::path& path) {
  const fs::path p = !path.has_filename() && path.has_relative_path() ? path.parent_path() : path;
  // The parent of "/" is "/" again, so without this stop a climb would test the root repeatedly.
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

}  // namespace

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

std::optional<fs::path> package_root_beside(const fs::path& path) {
  const auto absolute = absolute_lexically(path);
  if (!absolute) return std::nullopt;
  const auto folder = parent_of(*absolute);
  if (!folder || !holds_marker(*folder)) return std::nullopt;
  return folder;
}

std::optional<fs::path> find_package_root(const fs::path& path) {
  auto candidate = absolute_lexically(path);
  // For "/opt/p/bin/launcher" this tests the path itself, "/opt/p/bin" and "/opt/p", but not
  // "/opt".
  for (int level = 0; candidate && level < 3; ++level) {
    if (holds_marker(*candidate)) return candidate;
    candidate = parent_of(*candidate);
  }
  return std::nullopt;
}

}  // namespace launcher::assets
