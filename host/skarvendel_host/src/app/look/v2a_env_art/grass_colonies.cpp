/*
 * Shows the nearest grass sites through a fixed pool of entities that is spawned once and then
 * rewritten in place. The main system ranks the sites around the focus, and the rank of a site is
 * the index of the slot that displays it. Handles, the last focus and the last tick live in
 * GrassAssets and decide whether a run can skip the selection. A second system, ordered after the
 * first, reads the resulting visibility and proxy meshes and brings the ray-traced scene into line
 * with them.
 */
#include "app/look/v2a_env_art/grass_colonies.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/frame/float_order.hpp"
#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/rt_config.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "engine/render/world_query.hpp"
#include "nerith_rt/static_meshes.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr float kRange2 = kGrassRange * kGrassRange;  // 484: a site at exactly 22 units is out
constexpr float kRefocus2 = 0.16f;                    // the focus may move 0.4 units without a new selection
constexpr float kShadowRange2 = 64.0f;

float distance2(float x, float z, std::array<float, 2> p) {
  const float dx = x - p[0], dz = z - p[1];
  return dx * dx + dz * dz;
}

// Squared radius within which an entity of the kind stands on a site; 0: it never does.
float block_radius2(std::uint8_t kind) {
  if (kind <= 2) return 0.5625f;  // player, monster, towner: 0.75 units
  if (kind == 4) return 0.81f;    // item: 0.9 units
  // Zero drops the kind from the blocker list, so it costs nothing in the per-site test.
  return 0.0f;
}

// A site index with its squared distance to the focus. The position of a Pick in the sorted list
// is its slot number.
struct Pick {
  std::size_t site;
  float d2;
};

std::vector<Pick> select_sites(const std::vector<GrassSite>& sites, std::array<float, 2> focus,
                               const std::vector<::HostEntity>& entities) {
  // Filtered once, ahead of the site loop; the pointers refer to the caller's entities and are not
  // kept past this call.
  std::vector<const ::HostEntity*> blockers;
  for (const ::HostEntity& e : entities)
    if (block_radius2(e.kind) > 0) blockers.push_back(&e);
  std::vector<Pick> picks;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const GrassSite& s = sites[i];
    const float d2 = distance2(s.x, s.z, focus);
    // The site's own distance is tested before the blockers, which spares distant sites the inner
    // loop; a NaN distance is rejected as well.
    if (!(d2 < kRange2)) continue;
    const bool blocked = std::any_of(blockers.begin(), blockers.end(), [&](const ::HostEntity* e) {
      return distance2(s.x, s.z, {e->x, e->z}) < block_radius2(e->kind);
    });
    if (!blocked) picks.push_back({i, d2});
  }
  // The stable sort keeps equally distant sites in site order, so the same input fills the same
  // slots.
  std::stable_sort(picks.begin(), picks.end(),
                   [](const Pick& a, const Pick& b) { return total_order_key(a.d2) < total_order_key(b.d2); });
  // Cutting after the sort drops the farthest sites.
  if (picks.size() > kGrassColonyPool) picks.resize(kGrassColonyPool);
  return picks;
}

// Which selected colonies cast shadows: the 128 nearest to the focus or the camera anchor within 8 units.
std::vector<bool> shadow_set(const std::vector<GrassSite>& sites, const std::vector<Pick>& picks,
                             std::array<float, 2> anchor) {
  // Sized to the whole pool rather than to the picks, so that it can be indexed by slot number.
  std::vector<bool> casts(kGrassColonyPool, false);
  std::vector<std::pair<float, std::size_t>> candidates;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const GrassSite& s = sites[picks[i].site];
    // Nearness to either point is enough: a site 15 units from the focus but 3 from the anchor
    // gets 9 and qualifies.
    const float m = std::min(picks[i].d2, distance2(s.x, s.z, anchor));
    if (m <= kShadowRange2) candidates.emplace_back(m, i);
  }
  // The pick index settles ties, which makes the order unique although std::sort is not stable.
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    const auto ka = total_order_key(a.first), kb = total_order_key(b.first);
    return ka != kb ? ka < kb : a.second < b.second;
  });
  for (std::size_t k = 0; k < candidates.size() && k < kGrassShadowCasters; ++k) casts[candidates[k].second] = true;
  return casts;
}

