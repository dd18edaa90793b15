/*
 * Caches the core's placement snapshot in `WorldExtras` and turns the cached placements into scene
 * roots under the world root. The refresh functions only compare, copy and raise dirty flags,
 * without touching the scene. `sync_placement_meshes` later consumes `placements_dirty` and
 * rebuilds all roots at once rather than patching single ones. It also rebuilds when the model
 * sources change, since they decide which linked objects need no placement mesh. The plugin fixes
 * the order: core driver, placement meshes, class model packs, entity presenters.
 */
#include "app/world/world_extras/world_extras.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/frame/core_frame.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "app/world/world_extras/class_models.hpp"
#include "app/world/world_extras/spring_bones.hpp"
#include "engine/animation/animation.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "files/utf8.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::world_extras {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::world_extras";

// The 3D pack's choice between its model sources; nothing to choose yet.
void select_3d_pack() {}

// Keyed and sorted by entity id, so two snapshots listing the same objects in a different order
// compare equal. Entries without a resolved path are left out, and of two entries with one id the
// later wins: (7, kind 1, "a") then (7, kind 2, "b") gives 7 -> (2, "b").
std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> object_models_of(const PlacementSnapshot& s) {
  std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> out;
  if (!s.heroModels) return out;
  for (std::uint32_t i = 0; i < s.heroModelCount; ++i) {
    const HeroModelEntry& e = s.heroModels[i];
    if (!e.resolvedPath) continue;
    out.insert_or_assign(e.entityId, std::pair{e.kind, std::string(e.resolvedPath)});
  }
  return out;
}

}  // namespace

// Elements 0-2, 4-6 and 8-10 are the axes and 12-14 the translation. Elements 3, 7, 11 and 15, the
// bottom row of an affine matrix, are not read.
engine::Transform placement_transform(const float (&m)[16]) {
  engine::Affine3 a{{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}, {m[12], m[13], m[14]}};
  engine::Transform t;
  a.to_scale_rotation_translation(t.scale, t.rotation, t.translation);
  return t;
}

std::optional<PlacementEntry> placement_instance_entry(const PlacementSnapshotEntry& e) {
  if (!e.resolvedPath) return std::nullopt;
  // Checks just the twelve elements that `placement_transform` reads, so a non-finite value in the
  // bottom row does not reject the placement.
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 3; ++row) {
      if (!std::isfinite(e.matrix[4 * column + row])) return std::nullopt;
    }
  }
  return PlacementEntry{placement_transform(e.matrix), files::lossy_utf8(e.resolvedPath), e.meshId, e.objectLink};
}

std::vector<std::array<float, 2>> placement_ground_points(const std::vector<PlacementEntry>& entries) {
  std::vector<std::array<float, 2>> out;
  out.reserve(entries.size());
  for (const PlacementEntry& p : entries) out.push_back({p.transform.translation.x, p.transform.translation.z});
  return out;
}

std::string placement_asset_path(std::string_view mesh_path) {
  while (!mesh_path.empty() && mesh_path.front() == '/') mesh_path.remove_prefix(1);
  return "abs://" + std::string(mesh_path);
}

void refresh_object_models(WorldExtras& extras, const PlacementSnapshot& snapshot) {
  auto models = object_models_of(snapshot);
  // Comparing first keeps an unchanged snapshot from raising the flag on every tick. The flag is
  // never lowered here, so a change stays pending until a consumer has seen it.
  if (models != extras.object_models) {
    extras.object_models = std::move(models);
    extras.models_dirty = 1;
  }
}

void refresh_world_extras(WorldExtras& extras, const PlacementSnapshot& snapshot) {
  const bool has_placements = snapshot.placements != nullptr && snapshot.placementCount != 0;
  // The second condition covers a first snapshot whose revision is 0: it equals the cache's
  // initial revision, yet its placements still have to be read.
  if (snapshot.revision != extras.revision || (extras.placements.empty() && has_placements)) {
    extras.placements.clear();
    // `has_placements` guards the array pointer. A new revision without placements therefore
    // leaves the list empty but still marks it dirty, which removes the old meshes.
    for (std::uint32_t i = 0; has_placements && i < snapshot.placementCount; ++i) {
      if (auto entry = placement_instance_entry(snapshot.placements[i])) extras.placements.push_back(std::move(*entry));
    }
    extras.revision = snapshot.revision;
    extras.placements_dirty = 1;
  }
  // Lighting is copied on every call, outside the revision check, so it follows the snapshot even
  // when the placements stay the same.
  extras.lighting.flags = snapshot.environmentFlags;
  extras.lighting.values = {snapshot.ambient,          snapshot.exposure,         snapshot.moonDirection[0],
                            snapshot.moonDirection[1], snapshot.moonDirection[2], snapshot.moonStrength};
  extras.lighting.unused = snapshot.reserved0;
  refresh_object_models(extras, snapshot);
}

