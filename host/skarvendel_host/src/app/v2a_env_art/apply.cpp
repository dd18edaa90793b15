/*
 * Swaps the classic look of a captured level for converted environment art. apply_env decides
 * whether anything changed, tries to reuse its last result, and otherwise removes the old nodes,
 * puts the classic handles back and builds anew. The level entity then keeps a mesh of the
 * triangles that stay classic, while ground and walls become nodes under the environment root.
 * EnvApplication carries the state between calls: its applied record holds the classic and the
 * applied handles, so either can be put on the entity. The capture's fresh flag and the state's
 * dirty flag are requests, cleared by the call that serves them.
 */
#include "app/v2a_env_art/apply.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "app/level/level.hpp"
#include "app/load_timing.hpp"
#include "app/pause_menu_shown.hpp"
#include "app/scene_state.hpp"
#include "app/v2a_env/captured_level.hpp"
#include "app/v2a_env/v2a_env.hpp"
#include "app/v2a_env_art/mesh_builders.hpp"
#include "app/world_extras/world_extras.hpp"
#include "engine/render/world_query.hpp"
#include "log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env_art";
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct LevelEntity {
  ecs::Entity entity;
  engine::Handle<engine::Mesh> mesh;
  engine::Handle<engine::StandardMaterial> material;
};

// Takes the first entity whose LevelMesh has the captured revision, so a mesh left over from
// another revision does not get this capture's art.
std::optional<LevelEntity> level_entity(ecs::World& world, std::uint32_t revision) {
  std::optional<LevelEntity> found;
  engine::render::detail::for_each<ecs::Entity, const level::LevelMesh&, const engine::Mesh3d&,
                                   const engine::MeshMaterial3d<engine::StandardMaterial>&>(world, [&](auto item) {
    auto& [e, lm, mesh, material] = item;
    if (!found && lm.revision == revision) found = LevelEntity{e, mesh.handle, material.handle};
  });
  return found;
}

void put_on(ecs::World& world, ecs::Entity e, const engine::Handle<engine::Mesh>& mesh,
            const engine::Handle<engine::StandardMaterial>& material) {
  world.insert(e, engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{material});
}

// The environment root, spawned under the world root when there is none; none with two or more.
std::optional<ecs::Entity> env_root(ecs::World& world) {
  std::vector<ecs::Entity> roots;
  engine::render::detail::for_each<ecs::Entity, ecs::With<V2aEnvRoot>>(world,
                                                                       [&](ecs::Entity e) { roots.push_back(e); });
  if (roots.size() == 1) return roots[0];
  if (!roots.empty()) return std::nullopt;
  std::optional<ecs::Entity> world_root;
  engine::render::detail::for_each<ecs::Entity, ecs::With<WorldRoot>>(world, [&](ecs::Entity e) {
    if (!world_root) world_root = e;
  });
  if (!world_root) return std::nullopt;
  const ecs::Entity root =
      world.spawn(V2aEnvRoot{}, engine::Transform{}, engine::Visibility::Inherited, engine::Name("V2A environment"));
  world.insert(root, engine::ChildOf{*world_root});
  return root;
}

// Only the ground position of each placement goes in, so a change of its height or turn alone does
// not alter what the reuse test compares.
std::vector<CellPoint> placement_inputs(const ecs::World& world) {
  std::vector<CellPoint> out;
  if (const auto* extras = world.get_resource<world_extras::WorldExtras>())
    for (const auto& p : extras->placements) out.push_back({p.transform.translation.x, p.transform.translation.z});
  return out;
}

// A texture repeat in world units from the material's metres.
float repeat_of(const v2a_env::EnvFile& contract, const std::string& material) {
  const auto it = contract.materials.find(material);
  // A material missing from the contract repeats every 4 metres. With a scale of 0.5 that gives 2
  // units; the lower limit of 0.05 keeps a zero or negative repeat away from the mesh builders.
  const float metres = it == contract.materials.end() ? 4.0f : it->second.repeat_m;
  return std::max(metres * contract.scale, 0.05f);
}

