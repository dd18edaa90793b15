/*
 * Turns water requests into drawable chunks, animates and selects them each frame, and keeps still
 * copies for ray tracing. During Update, new surfaces first get their materials and two child
 * entities per chunk, an animated primary and a static proxy; then the clock advances, the budget
 * decides which primaries show and the materials receive their times. During PostUpdate, once
 * visibility has been propagated, the proxies enter or leave the ray-traced scene. Both phases
 * write the same WaterSceneStats resource, so each one preserves the other's figures.
 */
#include "app/look/water/water_plugin.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/look/water/chunk_geometry.hpp"
#include "app/look/water/scene_report.hpp"
#include "app/look/water/surface.hpp"
#include "app/look/water/water_material.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"
#include "nerith_rt/static_meshes.hpp"

namespace skarvendel_host::app::water {

namespace {

const engine::Vec3 kUp{0, 1, 0};
// The -1 is the handedness, the same sign the water vertex shader writes for its tangent.
const engine::Vec4 kTangent{1, 0, 0, -1};

// Normals start straight up because the vertex shader derives the real ones from the wave. The
// colours carry the depth and the wave's scale with its slopes, and the second UV set the flow
// direction, so a missing one would change the motion and not just the look.
engine::Mesh primary_mesh(const ChunkMesh& chunk) {
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, chunk.positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>(chunk.positions.size(), kUp));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_TANGENT, std::vector<engine::Vec4>(chunk.positions.size(), kTangent));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, chunk.uv0);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_1, chunk.uv1);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_COLOR, chunk.colors);
  mesh.insert_indices(engine::Indices::u32(chunk.indices));
  return mesh;
}

// The static copy just under the lowest trough: positions, an up normal and tangent, the grid coordinates.
engine::Mesh proxy_mesh(const ChunkMesh& chunk, float amplitude) {
  engine::Mesh mesh(engine::PrimitiveTopology::TriangleList);
  // The positions are lowered copies, but the vertex order is unchanged, so the chunk's own UVs
  // and indices still fit.
  const std::vector<engine::Vec3> positions = proxy_positions(chunk, amplitude);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, std::vector<engine::Vec3>(positions.size(), kUp));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_TANGENT, std::vector<engine::Vec4>(positions.size(), kTangent));
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, chunk.uv0);
  mesh.insert_indices(engine::Indices::u32(chunk.indices));
  return mesh;
}

// `bed` may be non-null only when surface.bed is set, since the repeat scale is read from there.
// The result starts with both times at 0, and update_water fills them in.
WaterMaterial water_material(const WaterSurface& surface, const engine::StandardMaterial& plain,
                             const engine::StandardMaterial* bed, bool foam) {
  WaterMaterial m{plain, {}};
  WaterUniform& u = m.extension.uniform;
  const bool basin = surface.is_basin();
  u.clock = {0, 0, basin ? kBasinAmplitude : kRiverAmplitude, basin ? 1.0f : 0.0f};
  u.deep = {surface.deep_color.r, surface.deep_color.g, surface.deep_color.b, surface.roughness};
  // Without a bed material this dim tint stands in, and the flags stay 0 so that no texture is
  // sampled.
  const engine::Color bed_colour = bed ? bed->base_color : engine::Color::linear_rgba(0.06f, 0.085f, 0.075f, 1.0f);
  u.shallow = {bed_colour.r, bed_colour.g, bed_colour.b, foam ? 1.0f : 0.0f};
  if (bed) {
    // The shader reads this sum as bits: an albedo alone gives 1, a normal map alone 2, both 3.
    const float flags = (bed->base_color_texture ? 1.0f : 0.0f) + (bed->normal_map_texture ? 2.0f : 0.0f);
    u.bed = {surface.bed->second, flags, bed->flip_normal_map_y ? 1.0f : 0.0f, 0.12f};
    m.extension.bed_albedo = bed->base_color_texture;
    m.extension.bed_normal = bed->normal_map_texture;
  }
  return m;
}

// Gives the half size of the axis-aligned box around a transformed box. Absolute axes keep the
// parts from cancelling: under a 45 degree turn about y, half sizes (1, 0, 1) grow to about (1.41,
// 0, 1.41).
engine::Vec3 abs_box(const engine::Affine3& a, engine::Vec3 half) {
  return a.x_axis.abs() * half.x + a.y_axis.abs() * half.y + a.z_axis.abs() * half.z;
}

