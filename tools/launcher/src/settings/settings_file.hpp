// Where the settings record comes from at start and how its text reaches the disk.
//   load_launcher_settings reads settings.json; when it does not exist, the older
//     launcher-settings.txt beside the launcher (its classic options, data folder, HD folder and window
//     size); else the defaults. A file that exists but cannot be used gives the defaults and an error
//     text for the status line; the bytes read are kept at once as NAME.unreadable (under a lock beside
//     it, and never replaced by a readable document), named in `kept_as`. The file is named in
//     `unusable`; when no copy could be taken yet, the first save keeps it aside before replacing it.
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
  std::optional<fs::path> kept_as;   // the copy of the unusable file taken while it was read
};

// Keeps `bytes`, read from the unusable settings file, as its NAME.unreadable copy (see above).
Result<void> keep_unreadable_copy(const fs::path& settings_path, std::string_view bytes);

LoadedSettings load_launcher_settings(const fs::path& settings_path, const std::optional<fs::path>& legacy_path);
Result<void> write_settings_file(const fs::path& path, std::string_view text);

// The whole file as UTF-8 text. `missing` tells a file that does not exist from other failures.
struct ReadFailure {
  bool missing = false;
  std::string text;
};
std::expected<std::string, ReadFailure> read_utf8_file(const fs::path& path);

}  // namespace launcher::settings
