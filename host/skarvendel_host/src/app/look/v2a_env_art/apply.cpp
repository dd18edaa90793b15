/*
 * Swaps the look of the current classic level for converted art and keeps that swap in step with
 * the capture, the settings and the pack placements. apply_env drives it: it decides whether
 * anything changed, reuses the last result if its inputs are equal, and otherwise tears the old
 * nodes down and builds new ones. On a tile-based level the classic mesh is cut down to the
 * triangles the analysis keeps, and ground, stairs, decals, walls, water and models are spawned
 * beside it under one environment root. EnvApplication holds the shared memory between calls: the
 * classic handles to restore, the converted ones, and the inputs they were built from. Teardown
 * must run before building, because it removes every entity tagged V2aEnvEntity.
 */
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/water/surface.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <span>

#include "app/world/level/level.hpp"
#include "app/frame/load_timing.hpp"
#include "app/frame/pause_menu_shown.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/captured_level.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/grass.hpp"
#include "app/look/v2a_env_art/load_timing_services.hpp"
#include "app/look/v2a_env_art/ground.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/models.hpp"
#include "app/look/v2a_env_art/pack_placement_services.hpp"
#include "app/look/v2a_env_art/prefetch.hpp"
#include "app/look/v2a_env_art/terrain.hpp"
#include "app/look/v2a_env_art/terrain_rt_proxy.hpp"
#include "app/look/v2a_env_art/texture_prefetch_services.hpp"
#include "app/look/v2a_env_art/textures.hpp"
#include "app/look/v2a_env_art/town_places.hpp"
#include "app/look/v2a_env_art/water_services.hpp"
#include "app/world/world_extras/world_extras.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"
#include "nerith_rt/static_meshes.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env_art";
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The handles are whatever the entity wears at the time of the lookup. After an application these
// are the converted ones, so they count as classic only when the entity has not been converted
// yet.
struct LevelEntity {
  ecs::Entity entity;
  engine::Handle<engine::Mesh> mesh;
  engine::Handle<engine::StandardMaterial> material;
};

// The first entity whose revision matches wins and later matches are ignored. With no match
// apply_env returns before it clears any flag, so a fresh capture waits until its level mesh
// exists.
std::optional<LevelEntity> level_entity(ecs::World& world, std::uint32_t revision) {
  std::optional<LevelEntity> found;
  engine::render::detail::for_each<ecs::Entity, const level::LevelMesh&, const engine::Mesh3d&,
                                   const engine::MeshMaterial3d<engine::StandardMaterial>&>(world, [&](auto item) {
    auto& [e, lm, mesh, material] = item;
    if (!found && lm.revision == revision) found = LevelEntity{e, mesh.handle, material.handle};
  });
  return found;
}

// Mesh and material are set in one call because they belong together: the converted mesh with its
// material, or the classic pair when the level is restored.
void put_on(ecs::World& world, ecs::Entity e, const engine::Handle<engine::Mesh>& mesh,
            const engine::Handle<engine::StandardMaterial>& material) {
  world.insert(e, engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{material});
}

// The environment root, spawned under the world root when there is none; none with two or more.
std::optional<ecs::Entity> env_root(ecs::World& world) {
  std::vector<ecs::Entity> roots;
  // The root carries V2aEnvRoot but not V2aEnvEntity, so the teardown in apply_env leaves it alone
  // and the next application finds it here again.
  engine::render::detail::for_each<ecs::Entity, ecs::With<V2aEnvRoot>>(world,
                                                                       [&](ecs::Entity e) { roots.push_back(e); });
  if (roots.size() == 1) return roots[0];
  if (!roots.empty()) return std::nullopt;
  std::optional<ecs::Entity> world_root;
  engine::render::detail::for_each<ecs::Entity, ecs::With<WorldRoot>>(world, [&](ecs::Entity e) {
    if (!world_root) world_root = e;
  });
  // Without a world root there is nothing to hang the environment on. apply_env then stops before
  // its teardown, with the fresh and dirty flags untouched.
  if (!world_root) return std::nullopt;
  const ecs::Entity root =
      world.spawn(V2aEnvRoot{}, engine::Transform{}, engine::Visibility::Inherited, engine::Name("V2A environment"));
  world.insert(root, engine::ChildOf{*world_root});
  return root;
}