// Elapsed time, in seconds, at which the budget line was last logged.
struct BudgetLog {
  double last = 0;
};

}  // namespace

void build_water_surfaces(ecs::World& world) {
  // The entities are gathered first because the work below inserts components and spawns entities,
  // which must not happen while the query is being walked.
  std::vector<ecs::Entity> added;
  engine::render::detail::for_each<ecs::Entity, const WaterSurface&, ecs::Without<WaterBuilt>>(
      world, [&](auto item) { added.push_back(std::get<0>(item)); });
  if (added.empty()) return;
  const WaterSettings settings =
      world.get_resource<WaterSettings>() ? world.resource<WaterSettings>() : WaterSettings{};
  auto log = module_logger(kModule);
  for (const ecs::Entity e : added) {
    // The mark takes the surface out of the query above, so it is built once, even when it yields
    // no chunks. Later edits to its WaterSurface do not rebuild the meshes.
    world.insert(e, WaterBuilt{});
    // A copy, so the inserts and spawns below cannot invalidate it.
    const WaterSurface surface = *world.get<WaterSurface>(e);
    const bool basin = surface.is_basin();
    auto& standard = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
    // Also copied, because adding the plain material to the same store may move its contents. If
    // the handle finds no material, the water gets the default bed tint.
    std::optional<engine::StandardMaterial> bed;
    if (surface.bed)
      if (const engine::StandardMaterial* found = standard.get(surface.bed->first)) bed = *found;
    engine::StandardMaterial plain;
    plain.base_color = surface.deep_color;
    plain.emissive = surface.emissive;
    plain.perceptual_roughness = surface.roughness;
    plain.metallic = 0.0f;
    plain.reflectance = 0.35f;
    // The surface is visible from below as well, and the fragment stage turns the normals round
    // for back faces.
    plain.double_sided = true;
    plain.cull_mode = std::nullopt;
    const engine::Handle<engine::StandardMaterial> plain_handle = standard.add(plain);
    // Every chunk of the surface shares this one handle, so a single write per frame animates them
    // all.
    const engine::Handle<WaterMaterial> water_handle = world.resource_mut<engine::Assets<WaterMaterial>>().add(
        water_material(surface, plain, bed ? &*bed : nullptr, settings.foam));

    std::vector<ChunkMesh> chunks;
    if (const auto* river = std::get_if<River>(&surface.shape))
      chunks = build_river_chunks(*river, settings.subdivisions);
    else
      chunks.push_back(build_basin_chunk(std::get<BasinShape>(surface.shape), settings.subdivisions));
    std::size_t total = 0;
    for (const ChunkMesh& chunk : chunks) {
      // Skipped before anything is spawned, so an empty chunk adds neither entities nor triangles.
      if (chunk.indices.empty()) continue;
      const ChunkSummary s = finish_chunk(chunk, basin);
      total += s.triangles;
      auto& meshes = world.resource_mut<engine::Assets<engine::Mesh>>();
      // The proxy copy does not move, so the ray-traced geometry needs no rebuild for each wave.
      // std::move below is only a cast: build_rt_mesh has finished reading the mesh before
      // value_or can take it as the fallback.
      engine::Mesh still = proxy_mesh(chunk, s.amplitude);
      // In the form the scene's structures take.
      const engine::Handle<engine::Mesh> proxy =
          meshes.add(nerith_rt::build_rt_mesh(still, nullptr, 0.5f).value_or(std::move(still)));
      const engine::Handle<engine::Mesh> primary = meshes.add(primary_mesh(chunk));
      // The primary starts hidden and appears once update_water selects it. It is kept out of ray
      // tracing, where the proxy represents it, and its bounds come from the chunk summary.
      const ecs::Entity p = world.spawn(
          WaterChunk{e, s.triangles, s.center, s.bounds_min, s.bounds_max, s.sample, s.amplitude, basin},
          engine::Mesh3d{primary}, engine::MeshMaterial3d<WaterMaterial>{water_handle},
          engine::Aabb::from_min_max(s.bounds_min, s.bounds_max), engine::Transform{}, engine::Visibility::Hidden,
          raytrace::NoRaytracing{}, engine::NotShadowCaster{}, engine::Name("Animated water primary"));
      // As a child with an identity transform, the chunk follows its surface and is hidden along
      // with it.
      world.insert(p, engine::ChildOf{e});
      // It has no Mesh3d, so it is not rasterised. Its mesh handle waits in WaterProxy until
      // sync_water_proxies attaches it for ray tracing, and the plain material gives it the same
      // base values without the wave.
      const ecs::Entity q = world.spawn(
          WaterProxy{proxy, s.triangles}, engine::MeshMaterial3d<engine::StandardMaterial>{plain_handle},
          engine::Transform{}, engine::Visibility::Inherited, engine::Name("Water static secondary approximation"));
      world.insert(q, engine::ChildOf{e});
    }
    log->info("water-build basin={} triangles={} subdivisions={} secondary=static_below_trough alpha=opaque",
              basin ? "true" : "false", total, settings.subdivisions);
  }
}

