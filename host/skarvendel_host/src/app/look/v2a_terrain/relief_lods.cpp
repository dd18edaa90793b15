/*
 * Two passes over the world share one pattern: a query compares each entity with its wanted state
 * and lists the differences, and the list is applied after the query has ended. No component is
 * therefore inserted during iteration, and entities already in the wanted state are left alone.
 * The first pass also counts what it shows, using the newly chosen mesh and not the stored one.
 */
#include "app/look/v2a_terrain/relief_lods.hpp"

#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_terrain/relief.hpp"
#include "engine/render/world_query.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

void update_relief_lods(ecs::World& world) {
  const auto* state = world.get_resource<V2aEnvState>();
  const auto* scene = world.get_resource<SceneState>();
  const bool shown = state && state->enabled && scene && scene->in_game != 0;
  const std::array<float, 2> focus = v2a_env_art::camera_focus(world);
  struct Change {
    ecs::Entity e;
    std::optional<engine::Visibility> visibility;
    std::optional<bool> far;
  };
  std::vector<Change> changes;
  std::set<std::int64_t> patches;
  ReliefSceneStats stats;
  engine::render::detail::for_each<ecs::Entity, const engine::Transform&, const ReliefLod&, const engine::Visibility&>(
      world, [&](auto item) {
        auto& [e, t, lod, visibility] = item;
        const float d = std::hypot(t.translation.x - focus[0], t.translation.z - focus[1]);
        const bool visible = shown && d < 20.0f;  // a NaN distance hides
        const engine::Visibility wanted = visible ? engine::Visibility::Inherited : engine::Visibility::Hidden;
        // Between the two limits the current mesh stays: at distance 10 a near one remains near
        // and a far one remains far, so small camera movements do not swap meshes back and forth.
        const bool far = lod.showing_far ? d > 9.25f : d > 10.75f;
        Change c{e, std::nullopt, std::nullopt};
        if (visibility != wanted) c.visibility = wanted;
        if (far != lod.showing_far) c.far = far;
        if (c.visibility || c.far) changes.push_back(c);
        if (!visible) return;
        // A raised-ground patch can own several entities, one per surface, so the set counts it
        // once; -1 marks story and soot pieces, which belong to no patch.
        if (lod.patch_index != -1) patches.insert(lod.patch_index);
        ++stats.visible;
        if (far) ++stats.far_shown;
        stats.triangles += far ? lod.far_triangles : lod.near_triangles;
      });
  for (const Change& c : changes) {
    if (c.visibility) world.insert(c.e, engine::Visibility{*c.visibility});
    if (c.far) {
      ReliefLod& lod = *world.get_mut<ReliefLod>(c.e);
      lod.showing_far = *c.far;
      world.insert(c.e, engine::Mesh3d{*c.far ? lod.far : lod.near});
    }
  }
  stats.patches = patches.size();
  // Written only when a number differs, so an unchanged scene does not replace the resource on
  // each run.
  if (const auto* out = world.get_resource<ReliefSceneStats>(); !out || *out != stats) world.insert_resource(stats);
}

void sync_terrain_rt_proxies(ecs::World& world) {
  const bool traced =
      raytrace::ray_tracing_active(world.get_resource<raytrace::RtConfig>(), world.get_resource<raytrace::RtSupport>());
  std::vector<raytrace::RtMeshChange> changes;
  engine::render::detail::for_each<ecs::Entity, const TerrainRtProxy&, ecs::Has<raytrace::RaytracingMesh3d>>(
      world, [&](auto item) {
        auto& [e, proxy, member] = item;
        if (traced && !member) changes.push_back({e, proxy.mesh});
        if (!traced && member) changes.push_back({e, std::nullopt});
      });
  raytrace::apply_rt_mesh_changes(world, changes);
}

}  // namespace skarvendel_host::app::v2a_env::terrain