engine::Transform site_transform(const GrassSite& s, float d2) {
  // Over the last unit of range the height shrinks towards zero, so a colony grows in instead of
  // popping up. At 21.5 units g is 0.5; at 21 or nearer it is 1. Width and depth keep their scale.
  const float g = std::min(1.0f, std::max(0.0f, kGrassRange - std::sqrt(d2)));
  return {{s.x, s.y, s.z}, engine::Quat::from_rotation_y(s.yaw), {s.scale, s.scale * g, s.scale}};
}

std::uint64_t triangle_count(const engine::Mesh& m) {
  const engine::Indices* indices = m.indices();
  // An unindexed mesh is counted by its vertices; the division by three assumes a triangle list.
  return (indices ? indices->len() : m.count_vertices()) / 3;
}

void build_assets(GrassAssets& a, engine::Assets<engine::Mesh>& meshes, engine::Assets<GrassMaterial>& grass_materials,
                  engine::Assets<engine::StandardMaterial>& materials) {
  for (std::uint64_t v = 0; v < kGrassVariants; ++v) {
    engine::Mesh full = build_grass_tuft_mesh(v, false);
    // Counted before the next line moves the mesh away.
    a.tuft_triangles[v] = triangle_count(full);
    a.tufts[v] = meshes.add(std::move(full));
    // The sparse tuft serves the ray-traced scene in the form the scene's structures take (position,
    // normal, first UVs and tangent, 32-bit indices).
    engine::Mesh sparse = build_grass_tuft_mesh(v, true);
    a.silhouette_triangles[v] = triangle_count(sparse);
    // If the conversion yields no mesh, the sparse tuft itself is stored, so the handle is set
    // either way.
    a.silhouettes[v] = meshes.add(nerith_rt::build_rt_mesh(sparse, nullptr, 0.5f).value_or(std::move(sparse)));
  }
  a.silhouette_material = materials.add(grass_silhouette_material());
  a.grass_material = grass_materials.add(GrassMaterial{grass_colony_base(), {}});
}

}  // namespace