// The contract material as a plain standard material: its mean albedo (grey without one) times its tint.
engine::StandardMaterial plain_material(const v2a_env::EnvFile& contract, const std::string& name) {
  engine::StandardMaterial m;
  const auto it = contract.materials.find(name);
  // A name the contract does not list gives the engine's default material, not an error.
  if (it == contract.materials.end()) return m;
  const v2a_env::EnvMaterial& mat = it->second;
  const v2a_env::Vec3 mean = mat.albedo_mean.value_or(v2a_env::Vec3{0.5f, 0.5f, 0.5f});
  // Mean and tint are multiplied as linear values: 0.5 under a tint of 0.8 gives 0.4.
  m.base_color = engine::Color::linear_rgba(mean[0] * mat.tint[0], mean[1] * mat.tint[1], mean[2] * mat.tint[2]);
  m.perceptual_roughness = mat.roughness;
  return m;
}

// A mesh without indices counts as 0, however many vertices it has.
std::size_t triangles_of(const engine::Mesh& m) { return m.indices() ? m.indices()->len() / 3 : 0; }

// Spawns a converted node under the environment root.
void spawn_node(ecs::World& world, ecs::Entity root, engine::Mesh mesh, engine::StandardMaterial material,
                std::string name, float lift = 0.0f) {
  auto mesh_handle = world.resource_mut<engine::Assets<engine::Mesh>>().add(std::move(mesh));
  auto material_handle = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(std::move(material));
  engine::Transform t;
  t.translation.y = lift;
  // The V2aEnvEntity tag is how the next application finds the nodes to remove; a node spawned
  // without it would stay behind under the new art.
  const ecs::Entity e = world.spawn(V2aEnvEntity{}, engine::Mesh3d{mesh_handle},
                                    engine::MeshMaterial3d<engine::StandardMaterial>{material_handle}, std::move(t),
                                    engine::Visibility::Inherited, engine::Name(std::move(name)));
  world.insert(e, engine::ChildOf{root});
}

