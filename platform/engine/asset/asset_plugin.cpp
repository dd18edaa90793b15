/*
 * Sets up asset loading: building the plugin creates the server with its sources, stores it in the
 * world and schedules a PreUpdate system that processes finished loads. Folder sources can be
 * registered before or after that, since early ones wait in a resource that build takes over.
 */
#include "engine/asset/asset.hpp"

namespace engine::inline asset {

void AssetPlugin::build(App& app) {
  auto& w = app.world();
  AssetServer server;
  EmbeddedAssets embedded;
  server.register_source("", AssetSource::folder(file_path));
  server.register_source("embedded", AssetSource::embedded(embedded));
  server.register_source("abs", AssetSource::file_system_root());
  if (auto* pending = w.get_resource<detail::PendingAssetSources>()) {
    // The sources are moved out, leaving nothing of use in the resource, so it is removed; later
    // register_asset_source calls find the server and go to it directly.
    for (auto& [name, source] : pending->sources) server.register_source(name, std::move(source));
    w.remove_resource<detail::PendingAssetSources>();
  }
  w.insert_resource(std::move(server));
  w.insert_resource(std::move(embedded));
  app.configure_sets(PreUpdate, chain_sets<AssetLoading, AssetTracking>());
  app.add_systems(PreUpdate, system(
                                 [](ecs::World& world) {
                                   // Copied out of the world, so no reference into its resources
                                   // is held while process_finished works on that same world.
                                   const AssetServer server = world.resource<AssetServer>();
                                   server.process_finished(world);
                                 },
                                 "engine::asset::process_finished_loads")
                                 .in_set<AssetLoading>());
}

void register_asset_source(App& app, std::string name, std::string folder) {
  auto& w = app.world();
  if (auto* server = w.get_resource<AssetServer>()) {
    server->register_source(std::move(name), AssetSource::folder(std::move(folder)));
    return;
  }
  w.init_resource<detail::PendingAssetSources>();
  w.resource<detail::PendingAssetSources>().sources.emplace_back(std::move(name),
                                                                 AssetSource::folder(std::move(folder)));
}

}  // namespace engine::inline asset