// Runs every frame even when water is inactive: the clock still advances, the chunks are then
// hidden and the statistics replaced.
void update_water(ecs::World& world) {
  const WaterSettings settings =
      world.get_resource<WaterSettings>() ? world.resource<WaterSettings>() : WaterSettings{};
  const auto* scene = world.get_resource<SceneState>();
  const auto* mode = world.get_resource<render_mode::ActiveRenderMode>();
  const bool active = settings.enabled && scene && scene->in_game == 1 && render_mode::is_3d(mode);

  if (!world.get_resource<WaterClock>()) world.insert_resource(WaterClock{});
  WaterClock& clock = world.resource_mut<WaterClock>();
  const auto* timeline = world.get_resource<time_travel::CoreTimeline>();
  const bool held = timeline && time_travel::timeline_paused(*timeline);
  const auto* time = world.get_resource<engine::Time>();
  // Without a scene the tick and revision count as 0, so the clock resynchronises when a running
  // scene appears.
  step_water_clock(clock, scene ? scene->tick : 0, scene ? scene->level_revision : 0, held,
                   time ? time->delta_secs() : 0.0f);
  // Taken by value, because more resources are inserted before its last use.
  const WaterClock now = clock;

  const auto* rig = world.get_resource<camera::CameraRig>();
  // The camera rig's focus is preferred; without a rig the scene's anchor is the centre of the
  // selection.
  const engine::Vec3 focus = rig ? rig->focus : (scene ? scene->anchor : engine::Vec3{});

  struct SurfaceInfo {
    engine::Affine3 transform;
    bool shown = false, basin = false;
  };
  // Keyed by entity id so that each chunk can find its surface's transform and visibility without
  // another query.
  std::unordered_map<std::uint64_t, SurfaceInfo> surfaces;
  WaterSceneStats stats;
  engine::render::detail::for_each<ecs::Entity, const WaterSurface&, const engine::Visibility&,
                                   const engine::GlobalTransform&, ecs::Without<WaterChunk>>(world, [&](auto item) {
    auto [e, surface, visibility, global] = item;
    surfaces[e.bits] = {global.affine, visibility != engine::Visibility::Hidden, surface.is_basin()};
    ++stats.surfaces;
    ++(surface.is_basin() ? stats.basin_surfaces : stats.river_surfaces);
  });

  // These two lists grow in step, so index i means the same chunk in both and in `selected`.
  // Reordering one alone would show the wrong chunks.
  std::vector<ecs::Entity> chunk_entities;
  std::vector<ChunkCandidate> candidates;
  engine::render::detail::for_each<ecs::Entity, const WaterChunk&, ecs::Without<WaterSurface>>(world, [&](auto item) {
    auto [e, chunk] = item;
    chunk_entities.push_back(e);
    const auto found = surfaces.find(chunk.surface.bits);
    // The candidate starts as not shown, so a chunk whose surface is missing from the map can
    // never be selected.
    ChunkCandidate c{e.bits, {}, chunk.basin, false};
    if (found != surfaces.end()) {
      c.center_world = found->second.transform.transform_point(chunk.center);
      c.surface_shown = found->second.shown;
    }
    candidates.push_back(c);
  });
  const std::vector<bool> selected = select_water_chunks(candidates, focus, active, settings.river_chunk_budget);

  std::vector<engine::AssetId<WaterMaterial>> written;
  auto& materials = world.resource_mut<engine::Assets<WaterMaterial>>();
  for (std::size_t i = 0; i < chunk_entities.size(); ++i) {
    const ecs::Entity e = chunk_entities[i];
    const WaterChunk chunk = *world.get<WaterChunk>(e);
    // Inherited, not Visible, so a hidden parent still hides a selected chunk.
    const engine::Visibility wanted = selected[i] ? engine::Visibility::Inherited : engine::Visibility::Hidden;
    // Written only on a real change, which leaves chunks in a steady state untouched.
    if (const auto* v = world.get<engine::Visibility>(e); v && *v != wanted)
      *world.get_mut<engine::Visibility>(e) = wanted;
    if (selected[i]) {
      ++stats.visible_chunks;
      stats.visible_triangles += chunk.triangles;
      // The largest amplitude among the chosen chunks, left at its default when waves are off.
      if (settings.waves) stats.max_wave_height_tiles = std::max(stats.max_wave_height_tiles, chunk.amplitude);
    }
    const auto found = surfaces.find(chunk.surface.bits);
    if (found != surfaces.end()) {
      const engine::Affine3& a = found->second.transform;
      const engine::Vec3 centre = (chunk.bounds_min + chunk.bounds_max) * 0.5f;
      // The box is transformed as centre and half size. Transforming only the two corners could
      // leave them swapped or too close together after a rotation.
      const engine::Vec3 half = abs_box(a, (chunk.bounds_max - chunk.bounds_min) * 0.5f);
      const engine::Vec3 world_centre = a.transform_point(centre);
      const WaterChunkReport report{chunk.triangles, world_centre - half, world_centre + half,
                                    a.transform_point(chunk.sample), selected[i]};
      if (chunk.basin) {
        stats.basin_chunks.push_back(report);
      } else {
        stats.river_chunks.push_back(report);
        // The first report seeds the bounds, so the merged box does not wrongly include the
        // origin.
        if (!stats.river_world_bounds)
          stats.river_world_bounds = std::pair{report.bounds_min_world, report.bounds_max_world};
        stats.river_world_bounds->first = engine::Vec3::min(stats.river_world_bounds->first, report.bounds_min_world);
        stats.river_world_bounds->second = engine::Vec3::max(stats.river_world_bounds->second, report.bounds_max_world);
      }
    }
    // One material per surface, written every frame whether its chunks show or not.
    if (const auto* handle = world.get<engine::MeshMaterial3d<WaterMaterial>>(e)) {
      const engine::AssetId<WaterMaterial> id = handle->handle.id();
      // Chunks of one surface share a material, so only the first writes it. The `continue` skips
      // the rest of the loop body, so anything that must run for every chunk belongs above this
      // block.
      if (std::find(written.begin(), written.end(), id) != written.end()) continue;
      written.push_back(id);
      if (WaterMaterial* m = materials.get_mut(handle->handle)) {
        const float basin = chunk.basin ? 1.0f : 0.0f;
        // With waves off, amplitude 0 flattens the surface and stops the ripples, and time 0 stops
        // the foam's drift. The basin flag stays, because it also scales the foam.
        m->extension.uniform.clock =
            settings.waves ? std::array<float, 4>{now.clock_seconds, now.previous_clock_seconds, chunk.amplitude, basin}
                           : std::array<float, 4>{0, 0, 0, basin};
        m->extension.uniform.shallow[3] = settings.foam ? 1.0f : 0.0f;
      }
    }
  }

  stats.enabled = active;
  stats.animation_enabled = active && settings.waves;
  stats.foam_enabled = active && settings.foam;
  if (settings.waves) {
    stats.clock_seconds = now.clock_seconds;
    stats.previous_clock_seconds = now.previous_clock_seconds;
  }
  if (!world.get_resource<WaterSceneStats>()) world.insert_resource(WaterSceneStats{});
  WaterSceneStats& kept = world.resource_mut<WaterSceneStats>();
  // The ray tracing counts belong to sync_water_proxies, which runs later in the frame. Carrying
  // them over keeps the replacement below from clearing them, and so the log line shows the counts
  // of its last run.
  stats.rt_proxy_instances = kept.rt_proxy_instances;
  stats.rt_proxy_triangles = kept.rt_proxy_triangles;
  // `stats` is moved from here on, so the log below reads `kept`.
  kept = std::move(stats);

  if (!world.get_resource<BudgetLog>()) world.insert_resource(BudgetLog{});
  BudgetLog& budget = world.resource_mut<BudgetLog>();
  const double elapsed = time ? time->elapsed_secs_f64() : 0.0;
  // At most one line every two seconds; as `last` starts at 0, the first comes once two seconds
  // have elapsed.
  if (elapsed - budget.last >= 2.0) {
    budget.last = elapsed;
    module_logger(kModule)->info(
        "water-budget surfaces={} visible_chunks={} triangles={} rt_proxies={} rt_triangles={} max_wave_tiles={} "
        "waves={} foam={} secondary=static_below_trough",
        kept.surfaces, kept.visible_chunks, kept.visible_triangles, kept.rt_proxy_instances, kept.rt_proxy_triangles,
        kept.max_wave_height_tiles, settings.waves, settings.foam);
  }
}