void sync_placement_meshes(ecs::World& world) {
  auto& extras = world.resource_mut<WorldExtras>();
  const auto* sources = world.get_resource<v2a_models::ModelSources>();
  // 0 stands for no sources. The stored revision starts as an empty optional, which equals no
  // number, so the first run gets past the check below even with nothing dirty.
  const std::uint64_t revision = sources ? sources->revision : 0;
  if (!extras.placements_dirty && extras.placement_sources_revision == revision) return;
  std::optional<ecs::Entity> root;
  engine::render::detail::for_each<ecs::Entity, ecs::With<WorldRoot>>(world, [&](ecs::Entity e) {
    if (!root) root = e;
  });
  // The flag and the stored revision are updated only after a world root was found. Without one
  // the rebuild stays pending and is tried again on the next run.
  if (!root) return;
  extras.placements_dirty = 0;
  extras.placement_sources_revision = revision;

  // The roots are collected first and despawned afterwards, so no entity is removed while the
  // query is still iterating.
  std::vector<ecs::Entity> old;
  engine::render::detail::for_each<ecs::Entity, ecs::With<PlacementMesh>>(world,
                                                                          [&](ecs::Entity e) { old.push_back(e); });
  for (ecs::Entity e : old) world.despawn(e);

  const auto* scene = world.get_resource<SceneState>();
  auto& server = world.resource<engine::AssetServer>();
  // Copied because the loop spawns and inserts into the world, and should not hold a reference
  // into one of its resources meanwhile.
  const std::vector<PlacementEntry> placements = world.resource<WorldExtras>().placements;
  for (const PlacementEntry& p : placements) {
    // A placement is skipped only when its object is in the scene state and resolves to the
    // converted source. An unlinked placement, an unknown object or a model from another source
    // keeps its mesh.
    if (p.object_link != 0 && scene && sources) {
      const auto record = std::find_if(scene->entities.begin(), scene->entities.end(),
                                       [&](const HostEntity& e) { return e.id == p.object_link; });
      if (record != scene->entities.end()) {
        v2a_models::ResolveContext context;
        context.flag = scene->level_number == 0 ? 1 : 0;
        const auto model = v2a_models::resolve_entity_model(*sources, *record, context);
        if (model && model->source == v2a_models::ConvertedModelSource::kName) continue;
      }
    }
    const std::string path = placement_asset_path(p.mesh_path);
    // The file is requested twice by the same path: as its scene 0 for display, and below as the
    // whole glTF document, which `PlacementSprings` needs for the spring bones.
    const auto handle = server.load<engine::Scene>(engine::GltfAssetLabel::scene(0).from_asset(path));
    const ecs::Entity e = world.spawn(PlacementMesh{}, engine::SceneRoot{handle}, engine::Transform(p.transform),
                                      engine::Name(fmt::format("Placement mesh {}", p.mesh_id)),
                                      PlacementSprings{server.load<engine::Gltf>(path)});
    world.insert(e, engine::ChildOf{*root});
    if (p.object_link != 0) world.insert(e, entities::GameEntity{p.object_link, 3, 0});
  }
  // The count is of cached placements, including those skipped above for a converted model.
  module_logger(kModule)->info("3D pack placements: {} (revision {})", placements.size(),
                               world.resource<WorldExtras>().revision);
}

void WorldExtrasPlugin::build(engine::App& app) {
  // The resource must exist before the systems run, since `sync_placement_meshes` fetches it
  // without a check.
  app.init_resource<WorldExtras>();
  app.add_systems(
      engine::Update,
      ecs::systems(ecs::system(&select_3d_pack, "skarvendel_host::app::world_extras::select_3d_pack"),
                   ecs::system(&sync_placement_meshes, "skarvendel_host::app::world_extras::sync_placement_meshes"))
          .after<CoreDriverSystems>());
  // The spring bones swing after the animations have posed the joints and before the transforms propagate.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&simulate_spring_bones, "skarvendel_host::app::world_extras::simulate_spring_bones")
                      .in_set<SpringBoneSystems>()
                      .after<engine::AnimationSystems>()
                      .before<engine::TransformPropagate>());
  // The class models reach their sources before the entity presenters resolve the heroes they spawn.
  app.add_systems(engine::Update, ecs::system(&install_class_model_packs,
                                              "skarvendel_host::app::world_extras::install_class_model_packs")
                                      .after(&sync_placement_meshes)
                                      .before<entities::EntitySystems>());
}

}  // namespace skarvendel_host::app::world_extras
