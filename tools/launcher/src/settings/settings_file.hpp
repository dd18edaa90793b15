// Where the settings record comes from at start and how its text reaches the disk.
//   load_launcher_settings reads settings.json; when it does not exist, the older
//     launcher-settings.txt beside the launcher (its classic options, data folder, HD folder and window
//     size); else the defaults. A file that exists but cannot be used gives the defaults, an error text
//     for the status line, and is named in `unusable`, so that it is kept aside before the first save
//     replaces it.
//   write_settings_file creates the folder and replaces the file through a temporary file beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"
#include "settings/settings.hpp"

namespace launcher::settings {

struct LoadedSettings {
  Settings settings;
  std::optional<std::string> error;  // "Could not open launcher settings: ..." or "Could not read ..."
  std::optional<fs::path> unusable;  // the settings file that gave the error
};

LoadedSettings load_launcher_settings(const fs::path& settings_path, const std::optional<fs::path>& legacy_path);
Result<void> write_settings_file(const fs::path& path, std::string_view text);

// The whole file as UTF-8 text. `missing` tells a file that does not exist from other failures.
struct ReadFailure {
  bool missing = false;
  std::string text;
};
std::expected<std::string, ReadFailure> read_utf8_file(const fs::path& path);

}  // namespace launcher::settings