// Adds or removes the ray tracing component so that exactly the visible proxies have it while
// tracing is enabled and supported. The river and basin budgets do not apply here: a proxy follows
// its surface's visibility, so reflections can show water whose primary chunk is not drawn.
void sync_water_proxies(ecs::World& world) {
  const auto* config = world.get_resource<raytrace::RtConfig>();
  const auto* support = world.get_resource<raytrace::RtSupport>();
  const bool traced = config && config->enabled && support && support->supported;
  if (!world.get_resource<WaterSceneStats>()) world.insert_resource(WaterSceneStats{});
  WaterSceneStats& stats = world.resource_mut<WaterSceneStats>();
  stats.rt_proxy_instances = stats.rt_proxy_triangles = 0;
  struct Change {
    ecs::Entity entity;
    std::optional<engine::Handle<engine::Mesh>> insert;  // none: remove
  };
  // Changes are collected and applied after the walk, because adding or removing a component
  // during it could disturb the query.
  std::vector<Change> changes;
  engine::render::detail::for_each<ecs::Entity, const WaterProxy&, const engine::InheritedVisibility&>(
      world, [&](auto item) {
        auto [e, proxy, visibility] = item;
        // Existing members are left alone, so an unchanged frame counts proxies but inserts and
        // removes nothing.
        const bool member = world.get<raytrace::RaytracingMesh3d>(e) != nullptr;
        if (traced && visibility.visible) {
          ++stats.rt_proxy_instances;
          stats.rt_proxy_triangles += proxy.triangles;
          if (!member) changes.push_back({e, proxy.mesh});
        } else if (member) {
          changes.push_back({e, std::nullopt});
        }
      });
  for (Change& c : changes) {
    if (c.insert)
      world.insert(c.entity, raytrace::RaytracingMesh3d{std::move(*c.insert)});
    else
      world.remove<raytrace::RaytracingMesh3d>(c.entity);
  }
}

