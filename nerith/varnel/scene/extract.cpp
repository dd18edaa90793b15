/*
 * Carries each frame's differences from the main world into copies held by the render world.
 * RaytracingRenderEntities links the mesh steps: extract_raytracing_meshes fills its map from
 * main-world entity bits to render entities, and the transform and mesh/material systems find
 * their targets there through mirrored, so they run after it. The systems read the worlds and pass
 * plain values to the functions above them, which know nothing of either world. The mesh lists of
 * changed and removed entities are appended to and not emptied here, while the material lists
 * start empty on each pass over the events.
 */
#include "varnel/scene/extract.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <unordered_set>
#include <utility>

#include "engine/pbr/light.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/world_query.hpp"
#include "engine/transform/transform.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/types.hpp"

namespace varnel::scene::extract {

namespace {
// exchange(false) hands true to the first caller and false to later ones, so concurrent callers
// still log one warning between them.
std::atomic<bool> g_environment_warning{true};

// Decides whether the warning is due; the choice of light does not depend on it.
bool same_light(const EnvironmentLightValue& a, const EnvironmentLightValue& b) {
  // Float comparisons: a NaN never matches.
  return a.intensity == b.intensity && a.image == b.image && a.rotation.x == b.rotation.x &&
         a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z && a.rotation.w == b.rotation.w;
}
}  // namespace

void extract_material_assets(ecs::MessageCursor<engine::AssetEvent<engine::StandardMaterial>>& cursor,
                             const ecs::Messages<engine::AssetEvent<engine::StandardMaterial>>& events,
                             const engine::Assets<engine::StandardMaterial>& materials,
                             binder::ExtractedMaterials& out) {
  using Kind = engine::AssetEvent<engine::StandardMaterial>::Kind;
  out.changed.clear();
  out.removed.clear();
  for (const auto* event : cursor.read(events)) {
    switch (event->kind) {
      case Kind::Added:
      case Kind::Modified:
        // The event carries just an id, so the copy takes the material's state as of now, not as
        // of the event. A material added and gone again before this run finds nothing here and is
        // left to its removal event.
        if (const auto* material = materials.get(event->id)) {
          out.copies.insert_or_assign(event->id, *material);
          out.changed.push_back(event->id);
        }
        break;
      case Kind::Removed:
        // An id removed and then added again in one run ends up in both lists; whether `copies`
        // holds it tells the final state.
        out.copies.erase(event->id);
        out.removed.push_back(event->id);
        break;
      case Kind::Unused:
      case Kind::LoadedWithDependencies: break;
    }
  }
}

void update_raytracing_instance_transforms(std::span<const MovedInstance> moved, RaytracingSceneInstances& instances) {
  if (instances.instances().empty()) return;
  for (const auto& m : moved) {
    const auto* record = instances.record(m.entity);
    if (!record) continue;
    instances.transforms().set(record->slot, binder::instance_transform(m.world));
    instances.previous_frame_transforms().set(record->slot,
                                              binder::instance_transform(m.previous_world.value_or(m.world)));
  }
}

void extract_environment_map_light(std::span<const CameraEnvironment> cameras, ExtractedEnvironmentMapLight& out) {
  std::optional<EnvironmentLightValue> chosen;
  for (const auto& camera : cameras) {
    if (!camera.active) continue;
    const auto& candidate = camera.generated ? camera.generated : camera.prepared;
    if (!candidate) continue;
    // The order of the span picks the light. same_light is tested before the flag is exchanged, so
    // cameras that agree do not use up the warning.
    if (!chosen) {
      chosen = candidate;
    } else if (!same_light(*chosen, *candidate) && g_environment_warning.exchange(false)) {
      spdlog::warn("{}", kMultipleEnvironmentLightsWarning);
    }
  }
  // Assigned even when empty, so last frame's light goes away once no active camera has one.
  out.light = chosen;
}

namespace {

using engine::GlobalTransform;
using Material3d = engine::MeshMaterial3d<engine::StandardMaterial>;

// The render-world entity of a main-world entity that is still mirrored.
ecs::Entity* mirrored(RaytracingRenderEntities& mirror, ecs::World& render, ecs::Entity main) {
  // Null without a map entry or when the render entity has died. The pointer refers into the map
  // and holds until that entry is erased.
  auto it = mirror.to_render.find(main.bits);
  return it != mirror.to_render.end() && render.is_alive(it->second) ? &it->second : nullptr;
}

}  // namespace

void extract_raytracing_meshes(ecs::World& render) {
  ecs::World* main = engine::render::detail::extraction_main_world(render);
  if (!main) return;
  auto& mirror = render.resource_mut<RaytracingRenderEntities>();
  std::unordered_set<std::uint64_t> seen;
  engine::render::detail::for_each<ecs::Entity, const RaytracingMesh3d&, ecs::Opt<Material3d>,
                                   ecs::Opt<GlobalTransform>>(*main, [&](auto item) {
    auto [e, mesh, material, global] = item;
    seen.insert(e.bits);
    // Known entities are left alone here; later changes to their components are the business of
    // the two systems that follow.
    if (mirror.to_render.contains(e.bits)) return;
    const ecs::Entity r = render.spawn(RaytracingMesh3d(mesh), Material3d(material ? *material : Material3d{}),
                                       GlobalTransform(global ? *global : GlobalTransform{}));
    mirror.to_render.emplace(e.bits, r);
    mirror.changed.push_back(r);
  });
  for (auto it = mirror.to_render.begin(); it != mirror.to_render.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    if (render.is_alive(it->second)) render.despawn(it->second);
    // Listed even if the render entity was already dead, since the instance table may still hold
    // its instance.
    mirror.removed.push_back(it->second);
    it = mirror.to_render.erase(it);
  }
}

void extract_instance_transforms(ecs::World& render) {
  ecs::World* main = engine::render::detail::extraction_main_world(render);
  auto* binder = render.get_resource_mut<binder::RaytracingSceneBinder>();
  if (!main || !binder) return;
  auto& mirror = render.resource_mut<RaytracingRenderEntities>();
  // Takes last run's list and leaves an empty one for this run to fill. The early return above
  // comes first, so a run without a binder keeps the list.
  const std::vector<ecs::Entity> moved_before = std::exchange(mirror.moved, {});
  std::vector<MovedInstance> moved;
  std::unordered_set<std::uint64_t> moved_now;
  engine::render::detail::for_each<ecs::Entity, const GlobalTransform&, ecs::With<RaytracingMesh3d>>(
      *main, [&](auto item) {
        auto [e, global] = item;
        ecs::Entity* r = mirrored(mirror, render, e);
        if (!r) return;
        const auto* copy = render.get<GlobalTransform>(*r);
        // An entity spawned earlier in this extraction already holds this transform, so it does
        // not count as moved.
        if (copy && *copy == global) return;
        // Copied by value before the insert overwrites what `copy` points at. Moving from x = 1 to
        // x = 3 gives previous 1 and current 3; standing still in the next run gives 3 and 3
        // through the loop below.
        const engine::Affine3 previous = copy ? copy->affine : global.affine;
        render.insert(*r, GlobalTransform(global), PreviousGlobalTransform{previous});
        moved.push_back({*r, global.affine, previous});
        mirror.moved.push_back(*r);
        moved_now.insert(r->bits);
      });
  // Those that moved last time and stand still now: last frame's place is this frame's.
  for (const ecs::Entity r : moved_before) {
    // Skips entities that moved again: their real previous transform is already written, and
    // replacing it would erase their motion.
    if (moved_now.contains(r.bits) || !render.is_alive(r)) continue;
    const auto* copy = render.get<GlobalTransform>(r);
    if (!copy) continue;
    render.insert(r, PreviousGlobalTransform{copy->affine});
    moved.push_back({r, copy->affine, copy->affine});
  }
  update_raytracing_instance_transforms(moved, binder->instances);
}

void extract_mesh_material_changes(ecs::World& render) {
  ecs::World* main = engine::render::detail::extraction_main_world(render);
  if (!main) return;
  auto& mirror = render.resource_mut<RaytracingRenderEntities>();
  engine::render::detail::for_each<ecs::Entity, const RaytracingMesh3d&, ecs::Opt<Material3d>>(*main, [&](auto item) {
    auto [e, mesh, material] = item;
    ecs::Entity* r = mirrored(mirror, render, e);
    if (!r) return;
    const auto* mesh_copy = render.get<RaytracingMesh3d>(*r);
    const auto* material_copy = render.get<Material3d>(*r);
    if (!mesh_copy || !material_copy) return;
    const Material3d wanted = material ? *material : Material3d{};
    if (*mesh_copy == mesh && *material_copy == wanted) return;
    render.insert(*r, RaytracingMesh3d(mesh), Material3d(wanted));
    mirror.changed.push_back(*r);
  });
}

void extract_materials(ecs::World& render) {
  ecs::World* main = engine::render::detail::extraction_main_world(render);
  auto* out = render.get_resource_mut<binder::ExtractedMaterials>();
  if (!main || !out) return;
  using Events = ecs::Messages<engine::AssetEvent<engine::StandardMaterial>>;
  const auto* events = main->get_resource<Events>();
  const auto* materials = main->get_resource<engine::Assets<engine::StandardMaterial>>();
  if (!events || !materials) {
    // Without events or a store, last frame's lists must not be applied a second time; the copies
    // stay.
    out->changed.clear();
    out->removed.clear();
    return;
  }
  extract_material_assets(render.resource_mut<MaterialExtractionState>().cursor, *events, *materials, *out);
}

void extract_environment_map_light_system(ecs::World& render) {
  ecs::World* main = engine::render::detail::extraction_main_world(render);
  if (!main) return;
  std::vector<CameraEnvironment> cameras;
  engine::render::detail::for_each<ecs::Entity, const engine::Camera&>(*main, [&](auto item) {
    auto [e, camera] = item;
    // `generated` stays empty here, so a camera's light comes from `prepared` alone.
    CameraEnvironment environment{camera.is_active, std::nullopt, std::nullopt};
    // The prepared maps' specular map is what the rays see.
    if (const auto* light = main->get<engine::EnvironmentMapLight>(e))
      environment.prepared = EnvironmentLightValue{light->specular_map.id(), light->intensity, light->rotation};
    cameras.push_back(environment);
  });
  extract_environment_map_light(cameras, render.resource_mut<ExtractedEnvironmentMapLight>());
}

}  // namespace varnel::scene::extract
