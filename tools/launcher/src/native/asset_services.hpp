#pragma once
// What the launcher's pages take from the asset discovery and the installation checks, under the names
// the pages use for them.
#include <filesystem>
#include <optional>
#include <vector>

#include "assets/asset_locations.hpp"
#include "assets/installs.hpp"

namespace launcher::native {

using DiscoveryResult = assets::AssetLocations;

// The V2A installation folder to store for a folder the user picked (its parent for a picked "data").
inline std::filesystem::path normalize_v2a_install(const std::filesystem::path& picked) {
  return assets::normalize_v2a_game_dir(picked);
}

// The folder, or one of its known subfolders, that holds the importer tools.
inline std::optional<std::filesystem::path> find_importer_tools(const std::filesystem::path& folder) {
  return assets::find_import_tool_dir(folder);
}

// The first folder that holds the importer tools, the setting's folder first; none when none does.
inline std::optional<std::filesystem::path> select_importer_tools(
    const std::optional<std::filesystem::path>& setting, const std::vector<std::filesystem::path>& candidates) {
  return assets::choose_import_tool_dir(setting, candidates);
}

}  // namespace launcher::native