// Runs in stages: hide the pool when grass is off, build the assets on first use, advance the
// wind, skip if nothing relevant changed, select the sites, then update the pool or spawn it. The
// component writes compare first and call get_mut only on a difference, which leaves settled
// colonies untouched.
void sync_grass_colonies(
    ecs::Commands commands, ecs::Res<GrassField> field, ecs::ResMut<GrassAssets> assets,
    ecs::OptRes<v2a_env::V2aEnvState> env, ecs::OptRes<GrassSettings> settings, ecs::OptRes<GrassHold> hold,
    ecs::OptRes<SceneState> scene, ecs::OptRes<camera::CameraRig> rig,
    ecs::Query<ecs::Entity, ecs::With<level::LevelMesh>> levels,
    ecs::Query<ecs::Entity, const GrassSlot&, ecs::Mut<engine::Mesh3d>, ecs::Mut<engine::Transform>,
               ecs::Mut<engine::Visibility>, ecs::Has<engine::NotShadowCaster>>
        slots,
    ecs::Query<ecs::Mut<GrassRtProxy>> proxies, ecs::ResMut<GrassSceneStats> stats,
    ecs::OptRes<look::LookSettings> look, ecs::ResMut<engine::Assets<engine::Mesh>> meshes,
    ecs::ResMut<engine::Assets<GrassMaterial>> grass_materials,
    ecs::ResMut<engine::Assets<engine::StandardMaterial>> materials) {
  const GrassSettings& switches = settings ? *settings : grass_settings();
  const std::vector<GrassSite>& sites = field->sites;
  const bool active = env && env->enabled && switches.grass && !(hold && hold->value != 0) && scene &&
                      scene->in_game == 1 && scene->level_type == 0 && !sites.empty();
  // The fields not named here start at zero, so an inactive run reports the site count and nothing
  // else.
  GrassSceneStats next{.sites = sites.size()};
  if (!active) {
    stats.set_if_neq(next);
    for (auto [e, slot, mesh, transform, visibility, no_shadow] : slots)
      if (visibility.get() != engine::Visibility::Hidden) visibility.get_mut() = engine::Visibility::Hidden;
    // Forces a fresh selection when the grass comes back, even if neither the tick nor the focus
    // has moved by then.
    if (assets->focus_valid) assets.get_mut().focus_valid = 0;
    return;
  }
  // The first handle stands for the whole set, because build_assets fills everything in one call.
  // The unchecked dereferences further down rely on this.
  if (!assets->tufts[0])
    build_assets(assets.get_mut(), meshes.get_mut(), grass_materials.get_mut(), materials.get_mut());
  GrassAssets& a = assets.get_mut();

  const std::array<float, 2> anchor{scene->anchor.x, scene->anchor.z};
  const std::array<float, 2> focus = rig ? std::array<float, 2>{rig->focus.x, rig->focus.z} : anchor;
  const bool rt = look && look->rt_active;

  // The wind follows the game tick; it is written only when a lane changes.
  if (a.grass_material)
    if (const GrassMaterial* m = grass_materials->get(*a.grass_material)) {
      // Placed ahead of the early return, so the wind is still brought up to date on runs that
      // keep the old selection.
      const auto wind = next_grass_wind(m->extension.wind, scene->tick, rt);
      if (wind != m->extension.wind) grass_materials.get_mut().get_mut(*a.grass_material)->extension.wind = wind;
    }

  // Must be read before last_tick is overwritten, or the comparison would always hold.
  const bool same_tick = scene->tick == a.last_tick;
  a.last_tick = scene->tick;
  // The distance is measured from the focus of the last selection, not of the last run, so slow
  // drift adds up: at 0.15 units per run the third run reaches 0.45 and selects again. An empty
  // pool also prevents the skip, so spawning is retried until a level mesh is there.
  if (same_tick && !field.is_changed() && !(look && look.res().is_changed()) && a.focus_valid &&
      distance2(focus[0], focus[1], a.focus) <= kRefocus2 && !slots.is_empty())
    return;
  a.focus = focus;
  a.focus_valid = 1;

  const std::vector<Pick> picks = select_sites(sites, focus, scene->entities);
  const std::vector<bool> casts =
      switches.shadows && !rt ? shadow_set(sites, picks, anchor) : std::vector<bool>(kGrassColonyPool, false);
  next.clumps = picks.size();
  for (const Pick& p : picks) {
    // Clamped because the variant indexes arrays of kGrassVariants entries.
    const std::uint64_t v = std::min<std::uint64_t>(sites[p.site].variant, kGrassVariants - 1);
    next.triangles += a.tuft_triangles[v];
    if (rt) next.rt_triangles += a.silhouette_triangles[v];
  }
  next.shadow_clumps = static_cast<std::uint64_t>(std::count(casts.begin(), casts.end(), true));
  if (rt) next.rt_clumps = picks.size();
  stats.set_if_neq(next);

  // Valid for i below picks.size() only; the callers check that first.
  const auto variant_of = [&](std::size_t i) {
    return std::min<std::uint64_t>(sites[picks[i].site].variant, kGrassVariants - 1);
  };
  if (!slots.is_empty()) {
    for (auto [e, slot, mesh, transform, visibility, no_shadow] : slots) {
      const std::size_t i = slot.index;
      // The bound on i comes first; slots past the selection never cast.
      const bool cast = i < picks.size() && casts[i];
      if (cast && no_shadow) commands.entity(e).remove<engine::NotShadowCaster>();
      if (!cast && !no_shadow) commands.entity(e).insert(engine::NotShadowCaster{});
      // Surplus slots are hidden and keep their old mesh and transform until a larger selection
      // needs them.
      if (i >= picks.size()) {
        if (visibility.get() != engine::Visibility::Hidden) visibility.get_mut() = engine::Visibility::Hidden;
        continue;
      }
      const GrassSite& s = sites[picks[i].site];
      const engine::Transform t = site_transform(s, picks[i].d2);
      if (transform.get() != t) transform.get_mut() = t;
      const std::uint64_t v = variant_of(i);
      if (mesh.get().handle != *a.tufts[v]) mesh.get_mut().handle = *a.tufts[v];
      // Keeps the silhouette on the same variant as its colony; a slot whose silhouette no longer
      // matches the query is passed over.
      if (auto proxy = proxies.get(slot.silhouette)) {
        if (proxy->get().mesh != *a.silhouettes[v]) proxy->get_mut().mesh = *a.silhouettes[v];
      }
      if (visibility.get() != engine::Visibility::Inherited) visibility.get_mut() = engine::Visibility::Inherited;
    }
    return;
  }

  const auto level = levels.single();
  if (!level) return;  // no level mesh yet, or an ambiguous one: the next run tries again
  const ecs::Entity parent = *level;
  // Spawns the full pool even for a short selection, since later runs only rewrite existing slots.
  // With 200 picks, slots 200 to 639 start hidden, with placeholder variants and an identity
  // transform.
  for (std::size_t i = 0; i < kGrassColonyPool; ++i) {
    const bool selected = i < picks.size();
    const std::uint64_t v = selected ? variant_of(i) : i % kGrassVariants;
    const engine::Transform t = selected ? site_transform(sites[picks[i].site], picks[i].d2) : engine::Transform{};
    const ecs::Entity colony = commands
                                   .spawn(ecs::Name("V2A dry verge colony"), engine::Mesh3d{*a.tufts[v]},
                                          engine::MeshMaterial3d<GrassMaterial>{*a.grass_material}, t,
                                          selected ? engine::Visibility::Inherited : engine::Visibility::Hidden,
                                          raytrace::NoRaytracing{}, ecs::ChildOf{parent})
                                   .id();
    // An identity transform under the colony lets the silhouette follow its position, yaw, scale
    // and edge fade without updates of its own.
    const ecs::Entity silhouette =
        commands
            .spawn(ecs::Name("V2A verge sparse RT silhouette"), GrassRtProxy{*a.silhouettes[v]},
                   engine::MeshMaterial3d<engine::StandardMaterial>{*a.silhouette_material}, engine::Transform{},
                   engine::Visibility::Inherited, ecs::ChildOf{colony})
            .id();
    // Added in a second step because the slot stores the silhouette's id, and the silhouette needs
    // the colony's id as its parent.
    commands.entity(colony).insert(GrassSlot{silhouette, i});
    if (!(selected && casts[i])) commands.entity(colony).insert(engine::NotShadowCaster{});
  }
}