// A missing resource and an empty placement list give the same result, so the two compare as equal
// in the reuse test.
std::vector<CellPoint> placement_inputs(const ecs::World& world) {
  const auto* extras = world.get_resource<PackPlacements>();
  return extras ? world_extras::placement_ground_points(extras->placements) : std::vector<CellPoint>{};
}

// Handles both mesh forms: 36 indices make 12 triangles, and without indices 36 vertices make 12.
// A remainder below three is dropped.
std::size_t triangles_of(const engine::Mesh& m) {
  return m.indices() ? m.indices()->len() / 3 : m.count_vertices() / 3;
}

// Spawns a converted node under the environment root.
template <class M>
ecs::Entity spawn_node(ecs::World& world, ecs::Entity root, engine::Mesh mesh, engine::Handle<M> material,
                       std::string name, float lift = 0.0f) {
  auto mesh_handle = world.resource_mut<engine::Assets<engine::Mesh>>().add(std::move(mesh));
  engine::Transform t;
  t.translation.y = lift;
  // The V2aEnvEntity tag is what lets the next application find and despawn this node; a node
  // spawned without it would pile up with each rebuild.
  const ecs::Entity e =
      world.spawn(V2aEnvEntity{}, engine::Mesh3d{mesh_handle}, engine::MeshMaterial3d<M>{std::move(material)},
                  std::move(t), engine::Visibility::Inherited, engine::Name(std::move(name)));
  world.insert(e, engine::ChildOf{root});
  return e;
}

// Ground layers after the first are lifted a little each, so that they draw over the layers beneath.
constexpr float kLayerLift = 0.002f;

// The first layer from position `skip` on whose material the contract defines; none when there is none.
const v2a_env::GroundLayer* find_known_ground_layer(std::span<const v2a_env::GroundLayer> layers, std::size_t skip,
                                                    const std::map<std::string, v2a_env::EnvMaterial>& materials) {
  // The result points into the caller's list, so it must not outlive that list or a change to it.
  for (std::size_t k = skip; k < layers.size(); ++k)
    if (materials.contains(layers[k].material)) return &layers[k];
  return nullptr;
}

// A material's texture repeat in world units: its `repeat_m` (4 when the contract does not define it) times
// the contract's scale, at least 0.05.
float material_repeat(const v2a_env::EnvFile& contract, const std::string& name) {
  // The lower bound applies after scaling: an undefined material with a scale of 0.01 gives 4 *
  // 0.01 = 0.04, which is raised to 0.05.
  const auto it = contract.materials.find(name);
  return std::max((it == contract.materials.end() ? 4.0f : it->second.repeat_m) * contract.scale, 0.05f);
}

// The repeat of the first ground layer's material; the list is not empty.
float first_material_repeat(const v2a_env::EnvFile& contract, std::span<const v2a_env::GroundLayer> layers) {
  return material_repeat(contract, layers.front().material);
}

}  // namespace

// The names also serve as keys into the contract's level table, so renaming one here cuts that
// level type off from its entry. Types from 7 up give "?".
std::string_view level_type_name(std::uint8_t type) {
  static constexpr std::array<std::string_view, 7> kNames = {"town", "cathedral", "catacombs", "caves",
                                                             "hell", "nest",      "crypt"};
  return type < kNames.size() ? kNames[type] : "?";
}

