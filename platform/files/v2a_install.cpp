/*
 * Classifies a folder by probing for marker files, after settling which data folder to use. The
 * store marker is tested first, so a folder with both markers counts as Sablegate.
 */
#include "files/v2a_install.hpp"

#include <string>

namespace files {

namespace fs = std::filesystem;

namespace {

// Entries of an installation folder looked at when its data folder is not spelled "Data".
constexpr int kDataFolderScan = 256;

bool is_data_name(const std::string& name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != "data"[i]) return false;
  }
  return true;
}

}  // namespace

V2aInstall detect_v2a_install(const fs::path& folder) {
  std::error_code ec;
  fs::path data = folder / "Data";
  if (!fs::is_directory(data, ec)) {
    // Cleared so that an empty path after the scan means no data folder was found.
    data.clear();
    // The error-code overload gives an end iterator for a folder that cannot be listed, so the
    // result is None rather than an exception.
    fs::directory_iterator it(folder, ec), end;
    // `seen` counts entries of every kind, not just folders.
    for (int seen = 0; !ec && it != end && seen < kDataFolderScan; it.increment(ec), ++seen) {
      if (is_data_name(it->path().filename().string()) && fs::is_directory(it->path(), ec)) {
        data = it->path();
        break;
      }
    }
    if (data.empty()) return {};
  }
  if (fs::is_regular_file(folder / ".build.info", ec)) return {V2aInstall::Kind::Sablegate, data};
  if (fs::is_regular_file(data / ".build.config", ec)) return {V2aInstall::Kind::Steam, data / ".build.config"};
  return {};
}

}  // namespace files
