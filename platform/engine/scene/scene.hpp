#pragma once
// Scenes: a world of entities (a loaded glTF scene, or one built in code) that is copied into the app's
// world as often as it is asked for.
//   commands.spawn(SceneRoot{server.load<Scene>("v2a://models/a.glb#Scene0")}, Transform::from_xyz(0, 0, 2));
//   world.add_observer([](ecs::On<SceneInstanceReady> ready) { ... ready->entity ... });
// An entity with SceneRoot gets a copy of the scene's entities as its descendants once the scene is in
// its store (the scene's entities without a parent become its children, in their order), the
// SceneInstance component naming the copy, and then one SceneInstanceReady event for it, observed by
// the world's observers and the entity's own. Giving SceneRoot another scene replaces the copy;
// taking SceneRoot away (or despawning the entity) takes the copy away; a scene changed in its store
// is copied again into every entity showing it. SceneSpawner does the same for copies asked for in code.
// The copy runs in the SpawnScene schedule (after Update). Only the component types registered with
// register_scene_component are copied (ScenePlugin registers names, transforms and visibility; the
// glTF plugin those of meshes, materials, skins and animation); a component naming entities of the
// scene has them replaced by their copies (a member map_entities(fn) does that), and parent links are
// rebuilt in the scene's child order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ecs/message.hpp"
#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/handle.hpp"
#include "engine/default_plugins.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline scene {

struct Scene {
  std::shared_ptr<ecs::World> world;
  Scene() : world(std::make_shared<ecs::World>()) {}
  explicit Scene(std::shared_ptr<ecs::World> w) : world(std::move(w)) {}
  friend bool operator==(const Scene& a, const Scene& b) { return a.world == b.world; }
};

struct SceneRoot {
  using Required = std::tuple<Transform, Visibility>;
  Handle<Scene> handle;
  SceneRoot() = default;
  explicit SceneRoot(Handle<Scene> h) : handle(std::move(h)) {}
  friend bool operator==(const SceneRoot&, const SceneRoot&) = default;
};

struct InstanceId {
  std::uint64_t value = 0;
  friend bool operator==(const InstanceId&, const InstanceId&) = default;
  friend auto operator<=>(const InstanceId&, const InstanceId&) = default;
};

// On the entity a scene copy was spawned under.
struct SceneInstance {
  InstanceId id;
  friend bool operator==(const SceneInstance&, const SceneInstance&) = default;
};

// Triggered once per spawned copy, for the entity it was spawned under (none for a copy without one).
struct SceneInstanceReady {
  ecs::Entity entity;
  InstanceId instance_id;
};

// How to copy each registered component type from a scene's world into another.
class SceneComponentRegistry {
 public:
  using EntityMap = std::function<ecs::Entity(ecs::Entity)>;
  using Copy = void (*)(ecs::World& from, ecs::World& to, std::span<const std::pair<ecs::Entity, ecs::Entity>> entities,
                        const EntityMap& map);
  template <class T>
  void add() {
    const auto key = ecs::detail::type_key<T>();
    for (auto& [k, c] : copies_)
      if (k == key) return;
    copies_.emplace_back(key, &copy_all<T>);
  }
  const std::vector<std::pair<ecs::detail::TypeKey, Copy>>& copies() const { return copies_; }

 private:
  template <class T>
  static void copy_all(ecs::World& from, ecs::World& to, std::span<const std::pair<ecs::Entity, ecs::Entity>> entities,
                       const EntityMap& map) {
    for (auto& [src, dst] : entities) {
      const T* v = from.get<T>(src);
      if (!v) continue;
      T copy = *v;
      if constexpr (requires { copy.map_entities(map); }) copy.map_entities(map);
      to.insert(dst, std::move(copy));
    }
  }
  std::vector<std::pair<ecs::detail::TypeKey, Copy>> copies_;
};

template <class T>
void register_scene_component(App& app) {
  app.world().init_resource<SceneComponentRegistry>();
  app.world().resource_mut<SceneComponentRegistry>().add<T>();
}

// Copies every entity of `from` into `to` with the registered components; the entities of `from` without
// a parent become children of `parent` when it is given. Returns the pairs (scene entity, copy) in the
// scene's creation order.
std::vector<std::pair<ecs::Entity, ecs::Entity>> copy_scene_world(ecs::World& from, ecs::World& to,
                                                                  const SceneComponentRegistry& registry,
                                                                  std::optional<ecs::Entity> parent);

class SceneSpawner {
 public:
  // Copies asked for in code; they are made in the next SpawnScene run once the scene is stored.
  InstanceId spawn(Handle<Scene> scene);
  InstanceId spawn_as_child(Handle<Scene> scene, ecs::Entity parent);
  // Takes a copy away (made or still waiting).
  void despawn_instance(InstanceId id);
  bool instance_is_ready(InstanceId id) const;
  // The entities of a made copy, in the scene's creation order.
  std::vector<ecs::Entity> iter_instance_entities(InstanceId id) const;

  // ---- the spawner system: makes and takes away copies; gives the ready events to trigger.
  std::vector<SceneInstanceReady> update(ecs::World& world);

 private:
  struct Pending {
    InstanceId id;
    Handle<Scene> scene;
    std::optional<ecs::Entity> parent;
    bool from_root = false;  // asked for by a SceneRoot
  };
  struct Instance {
    AssetId<Scene> scene;
    Handle<Scene> handle;  // keeps the scene alive while its copy is shown
    std::optional<ecs::Entity> parent;
    std::vector<ecs::Entity> entities;
    bool from_root = false;  // made for a SceneRoot
  };
  InstanceId next_id() { return {++last_id_}; }
  void despawn_entities(ecs::World& world, Instance& instance);
  SceneInstanceReady spawn_now(ecs::World& world, const Pending& p, const Scene& scene);

  std::uint64_t last_id_ = 0;
  std::vector<Pending> pending_;
  std::vector<InstanceId> to_despawn_;
  std::unordered_map<std::uint64_t, Instance> instances_;         // by instance id
  std::unordered_map<std::uint64_t, InstanceId> root_instances_;  // SceneRoot entity bits -> its copy
  std::unordered_map<std::uint64_t, AssetId<Scene>> root_scene_;  // the scene each SceneRoot entity asked for
  ecs::MessageCursor<AssetEvent<Scene>> events_;
};

struct ScenePlugin : NamedPlugin<ScenePlugin> {
  static constexpr std::string_view kName = "engine::scene::ScenePlugin";
  void build(App& app) override;
};

namespace detail {
void add_scene_default_plugins(PluginGroup& group);
inline const bool kSceneDefaultPlugins = register_default_plugins(430, &add_scene_default_plugins);
}  // namespace detail

}  // namespace engine::inline scene