// Runs in three stages: decide whether there is work, try to reuse the last application, then tear
// down and rebuild. Early returns before the teardown leave the scene as it is; those after it
// leave the classic level showing, because its own mesh and material have been put back by then.
void apply_env(ecs::World& world) {
  // Leaving here keeps the fresh and dirty flags set, so changes made while the menu is up are
  // picked up once it closes.
  if (const auto* pause = world.get_resource<pause_menu::PauseMenuShown>(); pause && pause->active) return;
  // Read without marking a change; marked below once this frame re-applies or reuses.
  auto* captured = world.get_resource<v2a_env::CapturedLevel>();
  auto* state = world.get_resource<v2a_env::V2aEnvState>();
  auto* app = world.get_resource<EnvApplication>();
  if (!captured || !state || !app) return;
  const std::optional<LevelEntity> level = level_entity(world, captured->revision);
  if (!level) return;

  // Decision.
  bool need = !app->applied || app->applied->entity != level->entity;
  // Kept apart from `need`, which a new entity, a missing application, new placements or a dirty
  // state can set. Either one is enough to go on.
  const bool priority_change = app->applied && app->applied->priority != state->priority;
  const auto* extras = world.get_resource<PackPlacements>();
  const std::uint32_t placement_revision = extras ? extras->revision : 0;
  // Placements matter only under the Pack priority. A revision that moves under another priority
  // is still recorded below, and a later switch to Pack is caught by the priority test instead.
  if (state->priority == v2a_env::Priority::Pack && placement_revision != app->placement_revision) need = true;
  app->placement_revision = placement_revision;
  // A fresh capture always goes on. It may still end in the reuse branch, which compares what was
  // captured and not just the flag.
  if (!captured->fresh) {
    need = need || state->dirty;
    if (!need && !priority_change) return;
  }
  // Called only for the change mark; the writes below go through the pointers fetched earlier. The
  // calls have to stay after the early return, or idle frames would mark all three resources as
  // changed.
  world.get_resource_mut<v2a_env::CapturedLevel>();
  world.get_resource_mut<v2a_env::V2aEnvState>();
  world.get_resource_mut<EnvApplication>();
  const std::vector<CellPoint> inputs = placement_inputs(world);
  // Left empty outside the Pack priority, so that moved placements do not defeat the reuse test
  // when they do not count.
  const std::vector<CellPoint> kept_inputs =
      state->priority == v2a_env::Priority::Pack ? inputs : std::vector<CellPoint>{};
  auto log = module_logger(kModule);
  // The built-in contract shows only with HD graphics on. For a contract that is not built in,
  // `enabled` alone decides.
  const bool shown = state->enabled && !(state->builtin && !state->hd_graphics);

  // Reuse: the same capture under the same priority and placements.
  if (shown && !state->dirty && app->applied) {
    AppliedLevel& a = *app->applied;
    // The revision is deliberately absent from this test: a capture with a new revision but the
    // same generation, level, priority and placements is reused. Placements are compared by value,
    // so a new placement revision with equal points also passes.
    if (a.generation == captured->generation && a.level_type == captured->level_type &&
        a.level_number == captured->level_number && a.priority == state->priority && a.placements == kept_inputs) {
      // The same level can come back on a new entity, which wears its own classic handles. These
      // are saved for a later restore before the converted pair covers them. On the same entity
      // the converted pair is already in place.
      if (a.entity != level->entity) {
        a.entity = level->entity;
        a.classic_mesh = level->mesh;
        a.classic_material = level->material;
        put_on(world, level->entity, a.applied_mesh, a.applied_material);
      }
      // With this cleared and the entity matched, the next call finds nothing to do and returns at
      // the decision stage.
      captured->fresh = false;
      ++app->reuses;
      log->info("V2A environment reused {} r{}: exact captured geometry/atlas and placement inputs unchanged",
                level_type_name(captured->level_type), captured->revision);
      return;
    }
  }
  const std::optional<ecs::Entity> root = env_root(world);
  if (!root) return;

  // Application.
  const std::optional<loading::LoadTimer> timer = begin_load_timer("apply_env");
  // Every exit from here on goes through this, so a load timer that was started is also finished
  // on the early returns.
  auto finish = [&] {
    if (timer) loading::finish_load_timer(*timer);
  };
  loading::LoadClock::time_point phase = loading::LoadClock::now();
  app->ground_triangles = 0;
  captured->fresh = false;
  state->dirty = false;
  std::vector<ecs::Entity> previous;
  // Entities are gathered first and despawned afterwards, since despawning inside the loop would
  // change the set being walked.
  engine::render::detail::for_each<ecs::Entity, ecs::With<V2aEnvEntity>>(world,
                                                                         [&](ecs::Entity e) { previous.push_back(e); });
  for (ecs::Entity e : previous) world.despawn(e);
  LevelEntity classic = *level;  // the entity with its own classic handles
  // An entity converted earlier currently wears the converted pair, so the lookup above returned
  // the wrong handles for `classic`. The true ones come from the saved application; without this
  // step the converted mesh would be taken for the classic one from then on.
  if (app->applied && app->applied->entity == level->entity) {
    classic.mesh = app->applied->classic_mesh;
    classic.material = app->applied->classic_material;
    put_on(world, level->entity, classic.mesh, classic.material);
  }
  // From here until a result is stored there is no applied level, so an early exit cannot leave a
  // record of art that has been torn down.
  app->applied.reset();
  state->structure_rects.clear();

  if (!shown || !state->contract) return finish();
  const v2a_env::EnvFile& contract = *state->contract;
  const auto entry_it = contract.levels.find(std::string(level_type_name(captured->level_type)));
  // The type is tested as well as the name, because types from 7 up share the name "?" and must
  // not match a contract entry with that key.
  if (captured->level_type >= 7 || entry_it == contract.levels.end()) return finish();
  const v2a_env::EnvLevel& listed = entry_it->second;
  // An empty list admits every level number of the type; otherwise the captured number has to be
  // listed.
  if (!listed.levels.empty() &&
      std::find(listed.levels.begin(), listed.levels.end(), captured->level_number) == listed.levels.end())
    return finish();
  const Clock::time_point clock = Clock::now();
  ++app->applications;

  // Mesh and material are each passed twice, once as the classic and once as the applied handle,
  // so the applied pair starts out equal to the classic one. The tile-based path relies on this:
  // it replaces only the mesh and keeps the classic material.
  AppliedLevel applied{level->entity,    classic.mesh,         classic.mesh,         classic.material,
                       classic.material, captured->generation, captured->level_type, captured->level_number,
                       state->priority,  kept_inputs};
  auto& images = world.resource_mut<engine::Assets<engine::Image>>();
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  auto& blends = world.resource_mut<engine::Assets<TerrainMaterial>>();
  EnvMaterialContext mctx{contract, state->selected_dir, world.resource_mut<EnvTextures>(), images, materials};
  // Returns a copy, so a blend built from it does not follow later edits of the source material.
  // Edits such as the measured tint must therefore come first. A handle without an asset gives a
  // default material.
  auto standard_of = [&](const engine::Handle<engine::StandardMaterial>& h) {
    const engine::StandardMaterial* m = materials.get(h);
    return m ? *m : engine::StandardMaterial{};
  };

  // An open floor takes a path of its own: the base ground goes straight onto the level entity, at
  // most one further layer is blended over it, and the tile analysis is not run.
  if (captured->open_floor) {
    if (state->builtin || listed.ground.empty()) return finish();
    const std::string& base = listed.ground[0].material;
    const auto a = env_material(base, 0, mctx);
    if (!a) return finish();
    const float repeat_a = material_repeat(contract, base);
    applied.applied_mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(
        build_rolling_ground_mesh(*captured->open_floor, repeat_a));
    applied.applied_material = *a;
    put_on(world, level->entity, applied.applied_mesh, applied.applied_material);
    app->ground_triangles = 2;
    // The search starts at 1 because layer 0 is the base. A layer whose material the contract
    // lacks is passed over, so the blend may use layer 2 or later.
    const v2a_env::GroundLayer* b = find_known_ground_layer(listed.ground, 1, contract.materials);
    if (b)
      if (const auto material_b = env_material(b->material, 1, mctx)) {
        const float repeat_b = material_repeat(contract, b->material);
        TerrainMaterial blend =
            build_terrain_blend_material(standard_of(*material_b), standard_of(*a), repeat_a, std::nullopt, 0.0f);
        const auto offset = rolling_patch_offset(captured->open_floor_value, captured->level_type);
        // Written after the blend is built, replacing what the builder left in this field. The two
        // middle values shift the pattern by an offset derived from the captured floor value and
        // level type.
        blend.extension.uniform.base_surface = {repeat_b, offset[0], offset[1], -1.0f};
        const auto handle = blends.add(std::move(blend));
        if (v2a_env::level_uses_material(contract, b->material)) mctx.textures.stone_blends.push_back(handle.id());
        const ecs::Entity e = spawn_node(world, *root, build_rolling_ground_mesh(*captured->open_floor, repeat_b),
                                         handle, "V2A rolling blended ground", kLayerLift);
        world.insert(e, engine::NotShadowCaster{});
        app->ground_triangles += 2;
      }
    // Stored only now, with both handles final, so that later calls can reuse the pair or restore
    // the classic one.
    app->applied = std::move(applied);
    log->info("V2A rolling floor r{} built in {:.2f} ms", captured->revision, ms_since(clock));
    return finish();
  }

  // The working entry: the town gains the cobble layer.
  v2a_env::EnvLevel entry = listed;
  // Works on the copied entry, as does the placement clearing below, so the contract itself stays
  // as loaded and the next application starts from the unchanged lists.
  if (captured->level_type == 0) ensure_cobble_layer(entry.ground, contract);
  if (captured->level_type == 0) {
    // The towners stand where the classic town has them; converted houses must not swallow them.
    clear_town_placements(entry.place, contract, contract.scale, town_towner_positions());
  } else {
    clear_prefetched_textures();
  }
  mark_load_phase(phase, "env_setup");

  LevelAnalysis analysis = analyze_level(*captured, entry, state->priority, inputs);
  // Refilled after the clear in the teardown; the exits in between leave the list empty, as no
  // structures stand then.
  state->structure_rects = analysis.hide_rects;
  // Without a base ground the stairs and decals have nothing to stand for them: they stay classic.
  const std::optional<engine::Handle<engine::StandardMaterial>> base_material =
      entry.ground.empty() ? std::nullopt : env_material(entry.ground[0].material, 0, mctx);
  std::vector<std::uint64_t> kept = analysis.kept_triangles;
  if (!base_material) {
    std::vector<std::uint64_t> back;
    // std::merge needs both inputs in ascending order and keeps that order. With stairs {2},
    // decals {3} and kept {0, 5} the first merge gives {2, 3} and the second {0, 2, 3, 5}.
    std::merge(analysis.stair_triangles.begin(), analysis.stair_triangles.end(), analysis.decal_triangles.begin(),
               analysis.decal_triangles.end(), std::back_inserter(back));
    std::vector<std::uint64_t> all;
    std::merge(kept.begin(), kept.end(), back.begin(), back.end(), std::back_inserter(all));
    kept = std::move(all);
  }
  std::vector<std::uint32_t> indices;
  indices.reserve(kept.size() * 3);
  // Triangle t owns the indices 3t to 3t + 2, so t = 4 copies entries 12, 13 and 14. They still
  // refer to the full captured vertex list.
  for (const std::uint64_t t : kept)
    indices.insert(indices.end(), captured->indices.begin() + std::ptrdiff_t(3 * t),
                   captured->indices.begin() + std::ptrdiff_t(3 * t + 3));
  applied.applied_mesh =
      world.resource_mut<engine::Assets<engine::Mesh>>().add(level::build_triangle_mesh(captured->vertices, indices));
  put_on(world, level->entity, applied.applied_mesh, applied.applied_material);
  // `applied` is moved from here and must not be read below. The level counts as converted from
  // this point on, even if later parts turn out empty.
  app->applied = std::move(applied);
  if (captured->level_type == 0) {
    const auto* scene = world.get_resource<SceneState>();
    // The sites are replaced as a whole. Without a scene state the scatter gets an empty entity
    // list.
    world.resource_mut<GrassField>().sites =
        scatter_grass_sites(analysis, entry.ground, contract,
                            scene ? std::span<const ::HostEntity>(scene->entities) : std::span<const ::HostEntity>{});
  }
  mark_load_phase(phase, "env_analyze");

  std::vector<std::optional<engine::Handle<engine::StandardMaterial>>> layer_materials(entry.ground.size());
  // The analysis stores a cell's layer in 8 bits, so 255 is the highest index a cell can name and
  // later layers could not own any.
  for (std::size_t k = 0; k < entry.ground.size() && k < 256; ++k) {
    const std::string& name = entry.ground[k].material;
    // The base handle fetched above is used again for layer 0. The number passed for the others
    // stops at 199, as 200 goes to the walls: layers 199 to 255 all pass 199.
    auto material =
        k == 0 ? base_material : env_material(name, static_cast<std::uint8_t>(std::min<std::size_t>(k, 199)), mctx);
    if (!material) continue;
    layer_materials[k] = material;
    const v2a_env::EnvMaterial& em = contract.materials.at(name);
    // The tint needs both a measured mean in the contract and a classic colour found for this
    // layer; otherwise the material keeps its colour. It is set before the blend below copies the
    // material, so that the copy carries it too.
    if (em.albedo_mean && k < analysis.layer_colours.size() && analysis.layer_colours[k].present)
      if (engine::StandardMaterial* m = materials.get_mut(*material)) {
        const LayerColour& lc = analysis.layer_colours[k];
        m->base_color = measured_ground_tint(em.tint, *em.albedo_mean, {lc.r, lc.g, lc.b});
      }
    const float repeat = material_repeat(contract, name);
    if (k == 0) {
      if (std::optional<engine::Mesh> mesh = build_ground_layer_mesh(analysis, 0, entry, repeat)) {
        // Counted before the mesh is moved into the node, here and for the blended layers.
        app->ground_triangles += triangles_of(*mesh);
        const ecs::Entity e = spawn_node(world, *root, std::move(*mesh), *material, fmt::format("V2A ground {}", name));
        world.insert(e, V2aGround{}, engine::NotShadowCaster{});
      }
      // Stairs wear the base ground's material and repeat, which is why they fall back to classic
      // triangles when that material is missing.
      if (auto stairs = build_stairs_mesh(*captured, analysis.stair_triangles, repeat, analysis.grid_offset))
        spawn_node(world, *root, std::move(*stairs), *material, "V2A stairs");
      if (auto decals = cut_floor_decals(*captured, analysis)) {
        engine::Image atlas;
        atlas.size = {captured->atlas_width, captured->atlas_height, 1};
        atlas.format = engine::TextureFormat::Rgba8UnormSrgb;
        atlas.data = std::move(decals->atlas);
        // Nearest sampling keeps neighbouring atlas pixels from bleeding into each other, and the
        // alpha mask below cuts at 0.5 instead of blending, so the decals need no sorting.
        engine::ImageSamplerDescriptor sampler = engine::ImageSamplerDescriptor::nearest();
        atlas.sampler = engine::ImageSampler{sampler};
        atlas.asset_usage = engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD};
        engine::StandardMaterial decal;
        decal.base_color_texture = images.add(std::move(atlas));
        decal.alpha_mode = engine::AlphaMode::mask(0.5f);
        decal.perceptual_roughness = 0.92f;
        decal.metallic = 0.0f;
        decal.reflectance = 0.2f;
        decal.cull_mode = std::nullopt;
        // Half a layer above the base ground, below the first blended layer, which covers them where it
        // lies: in the base ground's plane the decals would fight it for the depth, in streaks along the
        // rows of the view.
        spawn_node(world, *root, std::move(decals->mesh), materials.add(std::move(decal)), "V2A floor decals",
                   kLayerLift * 0.5f);
      }
      // The base layer ends here, since it has nothing beneath it to blend with.
      continue;
    }
    // Blended ground over the layers beneath.
    std::optional<std::size_t> dirt;
    // Only the cobble layer is told where the dirt layer is. The search stops at the first match,
    // and without one the index stays empty.
    if (name == "a1_cobble")
      for (std::size_t j = 0; j < entry.ground.size() && !dirt; ++j)
        if (entry.ground[j].material == "a1_dirt") dirt = j;
    std::optional<engine::Mesh> mesh = build_blended_ground_mesh(analysis, k, entry, repeat, dirt);
    if (!mesh) continue;
    std::optional<engine::Handle<engine::StandardMaterial>> under, bottom;
    std::string under_name = entry.ground[0].material;
    // Cobble blends over dirt and has the base ground as a third surface at the bottom; other
    // layers blend straight over the base. Without dirt in the contract cobble is treated like the
    // others.
    if (name == "a1_cobble" && contract.materials.contains("a1_dirt")) {
      under_name = "a1_dirt";
      under = env_material("a1_dirt", 0, mctx);
      bottom = env_material(entry.ground[0].material, 0, mctx);
    } else {
      under = env_material(entry.ground[0].material, 0, mctx);
    }
    // Skips the ray tracing proxy along with the visible layer, so the two do not drift apart.
    if (!under) continue;
    const float under_repeat = contract.materials.contains(under_name) ? material_repeat(contract, under_name) : repeat;
    const float bottom_repeat = first_material_repeat(contract, entry.ground);
    TerrainMaterial blend =
        build_terrain_blend_material(standard_of(*material), standard_of(*under), under_repeat,
                                     bottom ? std::optional(standard_of(*bottom)) : std::nullopt, bottom_repeat);
    app->ground_triangles += triangles_of(*mesh);
    const auto handle = blends.add(std::move(blend));
    if (v2a_env::level_uses_material(contract, name)) mctx.textures.stone_blends.push_back(handle.id());
    // The lift follows the layer's index and not the number of layers drawn: layer 3 sits at 0.006
    // even if layer 2 was skipped, so the order from bottom to top holds.
    const ecs::Entity e = spawn_node(world, *root, std::move(*mesh), handle, fmt::format("V2A blended ground {}", name),
                                     kLayerLift * static_cast<float>(k));
    world.insert(e, engine::NotShadowCaster{});
    // The ray tracer sees the layer as plain ground with its own material: a mesh of the layer's own cells,
    // drawn by nothing, that enters the ray-traced scene while ray tracing is active.
    if (std::optional<engine::Mesh> bounce = build_ground_layer_mesh(analysis, k, entry, repeat)) {
      // In the form the scene's structures take.
      const auto bounce_mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(
          nerith_rt::build_rt_mesh(*bounce, nullptr, 0.5f).value_or(std::move(*bounce)));
      // Has no Mesh3d, which is what keeps it out of normal drawing. It still carries the
      // V2aEnvEntity tag, so it goes with the other nodes at the next teardown, and its triangles
      // are left out of the count.
      const ecs::Entity proxy =
          world.spawn(V2aEnvEntity{}, v2a_env::terrain::TerrainRtProxy{bounce_mesh},
                      engine::MeshMaterial3d<engine::StandardMaterial>{*material}, engine::Transform{},
                      engine::Visibility::Inherited, engine::Name("V2A terrain bounce proxy"));
      world.insert(proxy, engine::ChildOf{*root});
    }
  }
  mark_load_phase(phase, "env_ground");

  std::optional<engine::Handle<engine::StandardMaterial>> level_walls;
  if (entry.walls)
    if (const auto wall_material = env_material(*entry.walls, 200, mctx)) {
      // Set even when no wall mesh results below, because the models placed later receive it as
      // well.
      level_walls = *wall_material;
      const v2a_env::EnvMaterial& em = contract.materials.at(*entry.walls);
      // The share of the texture's width in use, 1 for the whole. A column from 0.2 to 0.7 gives
      // 0.5.
      float crop = 1.0f;
      if (em.albedo)
        if (const std::optional<ColumnCrop> column = column_crop_of(mctx.textures, *em.albedo))
          crop = column->u_end - column->u_start;
      if (auto walls =
              build_walls_mesh(*captured, analysis.wall_triangles, material_repeat(contract, *entry.walls), crop)) {
        const ecs::Entity e = spawn_node(world, *root, std::move(*walls), *wall_material, "V2A walls");
        world.insert(e, v2a_env::FadeArchitecture{});
      }
    }
  if (entry.water) {
    // The river: the water cells of the floor, with the riverbank as the bed seen through shallow water.
    const v2a_env::Vec4& c = entry.water->color;
    water::WaterSurface river =
        build_river_surface(analysis.water, analysis.floor, analysis.height, kGridSize, c, entry.water->roughness);
    // Without a riverbank material the river keeps the plain surface built above and is still
    // spawned.
    if (const auto bank = env_material("a1_riverbank", 0, mctx))
      river = build_water_material(std::move(river), *bank, material_repeat(contract, "a1_riverbank"));
    const ecs::Entity e = world.spawn(V2aEnvEntity{}, std::move(river), engine::Transform{},
                                      engine::Visibility::Inherited, engine::Name("V2A animated river"));
    world.insert(e, engine::ChildOf{*root});
  }
  mark_load_phase(phase, "env_walls_water");

  // Built on the first application that gets this far and then kept in EnvApplication, which the
  // teardown does not touch. It must precede the model context, which takes a pointer to it.
  if (!app->detail_assets)
    app->detail_assets =
        build_environment_detail_assets(world.resource_mut<engine::Assets<engine::Mesh>>(),
                                        world.resource_mut<engine::Assets<engine::StandardMaterial>>());
  EnvModelContext models{world,      *root, contract, state->model_source, &*app->detail_assets, state->selected_dir,
                         level_walls};
  const std::uint32_t placements = place_structures(models, analysis.places);
  mark_load_phase(phase, "env_structures");
  place_light_fixtures(models, analysis, *captured);
  mark_load_phase(phase, "env_architecture");
  if (v2a_decor_enabled()) {
    const auto* scene = world.get_resource<SceneState>();
    const DecorCounts d =
        place_dungeon_decor(models, analysis, *captured,
                            scene ? std::span<const ::HostEntity>(scene->entities) : std::span<const ::HostEntity>{});
    if (d.models > 0)
      log->info(
          "V2A dungeon decor: {} wall sets, {} corner sets, {} floor scatter, {} models, {} lit fixtures ({} "
          "candle, {} brazier)",
          d.wall_sets, d.corner_sets, d.floor_scatter, d.models, d.lit, d.candles, d.braziers);
  }
  mark_load_phase(phase, "env_decor");
  // Relief needs the base ground's material, so it is left out when that is missing, just as the
  // stairs and decals are.
  if (const auto* relief = world.get_resource<ReliefStep>(); relief && relief->build && base_material) {
    const auto* scene = world.get_resource<SceneState>();
    const engine::Vec3 hero = scene ? scene->hero_position : engine::Vec3{};
    std::optional<engine::StandardMaterial> dirt;
    if (contract.materials.contains("a1_dirt"))
      if (const auto d = env_material("a1_dirt", 0, mctx)) dirt = standard_of(*d);
    // The step is copied out of its resource because the call hands over the whole world, and a
    // change there could pull the resource away from under the pointer while it runs.
    const ReliefStep step = *relief;
    step.build(world, ReliefRequest{*root,
                                    *captured,
                                    contract,
                                    analysis,
                                    state->selected_dir,
                                    {hero.x, hero.y, hero.z},
                                    standard_of(*base_material),
                                    dirt,
                                    material_repeat(contract, "a1_dirt")});
  }
  mark_load_phase(phase, "env_relief");
  const CardScatter cards = scatter_cards(models, entry, analysis, captured->open_floor.has_value());
  place_bridges(models, entry, analysis);
  mark_load_phase(phase, "env_cards");

  log->info(
      "V2A environment on {} r{}: {} ground triangles, {} placements, {} trees / rocks / brush, {} approach "
      "decorations omitted, {} bridges, {} stair triangles, {} decal triangles, {} hidden triangles ({} ms)",
      level_type_name(captured->level_type), captured->revision, app->ground_triangles, placements, cards.spawned,
      cards.omitted, analysis.bridges.size(), analysis.stair_triangles.size(), analysis.decal_triangles.size(),
      analysis.hidden_triangles, ms_since(clock));
  finish();
}

}  // namespace skarvendel_host::app::v2a_env_art
