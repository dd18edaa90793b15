#pragma once
// The asset plugin and the calls that set up asset types, sources and loaders.
//   app.add_plugins(AssetPlugin{});                  // AssetServer and EmbeddedAssets resources
//   init_asset<Image>(app);                          // Assets<Image>, AssetEvent<Image>, tracking systems
//   register_asset_source(app, "v2a", folder);       // "v2a://a/b.png" reads folder/a/b.png
//   register_asset_loader(app, PngLoader{});
// Finished loads are stored in PreUpdate (set AssetLoading), dropped assets are reported Unused and
// removed after that (set AssetTracking), and the stores' events are written in Last.

#include <string>
#include <string_view>

#include "ecs/system.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/embedded.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/path.hpp"
#include "engine/asset/server.hpp"

namespace engine::inline asset {

struct AssetLoading {};
struct AssetTracking {};

struct AssetPlugin : NamedPlugin<AssetPlugin> {
  static constexpr std::string_view kName = "engine::asset::AssetPlugin";
  // Folder of the default source (paths without "source://").
  std::string file_path = "assets";
  void build(App& app) override;
};

namespace detail {

// Sources registered before the asset plugin was added; the plugin takes them over.
struct PendingAssetSources {
  std::vector<std::pair<std::string, AssetSource>> sources;
};

template <class T>
void track_dropped_assets(ecs::ResMut<Assets<T>> assets, ecs::Res<AssetServer> server) {
  auto ids = assets.bypass_change_detection().handle_dropped();
  if (ids.empty()) return;
  assets.set_changed();
  std::vector<UntypedAssetId> untyped(ids.begin(), ids.end());
  server->forget(untyped);
}

template <class T>
void write_asset_events(ecs::ResMut<Assets<T>> assets, ecs::MessageWriter<AssetEvent<T>> writer) {
  for (auto& e : assets.bypass_change_detection().take_events()) writer.write(e);
}

}  // namespace detail

// Registers the store of T with the world and the server; safe to call more than once.
template <class T>
void init_asset(App& app) {
  auto& w = app.world();
  if (w.contains_resource<Assets<T>>()) return;
  auto* server = w.get_resource<AssetServer>();
  if (!server) throw std::logic_error("init_asset needs the AssetPlugin");
  w.insert_resource(Assets<T>{});
  app.add_message<AssetEvent<T>>();
  AssetTypeEntry entry;
  entry.name = std::string(ecs::detail::type_name<T>());
  entry.provider = w.resource<Assets<T>>().provider();
  entry.insert = [](ecs::World& world, AssetIndex i, detail::AssetBox&& box) {
    auto* a = world.get_resource_mut<Assets<T>>();
    return a && a->insert(AssetId<T>::from_index(i), std::move(static_cast<detail::TypedAssetBox<T>&>(box).value));
  };
  entry.loaded_with_dependencies = [](ecs::World& world, AssetIndex i) {
    if (auto* a = world.get_resource_mut<Assets<T>>())
      a->queue_event(AssetEvent<T>::loaded_with_dependencies(AssetId<T>::from_index(i)));
  };
  server->register_type(ecs::detail::type_key<T>(), std::move(entry));
  app.add_systems(PreUpdate, system(&detail::track_dropped_assets<T>).template in_set<AssetTracking>());
  app.add_systems(Last, system(&detail::write_asset_events<T>));
}

// A folder source under `name` ("name://path"). Before the asset plugin is added it is kept for it.
void register_asset_source(App& app, std::string name, std::string folder);

template <class L>
void register_asset_loader(App& app, L loader) {
  auto* server = app.world().get_resource<AssetServer>();
  if (!server) throw std::logic_error("register_asset_loader needs the AssetPlugin");
  std::string name(ecs::detail::type_name<L>());
  server->register_loader(erase_loader(std::move(loader), std::move(name)));
}

}  // namespace engine::inline asset
