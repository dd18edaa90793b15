// Candidate folders of the five kinds the launcher needs, each list in order of preference, and the
// one-shot discovery thread that finds them at start-up.
// Least form: resolve_asset_locations finds only importer tool folders, from the running program's
// surroundings (the program's folder, its "resources/v2a-import" and "../Resources/v2a-import") and the
// source tree's fixed "/skarvendel-source/tools/v2a-import"; the other four lists stay empty. The rest of
// the search (environment variables, the working folder, game_dir.txt, per-user, Wine and Steam
// locations) comes later. spawn_discovery takes the resolver so that the thread stays the same.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "jobs/channel.hpp"

namespace launcher::assets {

struct AssetLocations {
  std::vector<std::filesystem::path> data;            // classic data folders
  std::vector<std::filesystem::path> hd;              // HD pack roots
  std::vector<std::filesystem::path> converted;       // converted sequel art folders
  std::vector<std::filesystem::path> v2a_installs;    // sequel installations
  std::vector<std::filesystem::path> importer_tools;  // importer tool folders
  bool operator==(const AssetLocations&) const = default;
};

using LocationResolver = std::function<AssetLocations()>;

AssetLocations resolve_asset_locations();

// The importer tool folders found from the given program folder's surroundings and the fixed source
// tree root, sorted and without duplicates.
std::vector<std::filesystem::path> importer_tool_folders(const std::optional<std::filesystem::path>& program_folder);

// Runs the resolver once on a detached thread, which sends its one result over the returned channel.
// A thread the system refuses runs the resolver on the calling thread instead.
jobs::Receiver<AssetLocations> spawn_discovery(LocationResolver resolve);

}  // namespace launcher::assets
