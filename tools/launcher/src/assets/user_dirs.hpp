// The launcher's per-user folders, computed from the system's per-user folders without creating or
// checking anything; callers create a folder when they first write into it.
//   launcher  root/launcher: the launcher's own files (settings, logs)
//   hd        root/hd-combined/hd: the managed, combined HD pack
//   models    root/v2a-models: the managed conversion cache of the sequel's art
//   mods      the "mods" folder in the classic core's per-user preference folder, where the game finds
//             the sound packs the launcher imports
// The root is "skarvendel" in the user's local application-data folder; the core's preference folder
// lies in the roaming one, under the organisation and application names the core gives SDL.
#pragma once

#include <filesystem>
#include <optional>

#include "error.hpp"

namespace launcher::assets {

struct UserDirs {
  std::filesystem::path launcher;
  std::filesystem::path hd;
  std::filesystem::path models;
  std::filesystem::path mods;
  bool operator==(const UserDirs&) const = default;
};

// Fails with "Cannot locate the current user's folders" when the system gives no home, roaming or
// local folder.
Result<UserDirs> user_data_dirs();

// The folder of the running launcher program, when the system tells.
std::optional<std::filesystem::path> running_program_folder();

}  // namespace launcher::assets