void WaterPlugin::build(engine::App& app) {
  // Registered first, so the sources are in place before the plugin for the material that names
  // them.
  register_water_shaders();
  // Without the standard material's plugin only the asset store is created, which is what the
  // build and update systems need to run without rendering.
  if (app.is_plugin_added(engine::MaterialPlugin<engine::StandardMaterial>::kName))
    app.add_plugins(engine::MaterialPlugin<WaterMaterial>{});
  else
    engine::init_asset<WaterMaterial>(app);
  if (!app.world().get_resource<engine::Assets<engine::StandardMaterial>>())
    engine::init_asset<engine::StandardMaterial>(app);
  if (!app.world().get_resource<engine::Assets<engine::Mesh>>()) engine::init_asset<engine::Mesh>(app);
  // Settings inserted before this plugin win over the environment variables.
  if (!app.world().get_resource<WaterSettings>()) app.insert_resource(water_settings_from_environment());
  app.init_resource<WaterClock>();
  app.init_resource<WaterSceneStats>();
  // Chained so that chunks built in a frame are also selected and given their time in that frame.
  app.add_systems(engine::Update,
                  ecs::chain(ecs::system(&build_water_surfaces, "skarvendel_host::app::water::build_water_surfaces"),
                             ecs::system(&update_water, "skarvendel_host::app::water::update_water"))
                      .in_set<WaterSystems>());
  // Waiting for the camera rig lets the chunk selection use this frame's focus.
  app.configure_sets(engine::Update,
                     ecs::set<WaterSystems>().after(&camera::update_camera_rig).after<raytrace::RtSystems>());
  // The proxies read InheritedVisibility, so running before propagation would act on the previous
  // frame's state.
  app.add_systems(engine::PostUpdate,
                  ecs::system(&sync_water_proxies, "skarvendel_host::app::water::sync_water_proxies")
                      .after<engine::TransformPropagate>()
                      .after<engine::VisibilityPropagate>());
}

}  // namespace skarvendel_host::app::water
