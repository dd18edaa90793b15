/*
 * Copies scene worlds into the app's world and keeps those copies in step with SceneRoot entities,
 * requests from code and changes to the stored scenes. Requests gather in pending_ and removals in
 * to_despawn_; nothing touches the world until update() works through both. A made copy is
 * recorded in instances_ under the id its request was given. spawn_scenes runs update() with the
 * spawner held outside the world, puts it back, and only then triggers the ready events.
 */
#include "engine/scene/scene.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <unordered_set>

#include "ecs/hierarchy.hpp"
#include "ecs/query.hpp"
#include "engine/asset/asset.hpp"
#include "engine/render/world_query.hpp"

namespace engine::inline scene {

std::vector<std::pair<ecs::Entity, ecs::Entity>> copy_scene_world(ecs::World& from, ecs::World& to,
                                                                  const SceneComponentRegistry& registry,
                                                                  std::optional<ecs::Entity> parent) {
  std::vector<ecs::Entity> sources;
  {
    ecs::QueryState<ecs::Entity> qs(from);
    ecs::Query<ecs::Entity> q(from, qs, 0, from.current_tick());
    for (auto e : q) sources.push_back(e);
  }
  // A scene world is built once and never despawns, so index order is creation order.
  std::sort(sources.begin(), sources.end(), [](ecs::Entity a, ecs::Entity b) {
    return static_cast<std::uint32_t>(a.bits) < static_cast<std::uint32_t>(b.bits);
  });
  std::vector<std::pair<ecs::Entity, ecs::Entity>> pairs;
  pairs.reserve(sources.size());
  std::unordered_map<std::uint64_t, ecs::Entity> map;
  // Every copy is spawned before any component is copied, so that the mapper can resolve a
  // reference to an entity that comes later in the order.
  for (auto e : sources) {
    const auto copy = to.spawn();
    pairs.emplace_back(e, copy);
    map.emplace(e.bits, copy);
  }
  // An entity that is not part of the scene is kept as it is (it may name one of the target world).
  const SceneComponentRegistry::EntityMap mapper = [&map](ecs::Entity e) {
    auto it = map.find(e.bits);
    return it == map.end() ? e : it->second;
  };
  for (auto& [key, copy] : registry.copies()) copy(from, to, pairs, mapper);
  // Parent links last, child by child in the scene's order, so that every Children list keeps it.
  for (auto& [src, dst] : pairs) {
    // Only entities without a parent in the scene hang under `parent`; the others are linked in
    // the next loop. When `parent` is no longer alive, they stay without one.
    if (from.get<ecs::ChildOf>(src)) continue;
    if (parent && to.is_alive(*parent)) to.insert(dst, ecs::ChildOf{*parent});
  }
  for (auto& [src, dst] : pairs) {
    const auto* kids = from.get<ecs::Children>(src);
    if (!kids) continue;
    // Walks the Children list instead of `pairs`, because creation order can differ from child
    // order: with a list of (5, 3), the copy of 5 is linked first although 3 was created earlier.
    for (auto child : kids->list) {
      auto it = map.find(child.bits);
      if (it != map.end()) to.insert(it->second, ecs::ChildOf{dst});
    }
  }
  return pairs;
}

InstanceId SceneSpawner::spawn(Handle<Scene> scene) {
  const auto id = next_id();
  // The id is handed out before a copy exists; the request waits here until update() finds the
  // scene in its store.
  pending_.push_back({id, std::move(scene), std::nullopt});
  return id;
}

InstanceId SceneSpawner::spawn_as_child(Handle<Scene> scene, ecs::Entity parent) {
  const auto id = next_id();
  pending_.push_back({id, std::move(scene), parent});
  return id;
}

void SceneSpawner::despawn_instance(InstanceId id) {
  // A waiting request is dropped at once, while a made copy needs the world and so is left to the
  // next update(). That call skips ids that have no instance.
  std::erase_if(pending_, [&](const Pending& p) { return p.id == id; });
  to_despawn_.push_back(id);
}

bool SceneSpawner::instance_is_ready(InstanceId id) const { return instances_.count(id.value) != 0; }

std::vector<ecs::Entity> SceneSpawner::iter_instance_entities(InstanceId id) const {
  auto it = instances_.find(id.value);
  return it == instances_.end() ? std::vector<ecs::Entity>{} : it->second.entities;
}

void SceneSpawner::despawn_entities(ecs::World& w, Instance& instance) {
  // An entity may already be gone, despawned by other code or along with its parent in this same
  // loop, so each one is checked first.
  for (auto e : instance.entities)
    if (w.is_alive(e)) w.despawn(e);
  instance.entities.clear();
  if (instance.parent && w.is_alive(*instance.parent)) w.remove<SceneInstance>(*instance.parent);
}

// `p.parent`, when given, must be alive: update() checks this just before the call. The record
// goes in under the request's own id, so a scene that is copied again keeps the id its owner
// knows. Without a parent the event carries a null entity, which spawn_scenes tests for.
SceneInstanceReady SceneSpawner::spawn_now(ecs::World& w, const Pending& p, const Scene& scene) {
  const auto& registry = w.resource<SceneComponentRegistry>();
  Instance instance;
  instance.scene = p.scene.id();
  instance.handle = p.scene;
  instance.parent = p.parent;
  instance.from_root = p.from_root;
  for (auto& [src, dst] : copy_scene_world(*scene.world, w, registry, p.parent)) instance.entities.push_back(dst);
  if (p.parent) w.insert(*p.parent, SceneInstance{p.id});
  instances_[p.id.value] = std::move(instance);
  return {p.parent.value_or(ecs::Entity{}), p.id};
}

std::vector<SceneInstanceReady> SceneSpawner::update(ecs::World& w) {
  std::vector<SceneInstanceReady> ready;
  auto* scenes = w.get_resource<Assets<Scene>>();
  // Without a scene store nothing is consumed: requests and removals stay queued for a later run.
  if (!scenes) return ready;

  // SceneRoot entities: a new or changed handle asks for a copy; a root that is gone or lost its
  // SceneRoot takes its copy away.
  std::unordered_set<std::uint64_t> roots;
  {
    std::vector<std::pair<ecs::Entity, Handle<Scene>>> changed;
    render::detail::for_each<ecs::Entity, const SceneRoot&>(w, [&](auto item) {
      auto [e, root] = item;
      roots.insert(e.bits);
      auto asked = root_scene_.find(e.bits);
      if (asked != root_scene_.end() && asked->second == root.handle.id()) return;
      changed.emplace_back(e, root.handle);
    });
    for (auto& [e, handle] : changed) {
      if (auto old = root_instances_.find(e.bits); old != root_instances_.end()) {
        // The old id may belong to a made copy or to a request still waiting. This covers the
        // first and the erase_if below the second. If a root goes from scene A (id 1) to B (id 2),
        // id 1 is taken away and only id 2 remains for it.
        to_despawn_.push_back(old->second);
        root_instances_.erase(old);
      }
      std::erase_if(pending_, [&](const Pending& p) { return p.from_root && p.parent == e; });
      // Noted when the copy is asked for, not when it is made, so a root whose scene is still
      // loading or has failed is not queued again on each run.
      root_scene_[e.bits] = handle.id();
      const auto id = next_id();
      pending_.push_back({id, handle, e, true});
      root_instances_[e.bits] = id;
    }
  }
  // Roots known from earlier runs but not met in this one have been despawned or have lost their
  // SceneRoot.
  for (auto it = root_scene_.begin(); it != root_scene_.end();) {
    if (roots.count(it->first)) {
      ++it;
      continue;
    }
    if (auto inst = root_instances_.find(it->first); inst != root_instances_.end()) {
      despawn_instance(inst->second);
      root_instances_.erase(inst);
    }
    it = root_scene_.erase(it);
  }

  // A scene changed in its store is copied again wherever it is shown.
  if (auto* events = w.get_resource<ecs::Messages<AssetEvent<Scene>>>()) {
    std::unordered_set<AssetId<Scene>> modified;
    for (auto* e : events_.read(*events))
      if (e->kind == AssetEvent<Scene>::Kind::Modified) modified.insert(e->id);
    if (!modified.empty()) {
      // The ids are collected first because the loop below erases from instances_, and sorted so
      // that the order of the new copies does not depend on the hash map.
      std::vector<std::uint64_t> ids;
      for (auto& [id, instance] : instances_)
        if (modified.count(instance.scene)) ids.push_back(id);
      std::sort(ids.begin(), ids.end());
      for (auto id : ids) {
        auto& instance = instances_.at(id);
        despawn_entities(w, instance);
        // Queued under the same id, so root_instances_ and ids held by code still name the copy.
        // The handle is copied into the request before the record that held it is erased.
        pending_.push_back({InstanceId{id}, instance.handle, instance.parent, instance.from_root});
        instances_.erase(id);
      }
    }
  }

  // Removals come before new copies: despawn_entities takes SceneInstance off the parent, and
  // would otherwise strip the one just inserted for a root's new scene.
  for (auto id : to_despawn_) {
    auto it = instances_.find(id.value);
    if (it == instances_.end()) continue;
    despawn_entities(w, it->second);
    instances_.erase(it);
  }
  to_despawn_.clear();

  // Copies whose scene is stored now; the others wait (and are dropped when their scene failed).
  std::vector<Pending> waiting;
  const auto* server = w.get_resource<AssetServer>();
  for (auto& p : pending_) {
    // A request whose parent is gone is dropped without a ready event.
    if (p.parent && !w.is_alive(*p.parent)) continue;
    const Scene* scene = scenes->get(p.scene);
    if (!scene) {
      if (server && server->load_state(p.scene.untyped_id()).is_failed()) {
        spdlog::warn("engine::scene: scene {} failed to load; its copy is not made", p.scene.id().debug_text());
        continue;
      }
      waiting.push_back(p);
      continue;
    }
    ready.push_back(spawn_now(w, p, *scene));
  }
  pending_ = std::move(waiting);
  // Copies made in code under an entity that is gone went with it.
  std::erase_if(instances_, [&](const auto& entry) {
    // Records of SceneRoot copies are left out, since the root scan above clears those through
    // root_scene_ and root_instances_.
    return !entry.second.from_root && entry.second.parent && !w.is_alive(*entry.second.parent);
  });
  return ready;
}

namespace {

void spawn_scenes(ecs::World& w) {
  // update() spawns and despawns in the world that owns the spawner, so it works on a local one.
  // Moving it back overwrites whatever the resource held in the meantime.
  auto spawner = std::move(w.resource_mut<SceneSpawner>());
  auto ready = spawner.update(w);
  w.resource_mut<SceneSpawner>() = std::move(spawner);
  // Observers run with the spawner back in place, so that they may ask it for more copies.
  for (auto& r : ready) {
    if (r.entity.is_null())
      w.trigger(r);
    else
      w.trigger_targets(r, r.entity);
  }
}

}  // namespace

void detail::add_scene_default_plugins(PluginGroup& g) {
  // ScenePlugin::build throws without an AssetServer, so the AssetPlugin has to be in the group
  // ahead of it.
  if (!g.contains<AssetPlugin>()) g.add(AssetPlugin{});
  g.add(ScenePlugin{});
}

void ScenePlugin::build(App& app) {
  if (!app.world().contains_resource<AssetServer>()) throw std::logic_error("ScenePlugin needs the AssetPlugin");
  init_asset<Scene>(app);
  app.init_resource<SceneSpawner>();
  register_scene_component<Name>(app);
  register_scene_component<Transform>(app);
  register_scene_component<GlobalTransform>(app);
  register_scene_component<Visibility>(app);
  register_scene_component<InheritedVisibility>(app);
  register_scene_component<ViewVisibility>(app);
  app.add_systems(SpawnScene, system(&spawn_scenes, "engine::scene::spawn_scenes"));
}

}  // namespace engine::inline scene
