#include "assets/asset_locations.hpp"

#include <system_error>
#include <thread>

namespace launcher::assets {

AssetLocations resolve_asset_locations() { return {}; }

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
