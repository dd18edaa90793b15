#include "assets/asset_locations.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "assets/installs.hpp"
#include "assets/user_dirs.hpp"

namespace launcher::assets {

namespace fs = std::filesystem;

std::vector<fs::path> importer_tool_folders(const std::optional<fs::path>& program_folder) {
  std::vector<fs::path> roots;
  if (program_folder) {
    roots = {*program_folder, *program_folder / "resources/v2a-import", *program_folder / "../Resources/v2a-import"};
  }
  roots.emplace_back("/skarvendel-source/tools/v2a-import");
  std::vector<fs::path> found;
  for (const fs::path& root : roots) {
    if (auto folder = find_import_tool_dir(root)) found.push_back(std::move(*folder));
  }
  // Paths compare component by component, each component as bytes.
  std::ranges::sort(found);
  const auto repeated = std::ranges::unique(found);
  found.erase(repeated.begin(), repeated.end());
  return found;
}

AssetLocations resolve_asset_locations() {
  AssetLocations locations;
  locations.importer_tools = importer_tool_folders(running_program_folder());
  return locations;
}

jobs::Receiver<AssetLocations> spawn_discovery(LocationResolver resolve) {
  auto [sender, receiver] = jobs::make_channel<AssetLocations>(1);
  auto run = [resolve = std::move(resolve)](jobs::Sender<AssetLocations> to) {
    (void)to.send(resolve ? resolve() : AssetLocations{});
  };
  try {
    std::thread(run, sender).detach();
  } catch (const std::system_error&) {
    run(sender);
  }
  return std::move(receiver);
}

}  // namespace launcher::assets
