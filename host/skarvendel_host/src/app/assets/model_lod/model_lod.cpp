/*
 * Swaps the meshes of environment models for simplified ones according to their error on screen.
 * Each frame new mesh handles are queued, entries of changed meshes dropped, at most one
 * background build collected and the next one started, and then a level chosen for the primitives
 * whose build is ready. ModelLodState carries the queue, the running build and the finished
 * entries between these steps, keyed by the source mesh, so entities that share a mesh share its
 * levels. ModelLodSource on the entity remembers the full mesh and the level now shown.
 */
#include "app/assets/model_lod/model_lod.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/assets/model_lod/lod_bank.hpp"
#include "app/assets/model_lod/lod_mesh_services.hpp"
#include "app/assets/model_lod/lod_select.hpp"
#include "app/assets/model_lod/screen_error.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::model_lod {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::model_lod";
// A coarser level must project to within 70 % of the threshold before it replaces the current one.
constexpr float kHysteresis = 0.7f;

using MeshId = engine::AssetId<engine::Mesh>;

// The file part of the mesh's asset path: the handle's own, else the asset server's; empty without one.
std::string mesh_path(const ecs::World& world, const engine::Handle<engine::Mesh>& handle) {
  if (const engine::AssetPath* own = handle.path()) return own->path();
  const MeshId id = handle.id();
  const auto* server = world.get_resource<engine::AssetServer>();
  const auto path = server ? server->get_path(engine::UntypedAssetId(id)) : std::nullopt;
  return path ? path->path() : std::string();
}

// The first active camera's view for the pixel scales; none without one.
std::optional<LodCamera> active_camera(ecs::World& world) {
  std::optional<LodCamera> found;
  engine::render::detail::for_each<const engine::Camera&, const engine::GlobalTransform&, const engine::Projection&,
                                   const engine::Frustum&, const engine::CameraTargetInfo&>(world, [&](auto item) {
    const auto& [camera, global, projection, frustum, target] = item;
    // Later cameras are still visited, but the first active one found is kept.
    if (found || !camera.is_active) return;
    LodCamera c;
    const float height = target.physical_height > 0 ? static_cast<float>(target.physical_height) : 1080.0f;
    if (projection.kind == engine::Projection::Kind::Perspective) {
      c.projection = LodProjection::Perspective;
      c.focal = focal_length_from_fov(projection.perspective_values.fov_y, height);
      c.near = std::max(projection.perspective_values.near, 0.05f);
    } else if (projection.kind == engine::Projection::Kind::Orthographic) {
      c.projection = LodProjection::Orthographic;
      // An area 10 units high on 1080 pixels gives 108 pixels per unit; the lower bound prevents a
      // division by zero.
      c.pixels_per_unit = height / std::max(projection.orthographic_values.area_height, 0.001f);
    } else {
      c.projection = LodProjection::Other;
    }
    c.position = global.affine.translation;
    // The camera looks along its negative z axis.
    c.forward = global.affine.z_axis * -1.0f;
    c.half_spaces = frustum.planes;
    found = c;
  });
  return found;
}

}  // namespace

// Finds entities whose mesh handle is new or differs from the one last seen, and decides once per
// source mesh whether to build levels for it. Components are inserted only after the walk over the
// entities has ended.
void queue_model_lod_builds(ecs::World& world) {
  const auto& settings = world.resource<ModelLodSettings>();
  if (!settings.enabled) return;
  std::vector<std::pair<ecs::Entity, engine::Handle<engine::Mesh>>> changed;
  auto& state = world.resource_mut<ModelLodState>();
  engine::render::detail::for_each<ecs::Entity, const engine::Mesh3d&>(world, [&](auto item) {
    const auto& [e, mesh] = item;
    // try_emplace leaves an existing record alone, so an entity passes on its first sight and
    // again whenever its handle id differs from the recorded one.
    auto [at, added] = state.seen.try_emplace(e.bits, mesh.handle.id());
    if (!added && at->second == mesh.handle.id()) return;
    at->second = mesh.handle.id();
    changed.emplace_back(e, mesh.handle);
  });
  const auto* meshes = world.get_resource<engine::Assets<engine::Mesh>>();
  const std::uint64_t min_triangles = std::max<std::uint64_t>(settings.min_triangles, 1);
  for (const auto& [e, handle] : changed) {
    const MeshId id = handle.id();
    auto& st = world.resource_mut<ModelLodState>();
    if (const auto known = st.entries.find(id); known != st.entries.end()) {
      // When select_model_lod returns an entity to its full mesh, the handle counts as changed and
      // arrives here; level 0 then matches the mesh on show. Other entities sharing the mesh join
      // the existing entry without a second build.
      if (known->second.state != LodEntry::State::Skipped) world.insert(e, ModelLodSource{handle, 0});
      continue;
    }
    // Level meshes swapped in by select_model_lod also show up as changed handles. They are added
    // at run time rather than loaded from a model file, so this path test is what keeps them from
    // being simplified in turn.
    if (!is_lod_source_path(mesh_path(world, handle))) continue;
    const engine::Mesh* mesh = meshes ? meshes->get(id) : nullptr;
    if (!mesh) continue;
    if (!lod_eligible(*mesh, min_triangles)) {
      // The Skipped mark spares later entities with this mesh the same checks.
      st.entries[id] = {LodEntry::State::Skipped, {}};
      continue;
    }
    // Set before the build starts, so three entities with one new mesh lead to one queue item and
    // three ModelLodSource components.
    st.entries[id] = {LodEntry::State::Pending, {}};
    st.queue.push_back(handle);
    world.insert(e, ModelLodSource{handle, 0});
  }
}