// Both lists must be in ascending order: {1, 4} and {2} give {1, 2, 4}. A triangle found in both
// would come out twice, since std::merge drops nothing.
std::vector<std::uint64_t> merged(std::vector<std::uint64_t> a, const std::vector<std::uint64_t>& b) {
  std::vector<std::uint64_t> out;
  out.reserve(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Ground layers after the first are lifted a little each, so that they draw over the layers beneath.
constexpr float kLayerLift = 0.002f;

}  // namespace

// The position in the table is the level type's number, and the names are the keys by which
// apply_env looks up the contract's levels, so neither order nor spelling may change on its own.
std::string_view level_type_name(std::uint8_t type) {
  static constexpr std::array<std::string_view, 7> kNames = {"town", "cathedral", "catacombs", "caves",
                                                             "hell", "nest",      "crypt"};
  return type < kNames.size() ? kNames[type] : "?";
}

void apply_env(ecs::World& world) {
  // Nothing is read or cleared while the pause menu is active, so open requests wait until it
  // closes.
  if (const auto* pause = world.get_resource<pause_menu::PauseMenuShown>(); pause && pause->active) return;
  // Read without marking a change; marked below once this frame re-applies or reuses.
  auto* captured = world.get_resource<v2a_env::CapturedLevel>();
  auto* state = world.get_resource<v2a_env::V2aEnvState>();
  auto* app = world.get_resource<EnvApplication>();
  if (!captured || !state || !app) return;
  const std::optional<LevelEntity> level = level_entity(world, captured->revision);
  // The level entity may not carry the captured revision yet. Leaving here keeps the fresh flag
  // set, so a later call picks the capture up.
  if (!level) return;

  // Decision.
  bool need = !app->applied || app->applied->entity != level->entity;
  // Kept apart from need, as it matters only for a capture that is no longer fresh. It passes the
  // exit below, and the reuse test then fails on the unequal priority.
  const bool priority_change = app->applied && app->applied->priority != state->priority;
  const auto* extras = world.get_resource<world_extras::WorldExtras>();
  const std::uint32_t placement_revision = extras ? extras->revision : 0;
  // Only under the Pack priority does a new placement revision ask for a new application.
  if (state->priority == v2a_env::Priority::Pack && placement_revision != app->placement_revision) need = true;
  app->placement_revision = placement_revision;
  // A fresh capture goes on even when need is false, because it may still be reused. Without one,
  // an idle frame ends here, before any resource is marked as changed.
  if (!captured->fresh) {
    need = need || state->dirty;
    if (!need && !priority_change) return;
  }
  world.get_resource_mut<v2a_env::CapturedLevel>();
  world.get_resource_mut<v2a_env::V2aEnvState>();
  world.get_resource_mut<EnvApplication>();
  const std::vector<CellPoint> inputs = placement_inputs(world);
  // Under another priority the list stays empty on both sides of the reuse test, so moved
  // placements do not prevent reuse there.
  const std::vector<CellPoint> kept_inputs =
      state->priority == v2a_env::Priority::Pack ? inputs : std::vector<CellPoint>{};
  auto log = module_logger(kModule);
  // With builtin set, hd_graphics must be set too; otherwise enabled alone decides.
  const bool shown = state->enabled && !(state->builtin && !state->hd_graphics);

  // Reuse: the same capture under the same priority and placements.
  if (shown && !state->dirty && app->applied) {
    AppliedLevel& a = *app->applied;
    // The revision is not compared, so a capture of the same generation under a new revision is
    // reused as well.
    if (a.generation == captured->generation && a.level_type == captured->level_type &&
        a.level_number == captured->level_number && a.priority == state->priority && a.placements == kept_inputs) {
      // A new entity comes with classic handles of its own. They are recorded before the applied
      // ones replace them, because a later application has to put them back.
      if (a.entity != level->entity) {
        a.entity = level->entity;
        a.classic_mesh = level->mesh;
        a.classic_material = level->material;
        put_on(world, level->entity, a.applied_mesh, a.applied_material);
      }
      captured->fresh = false;
      ++app->reuses;
      log->info("V2A environment reused {} r{}: exact captured geometry/atlas and placement inputs unchanged",
                level_type_name(captured->level_type), captured->revision);
      return;
    }
  }
  const std::optional<ecs::Entity> root = env_root(world);
  // Leaves before fresh and dirty are cleared, so a request made by either flag stays open for the
  // next call.
  if (!root) return;

  // Application.
  const std::optional<loading::LoadTimer> timer = loading::start_load_timer("apply_env");
  // Every exit from here on goes through finish, or a started load timer would stay open.
  auto finish = [&] {
    if (timer) loading::finish_load_timer(*timer);
  };
  loading::LoadClock::time_point phase = loading::LoadClock::now();
  app->ground_triangles = 0;
  captured->fresh = false;
  state->dirty = false;
  // Collected first and despawned afterwards, since despawning inside the query would change the
  // set it is walking.
  std::vector<ecs::Entity> previous;
  engine::render::detail::for_each<ecs::Entity, ecs::With<V2aEnvEntity>>(world,
                                                                         [&](ecs::Entity e) { previous.push_back(e); });
  for (ecs::Entity e : previous) world.despawn(e);
  LevelEntity classic = *level;  // the entity with its own classic handles
  // On an entity that was already dressed, the handles just read are the applied ones. The classic
  // pair has to come from the record, or the cut down mesh would be taken for the classic one from
  // then on.
  if (app->applied && app->applied->entity == level->entity) {
    classic.mesh = app->applied->classic_mesh;
    classic.material = app->applied->classic_material;
    put_on(world, level->entity, classic.mesh, classic.material);
  }
  app->applied.reset();
  state->structure_rects.clear();

  // The classic handles are back and the old nodes are gone, so the early exits from here on leave
  // a plain classic level.
  if (!shown || !state->contract) return finish();
  const v2a_env::EnvFile& contract = *state->contract;
  const auto entry_it = contract.levels.find(std::string(level_type_name(captured->level_type)));
  // The type is tested as well as the name, because types of 7 and above share the name "?", which
  // a contract could contain as a key.
  if (captured->level_type >= 7 || entry_it == contract.levels.end()) return finish();
  const v2a_env::EnvLevel& listed = entry_it->second;
  // An empty list means every level of this type; otherwise the level's number must be in it.
  if (!listed.levels.empty() &&
      std::find(listed.levels.begin(), listed.levels.end(), captured->level_number) == listed.levels.end())
    return finish();
  const Clock::time_point clock = Clock::now();
  ++app->applications;

  // Mesh and material each stand twice, first as classic and then as applied. Further down only
  // the applied mesh is replaced, so the level keeps its classic material.
  AppliedLevel applied{level->entity,    classic.mesh,         classic.mesh,         classic.material,
                       classic.material, captured->generation, captured->level_type, captured->level_number,
                       state->priority,  kept_inputs};
  // An open floor gets the first ground layer as its one node, and the level entity keeps its
  // classic mesh.
  if (captured->open_floor) {
    if (state->builtin || listed.ground.empty()) return finish();
    const v2a_env::GroundLayer& base = listed.ground[0];
    spawn_node(world, *root, build_rolling_ground_mesh(*captured->open_floor, repeat_of(contract, base.material)),
               plain_material(contract, base.material), "V2A rolling blended ground");
    app->ground_triangles = 2;
    app->applied = std::move(applied);
    log->info("V2A rolling floor r{} built in {:.2f} ms", captured->revision, ms_since(clock));
    return finish();
  }

  // The working entry: the town gains the cobble layer; what is not converted yet stays classic.
  v2a_env::EnvLevel entry = listed;
  // Added last, so it lies over the listed layers, and only when the entry does not name it yet,
  // as it would otherwise be laid twice.
  if (captured->level_type == 0 && contract.materials.contains("a1_cobble") &&
      std::none_of(entry.ground.begin(), entry.ground.end(),
                   [](const v2a_env::GroundLayer& g) { return g.material == "a1_cobble"; })) {
    v2a_env::GroundLayer cobble;
    cobble.material = "a1_cobble";
    cobble.noise = 0.55f;
    entry.ground.push_back(cobble);
  }
  // These edits go into a copy, so the contract keeps its full entry for later applications.
  entry.water.reset();
  entry.place.clear();
  entry.cards.clear();
  loading::record_load_lap(phase, "env_setup");

  LevelAnalysis analysis = analyze_level(*captured, entry, state->priority, inputs);
  state->structure_rects = analysis.hide_rects;
  // Stairs are drawn by their classic triangles, so they join the kept ones in the level entity's
  // reduced mesh.
  const std::vector<std::uint64_t> kept = merged(analysis.kept_triangles, analysis.stair_triangles);
  std::vector<std::uint32_t> indices;
  indices.reserve(kept.size() * 3);
  // Each triangle owns three indices in a row: triangle 5 takes 15, 16 and 17. The vertices are
  // passed on whole, so the indices need no renumbering.
  for (const std::uint64_t t : kept)
    indices.insert(indices.end(), captured->indices.begin() + std::ptrdiff_t(3 * t),
                   captured->indices.begin() + std::ptrdiff_t(3 * t + 3));
  applied.applied_mesh =
      world.resource_mut<engine::Assets<engine::Mesh>>().add(level::build_triangle_mesh(captured->vertices, indices));
  put_on(world, level->entity, applied.applied_mesh, applied.applied_material);
  app->applied = std::move(applied);
  loading::record_load_lap(phase, "env_analyze");

  for (std::size_t k = 0; k < entry.ground.size(); ++k) {
    const std::string& material = entry.ground[k].material;
    std::optional<engine::Mesh> mesh = build_ground_layer_mesh(analysis, k, entry, repeat_of(contract, material));
    if (!mesh) continue;
    app->ground_triangles += triangles_of(*mesh);
    // The lift follows the layer's number, not the count of meshes built: layer 3 is raised by
    // 0.006 even when layer 2 gave no mesh.
    spawn_node(world, *root, std::move(*mesh), plain_material(contract, material),
               fmt::format("{} {}", k == 0 ? "V2A ground" : "V2A blended ground", material),
               kLayerLift * static_cast<float>(k));
  }
  loading::record_load_lap(phase, "env_ground");

  if (entry.walls)
    if (auto walls = build_walls_mesh(*captured, analysis.wall_triangles, repeat_of(contract, *entry.walls), 1.0f))
      spawn_node(world, *root, std::move(*walls), plain_material(contract, *entry.walls), "V2A walls");
  loading::record_load_lap(phase, "env_walls_water");

  // The placement, tree and decoration counts are constant zeros, as this function handles none of
  // them.
  log->info(
      "V2A environment on {} r{}: {} ground triangles, {} placements, {} trees / rocks / brush, {} approach "
      "decorations omitted, {} bridges, {} stair triangles, {} decal triangles, {} hidden triangles ({} ms)",
      level_type_name(captured->level_type), captured->revision, app->ground_triangles, 0, 0, 0,
      analysis.bridges.size(), analysis.stair_triangles.size(), analysis.decal_triangles.size(),
      analysis.hidden_triangles, ms_since(clock));
  finish();
}

}  // namespace skarvendel_host::app::v2a_env_art
