/*
 * Screens paths for valid UTF-8 before they reach the C library or std::filesystem.
 */
#include "v2atool/files.hpp"

#include <filesystem>
#include <system_error>

#include "files/utf8.hpp"

namespace v2atool {

std::FILE* fopen_utf8(const std::string& path, const char* mode) {
  if (!files::is_valid_utf8(path) || !files::is_valid_utf8(mode)) return nullptr;
  return std::fopen(path.c_str(), mode);
}

bool create_parent_dirs(const std::string& path) {
  if (!files::is_valid_utf8(path)) return false;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return true;
  // With an error code the call reports failure without throwing; folders that already exist are
  // no error.
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  return !ec;
}

}  // namespace v2atool
