// An app with the engine's asset, mesh, animation, scene and glTF plugins (no rendering) and GLB files
// served from the embedded source, for the scene, animation and ray-cast tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/asset/asset.hpp"
#include "engine/engine.hpp"
#include "engine/gltf/gltf.hpp"

struct SceneTestApp {
  engine::App app;
  std::shared_ptr<std::vector<engine::SceneInstanceReady>> ready =
      std::make_shared<std::vector<engine::SceneInstanceReady>>();

  SceneTestApp() {
    using namespace engine;
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, ManualTimePlugin{}, TransformPlugin{},
                    VisibilityPlugin{});
    app.add_plugins(AssetPlugin{}, ImagePlugin{}, MeshPlugin{}, GltfPlugin{});
    app.world().add_observer([list = ready](ecs::On<SceneInstanceReady> e) { list->push_back(e.event()); });
  }
  ecs::World& world() { return app.world(); }
  engine::AssetServer& server() { return app.world().resource<engine::AssetServer>(); }
  void add_file(const std::string& path, std::vector<std::uint8_t> bytes) {
    app.world().resource<engine::EmbeddedAssets>().insert(path, std::move(bytes));
  }
  // Frames until the asset and its dependencies leave the Loading state (or a few seconds pass), and
  // one more so that the stores' events are out.
  engine::LoadState settle(engine::UntypedAssetId id) {
    for (int i = 0; i < 4000; ++i) {
      app.update();
      if (!server().recursive_dependency_load_state(id).is_loading()) {
        app.update();
        return server().load_state(id);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return server().load_state(id);
  }
  template <class T>
  const T* get(const engine::Handle<T>& h) {
    return app.world().resource<engine::Assets<T>>().get(h);
  }
  // The child of `parent` with that name.
  std::optional<ecs::Entity> child_named(ecs::Entity parent, std::string_view name) {
    auto* kids = world().get<ecs::Children>(parent);
    if (!kids) return std::nullopt;
    for (auto c : kids->list)
      if (auto* n = world().get<ecs::Name>(c); n && n->value == name) return c;
    return std::nullopt;
  }
  std::vector<std::string> child_names(ecs::Entity parent) {
    std::vector<std::string> out;
    if (auto* kids = world().get<ecs::Children>(parent))
      for (auto c : kids->list) out.push_back(world().get<ecs::Name>(c) ? world().get<ecs::Name>(c)->value : "?");
    return out;
  }
};
