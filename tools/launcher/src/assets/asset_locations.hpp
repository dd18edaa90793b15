// Candidate folders of the five kinds the launcher needs, found in the likely places so that the user
// rarely browses for them, and the one-shot discovery thread that finds them at start-up.
//   The search roots come, in order, from the launcher's own folders (the managed HD pack and converted
// cache go straight into their lists; "game_dir.txt" in the converted models folder names a root),
// the variables V2A_GAME_DIR, V2A_IMPORT_CACHE, SKARVENDEL_HD_DIR and SKARVENDEL_DATA_DIR, the working
// folder, the program's folder with its "resources/v2a-import" and "../Resources/v2a-import", the
// classic core's per-user folders and the sequel's Wine and CrossOver places below home (64 bottles of
// each bottle folder at the most), the roaming per-user folder, the Program Files folders, the Steam
// libraries (the Steam folders and the absolute "path" values of their libraryfolders.vdf, a file of at
// most 1 MiB) and the source tree's fixed "/skarvendel-source/tools/v2a-import". Every root is tested
// for every kind; the lists come back sorted and without repeats. Discovery only reads and never fails.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/user_dirs.hpp"
#include "jobs/channel.hpp"

namespace launcher::assets {

inline constexpr std::uintmax_t kSteamLibraryFileLimit = 1048576;
inline constexpr std::size_t kWineBottleLimit = 64;

struct AssetLocations {
  std::vector<std::filesystem::path> data;            // classic data folders
  std::vector<std::filesystem::path> hd;              // HD pack roots
  std::vector<std::filesystem::path> converted;       // converted sequel art folders
  std::vector<std::filesystem::path> v2a_installs;    // sequel installations
  std::vector<std::filesystem::path> importer_tools;  // importer tool folders
  bool operator==(const AssetLocations&) const = default;
};

// What the search starts from; resolve_asset_locations() takes them from the system.
struct DiscoveryInputs {
  std::optional<UserDirs> user_dirs;
  std::function<std::optional<std::string>(const char* name)> environment;
  std::optional<std::filesystem::path> working_folder;
  std::optional<std::filesystem::path> program_folder;
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> roaming;
};

using LocationResolver = std::function<AssetLocations()>;

AssetLocations resolve_asset_locations();
AssetLocations resolve_asset_locations(const DiscoveryInputs& inputs);

// The library paths a Steam library file names: the values of its "path" keys, in order.
std::vector<std::string> steam_library_paths(std::string_view text);

// The importer tool folders found from the given program folder's surroundings and the fixed source
// tree root, sorted and without duplicates.
std::vector<std::filesystem::path> importer_tool_folders(const std::optional<std::filesystem::path>& program_folder);

// Runs the resolver once on a detached thread, which sends its one result over the returned channel.
// A thread the system refuses runs the resolver on the calling thread instead.
jobs::Receiver<AssetLocations> spawn_discovery(LocationResolver resolve);

}  // namespace launcher::assets