// Without an entry, select_model_lod passes over the mesh's primitives, because it acts on Ready
// entries only.
void drop_changed_model_lods(ecs::MessageReader<engine::AssetEvent<engine::Mesh>> events,
                             ecs::ResMut<ModelLodState> state) {
  using Kind = engine::AssetEvent<engine::Mesh>::Kind;
  for (const auto& event : events.read())
    if (event.kind == Kind::Modified || event.kind == Kind::Removed) state.get_mut().entries.erase(event.id);
}

// Collects a finished build without waiting for a running one, then starts the next if the slot is
// free. One build at a time limits the load and the number of mesh copies held.
void apply_model_lods(ecs::World& world) {
  auto& state = world.resource_mut<LodBank>();
  auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
  if (state.in_flight && state.in_flight->task.is_finished()) {
    LodBuild build = std::move(*state.in_flight);
    // The slot is cleared before the result is read, so a build that throws does not block the
    // queue.
    state.in_flight.reset();
    std::optional<MeshLods> result;
    try {
      result = build.task.poll_once().value_or(std::nullopt);
    } catch (const std::exception& e) {
      module_logger(kModule)->warn("model LOD: the build of {} failed: {}", mesh_path(world, build.source), e.what());
    }
    if (result) ++(result->from_cache ? state.from_cache : state.simplified);
    const engine::Mesh* source = meshes.get(build.source.id());
    // This state remains when the build failed, gave no levels or lost its source meanwhile. The
    // stored entry then prevents another attempt, and the primitive keeps its full mesh.
    LodEntry entry{LodEntry::State::None, {}};
    if (result && !result->levels.empty() && source) {
      entry.state = LodEntry::State::Ready;
      // Slot 0 stands for the source mesh: an empty handle, error 0 and the full triangle count.
      // The three lists must stay the same length, as one level number indexes them all; two built
      // levels make three slots.
      entry.levels.meshes.emplace_back();
      entry.levels.errors.push_back(0.0f);
      entry.levels.triangles.push_back(source->indices() ? source->indices()->len() / 3 : 0);
      for (auto& level : result->levels) {
        entry.levels.meshes.push_back(meshes.add(std::move(level.mesh)));
        entry.levels.errors.push_back(level.error);
        entry.levels.triangles.push_back(level.triangles);
      }
      module_logger(kModule)->debug("model LOD: {} triangles {} errors {}", mesh_path(world, build.source),
                                    entry.levels.triangles, entry.levels.errors);
    }
    state.entries[build.source.id()] = std::move(entry);
    if (state.queue.empty())
      module_logger(kModule)->info("model LOD: {} primitives simplified, {} from cache", state.simplified,
                                   state.from_cache);
  }
  if (state.in_flight) return;
  while (!state.queue.empty()) {
    engine::Handle<engine::Mesh> next = std::move(state.queue.front());
    state.queue.pop_front();
    const engine::Mesh* mesh = meshes.get(next.id());
    // A mesh that has gone while it waited is passed over, and the next one is tried in the same
    // frame.
    if (!mesh) continue;
    auto cache = world.resource<ModelLodSettings>().cache_dir;
    // The task owns copies of the mesh and the cache path, so the world may change while it runs.
    auto task = engine::TaskPools::async_compute().spawn(
        [copy = *mesh, cache = std::move(cache)]() { return build_model_lods(copy, cache); });
    state.in_flight = LodBuild{std::move(next), std::move(task)};
    break;
  }
}

