/*
 * Wraps directory listing and std::filesystem calls so that the system's failures come back as
 * Result texts. path_within is the exception: it compares the paths as written and never touches
 * the disk.
 */
#include "folders.hpp"

#include <dirent.h>

#include <cerrno>
#include <string_view>

namespace launcher {

Result<std::vector<std::string>> folder_entry_names(const std::filesystem::path& folder, std::size_t limit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(os_error_text(errno));
  std::vector<std::string> names;
  int error = 0;
  while (names.size() < limit) {
    // readdir returns null both at the end of the folder and on failure; only errno, cleared
    // beforehand, tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  if (error != 0) return fail(os_error_text(error));
  return names;
}

bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // The folder "/a/b/" ends in an empty component, which must not be demanded of "/a/b/c".
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::canonical(path, ec);
  if (ec) return fail(os_error_text(ec));
  return out;
}

Result<void> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

}  // namespace launcher