void sync_grass_rt_proxies(ecs::World& world) {
  const bool traced =
      raytrace::ray_tracing_active(world.get_resource<raytrace::RtConfig>(), world.get_resource<raytrace::RtSupport>());
  // Changes are collected during the queries and applied afterwards, so that components are not
  // added or removed while the world is being iterated.
  std::vector<raytrace::RtMeshChange> changes;
  engine::render::detail::for_each<ecs::Entity, const GrassRtProxy&, const ecs::ChildOf&>(world, [&](auto item) {
    auto& [e, proxy, link] = item;
    const raytrace::RaytracingMesh3d* current = world.get<raytrace::RaytracingMesh3d>(e);
    const engine::Visibility* parent =
        world.is_alive(link.parent) ? world.get<engine::Visibility>(link.parent) : nullptr;
    if (traced && parent && *parent != engine::Visibility::Hidden) {
      // Entities that already carry the right mesh are left out of the list.
      if (!current || current->handle != proxy.mesh) changes.push_back({e, proxy.mesh});
    } else if (current) {
      changes.push_back({e, std::nullopt});
    }
  });
  // A silhouette without a parent link has no colony to follow: it leaves the ray-traced scene.
  engine::render::detail::for_each<ecs::Entity, ecs::With<GrassRtProxy>, ecs::With<raytrace::RaytracingMesh3d>,
                                   ecs::Without<ecs::ChildOf>>(world, [&](auto item) {
    // The two queries exclude each other through ChildOf, so an entity gets at most one change per
    // run.
    changes.push_back({item, std::nullopt});
  });
  raytrace::apply_rt_mesh_changes(world, changes);
}

void GrassPlugin::build(engine::App& app) {
  register_grass_shaders();
  app.add_plugins(engine::MaterialPlugin<GrassMaterial>{});
  app.init_resource<GrassField>();
  app.init_resource<GrassAssets>();
  app.init_resource<GrassSceneStats>();
  // Settings inserted before the plugin is built take precedence over the process's switches.
  if (!app.world().get_resource<GrassSettings>()) app.insert_resource(grass_settings());
  // Running after the camera rig makes the selection use this update's focus rather than the
  // previous one.
  app.add_systems(engine::Update,
                  ecs::system(&sync_grass_colonies, "skarvendel_host::app::v2a_env_art::sync_grass_colonies")
                      .after(EnvSet::Apply)
                      .after(&camera::update_camera_rig));
  // Has to follow the colony system, whose visibility and proxy meshes it reads; otherwise the
  // ray-traced grass would trail by one update.
  app.add_systems(engine::Update,
                  ecs::system(&sync_grass_rt_proxies, "skarvendel_host::app::v2a_env_art::sync_grass_rt_proxies")
                      .after(EnvSet::Apply)
                      .after(&sync_grass_colonies));
}

}  // namespace skarvendel_host::app::v2a_env_art