void select_model_lod(ecs::World& world) {
  const auto& settings = world.resource<ModelLodSettings>();
  const auto& state = world.resource<ModelLodState>();
  // When the feature is off or no camera is active, ready primitives go back to level 0.
  const std::optional<LodCamera> camera = settings.enabled ? active_camera(world) : std::nullopt;
  ModelLodStats stats;
  struct Swap {
    ecs::Entity entity;
    engine::Handle<engine::Mesh> mesh;
    std::size_t level;
  };
  std::vector<Swap> swaps;
  engine::render::detail::for_each<ecs::Entity, const ModelLodSource&, const engine::Mesh3d&,
                                   const engine::GlobalTransform&, ecs::Opt<engine::Aabb>>(world, [&](auto item) {
    const auto& [e, source, mesh, global, box] = item;
    const auto entry = state.entries.find(source.source_mesh.id());
    if (entry == state.entries.end() || entry->second.state != LodEntry::State::Ready) return;
    const LodLevels& levels = entry->second.levels;
    std::size_t level = 0;
    bool unseen = false;
    if (camera) {
      LodPlacement placement{global.affine.x_axis,      global.affine.y_axis, global.affine.z_axis,
                             global.affine.translation, std::nullopt,         std::nullopt};
      if (box) {
        placement.box_center = box->center;
        placement.box_half_extents = box->half_extents;
      }
      const LodView view = lod_view(*camera, placement, settings.pixels);
      unseen = view.unseen;
      // With errors 0, 0.01 and 0.04, a pixel scale of 30 and a threshold of 1, the projections
      // are 0, 0.3 and 1.2, so level 1 is chosen from level 0.
      level = select_lod_by_error(levels.errors, source.level, view.threshold, kHysteresis, view.pixel_scale);
    }
    level = std::min(level, levels.meshes.size() - 1);
    // Level 0 has to come from the component, since the handle in slot 0 is empty.
    const engine::Handle<engine::Mesh>& target = level == 0 ? source.source_mesh : levels.meshes[level];
    if (level != source.level || mesh.handle.id() != target.id()) {
      if (settings.render_stats)
        module_logger(kModule)->debug("model LOD: {} level {} -> {} (unseen {}, errors {})",
                                      mesh_path(world, source.source_mesh), source.level, level, unseen, levels.errors);
      swaps.push_back({e, target, level});
    }
    ++stats.primitives;
    stats.reduced += level != 0;
    stats.shadow_only += unseen;
    stats.full_triangles += levels.triangles[0];
    stats.selected_triangles += levels.triangles[level];
  });
  // Applied after the walk, which reads these same components. Level and handle change together so
  // that they agree in the next frame.
  for (auto& swap : swaps) {
    world.get_mut<ModelLodSource>(swap.entity)->level = swap.level;
    world.get_mut<engine::Mesh3d>(swap.entity)->handle = std::move(swap.mesh);
  }
  // The counts are replaced as a whole, so they describe this frame alone.
  world.resource_mut<ModelLodStats>() = stats;
  auto& st = world.resource_mut<ModelLodState>();
  if (const auto* time = world.get_resource<engine::Time>()) st.stats_timer += time->delta_secs();
  // While statistics are off the timer runs on without a reset, so the first line can appear as
  // soon as they are turned on.
  if (st.stats_timer < 2.0f || !settings.render_stats) return;
  st.stats_timer = 0;
  module_logger(kModule)->info(
      "model-lod primitives={} reduced={} shadow_only={} triangles selected={} full={} queued={}", stats.primitives,
      stats.reduced, stats.shadow_only, stats.selected_triangles, stats.full_triangles, st.queue.size());
}

void ModelLodPlugin::build(engine::App& app) {
  const ModelLodSettings settings = read_model_lod_settings(env ? env : model_mips::process_environment(), assets_dir);
  module_logger(kModule)->info("{}", describe_model_lod_settings(settings));
  app.insert_resource(settings);
  app.init_resource<ModelLodState>();
  app.init_resource<ModelLodStats>();
  // The chain lets a mesh found in this frame start building in the same frame, and a finished
  // build be shown in it. Running after the transforms gives the selection current positions;
  // running before the bounds lets these be computed for the swapped meshes.
  app.add_systems(
      engine::PostUpdate,
      ecs::chain(ecs::system(&queue_model_lod_builds, "skarvendel_host::app::model_lod::queue_model_lod_builds"),
                 ecs::system(&drop_changed_model_lods, "skarvendel_host::app::model_lod::drop_changed_model_lods"),
                 ecs::system(&apply_model_lods, "skarvendel_host::app::model_lod::apply_model_lods"),
                 ecs::system(&select_model_lod, "skarvendel_host::app::model_lod::select_model_lod"))
          .after<engine::TransformPropagate>()
          .before<engine::CalculateBounds>());
}

}  // namespace skarvendel_host::app::model_lod
