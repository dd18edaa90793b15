// The environment's level art on a full 112 x 112 level (two floor triangles per cell in three colour
// regions, a wall quad on every fifth row, about 30,000 triangles, a 1024 x 16 atlas): the analysis, the
// ground layer meshes of three layers at two subdivisions, the walls mesh and a town's terrain relief beside
// them; on a 112 x 112 dungeon of 64 walled rooms, the ground phase, the light fixtures and masonry details
// and the decor sets side by side; and a still frame of that level with the environment on against off (Null back-end: main-thread
// CPU per frame; Vulkan: the whole frame's wall time, on lavapipe the GPU's work included).
//   host_env_art_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/world/level/level.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/look/v2a_env_art/analysis.hpp"
#include "app/look/v2a_env_art/apply.hpp"
#include "app/look/v2a_env_art/decor.hpp"
#include "app/look/v2a_env_art/detail_assets.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/v2a_env_art.hpp"
#include "app/look/v2a_terrain/relief_scene.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "host_bench_app.hpp"

// No core runs here: the stair profiles the level module would send go nowhere.
extern "C" void HostSetStairProfile(uint32_t, uint32_t, uint32_t) {}
extern "C" void HostSetLevelMeshOption(uint8_t) {}
extern "C" bool HostHdGraphicsEnabled() { return true; }

namespace {

namespace art = skarvendel_host::app::v2a_env_art;
namespace env = skarvendel_host::app::v2a_env;

constexpr std::array<std::array<std::uint8_t, 3>, 3> kColours = {{{120, 90, 60}, {60, 120, 40}, {90, 90, 95}}};

struct BenchLevel {
  env::CapturedLevel level;
  env::EnvLevel entry;

  void add(std::array<std::array<float, 3>, 3> p, float u) {
    for (const auto& q : p) {
      skarvendel_host::core::LevelMeshVertex v{};
      const float fields[8] = {q[0], q[1], q[2], u, 0.5f, 0, 1, 0};
      std::memcpy(v.bytes.data(), fields, sizeof fields);
      level.indices.push_back(static_cast<std::uint32_t>(level.vertices.size()));
      level.vertices.push_back(v);
    }
  }
  BenchLevel() {
    level.atlas_width = 1024;
    level.atlas_height = 16;
    level.atlas.resize(std::size_t{1024} * 16 * 4);
    for (std::size_t i = 0; i < std::size_t{1024} * 16; ++i) {
      const auto& c = kColours[(i % 1024) * 3 / 1024];
      std::memcpy(&level.atlas[4 * i], c.data(), 3);
      level.atlas[4 * i + 3] = 255;
    }
    for (int z = 0; z < art::kGridSize; ++z)
      for (int x = 0; x < art::kGridSize; ++x) {
        const float u = (static_cast<float>((x / 16 + z / 24) % 3) + 0.5f) / 3.0f;
        const float fx = static_cast<float>(x), fz = static_cast<float>(z);
        add({{{fx, 0, fz}, {fx + 1, 0, fz}, {fx + 1, 0, fz + 1}}}, u);
        add({{{fx, 0, fz}, {fx + 1, 0, fz + 1}, {fx, 0, fz + 1}}}, u);
        if (z % 5 == 0) {
          add({{{fx, 0, fz + 0.5f}, {fx + 1, 0, fz + 0.5f}, {fx + 1, 2, fz + 0.5f}}}, u);
          add({{{fx, 0, fz + 0.5f}, {fx + 1, 2, fz + 0.5f}, {fx, 2, fz + 0.5f}}}, u);
        }
      }
    for (std::size_t k = 0; k < kColours.size(); ++k) {
      env::GroundLayer g;
      g.material = "layer" + std::to_string(k);
      g.color = env::Vec3{float(kColours[k][0]), float(kColours[k][1]), float(kColours[k][2])};
      entry.ground.push_back(g);
    }
    entry.walls = "stone";
    entry.ground_smooth = 1;
    entry.ground_subdiv = 2;
  }
};

const BenchLevel& bench_level() {
  static const BenchLevel level;
  return level;
}

// Cathedral level 1 as a dungeon on the full grid: 64 rooms of 10 x 10 cells, 3 cells of rock apart, their
// floor two triangles a cell and each room edge a wall 2 high; the same atlas and layers as the level above.
struct DungeonLevel : BenchLevel {
  DungeonLevel() {
    level.vertices.clear();
    level.indices.clear();
    level.level_type = 1;
    level.level_number = 1;
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        const float c0 = static_cast<float>(4 + 13 * i), r0 = static_cast<float>(4 + 13 * j), c1 = c0 + 10,
                    r1 = r0 + 10;
        const float u = (static_cast<float>((i + j) % 3) + 0.5f) / 3.0f;
        for (float z = r0; z < r1; ++z)
          for (float x = c0; x < c1; ++x) {
            add({{{x, 0, z}, {x + 1, 0, z}, {x + 1, 0, z + 1}}}, u);
            add({{{x, 0, z}, {x + 1, 0, z + 1}, {x, 0, z + 1}}}, u);
          }
        const auto wall = [&](std::array<float, 3> a, std::array<float, 3> b) {
          add({{a, b, {b[0], 2, b[2]}}}, u);
          add({{a, {b[0], 2, b[2]}, {a[0], 2, a[2]}}}, u);
        };
        wall({c0, 0, r0}, {c1, 0, r0});
        wall({c0, 0, r1}, {c1, 0, r1});
        wall({c0, 0, r0}, {c0, 0, r1});
        wall({c1, 0, r0}, {c1, 0, r1});
      }
  }
};

const DungeonLevel& dungeon_level() {
  static const DungeonLevel level;
  return level;
}

// The dungeon's analysis, and a world for one placement phase: the mesh and material stores and a root.
struct PhaseWorld {
  ecs::World world;
  ecs::Entity root;
  PhaseWorld() {
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    root = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
  }
};

// An environment holding every model the decor sets name, each a one-unit box.
env::EnvFile decor_contract() {
  env::EnvFile contract;
  for (const std::string_view name : art::decor_model_names())
    contract.models[std::string(name)] =
        env::EnvModel{"env/models/" + std::string(name) + ".glb", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, {}};
  contract.models["decor_wall_torch"] =
      env::EnvModel{"env/models/decor_wall_torch.glb", {-0.2f, 0, -0.2f}, {0.2f, 0.8f, 0.2f}, {}};
  return contract;
}

// The three dungeon phases side by side: the ground layer meshes (the ground phase alone), the light
// fixtures and masonry details, and the decor sets, each on the same analysis of the dungeon.
void DungeonGround(benchmark::State& state) {
  const DungeonLevel& b = dungeon_level();
  const art::LevelAnalysis a = art::analyze_level(b.level, b.entry, env::Priority::V2a, {});
  std::size_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (std::size_t k = 0; k < b.entry.ground.size(); ++k)
      if (auto m = art::build_ground_layer_mesh(a, k, b.entry, 3.0f)) triangles += m->indices()->len() / 3;
  }
  state.counters["ground_triangles"] = static_cast<double>(triangles);
  state.counters["wall_triangles"] = static_cast<double>(a.wall_triangles.size());
}
BENCHMARK(DungeonGround)->Unit(benchmark::kMillisecond);

void DungeonDetails(benchmark::State& state) {
  const DungeonLevel& b = dungeon_level();
  const art::LevelAnalysis a = art::analyze_level(b.level, b.entry, env::Priority::V2a, {});
  const env::EnvFile contract = decor_contract();
  art::FixtureCounts counts;
  for (auto _ : state) {
    PhaseWorld w;
    const art::EnvironmentDetailAssets assets =
        art::build_environment_detail_assets(w.world.resource_mut<engine::Assets<engine::Mesh>>(),
                                             w.world.resource_mut<engine::Assets<engine::StandardMaterial>>());
    const art::EnvModelContext ctx{w.world, w.root, contract, "v2a", &assets, std::nullopt, std::nullopt};
    counts = art::place_light_fixtures(ctx, a, b.level);
  }
  state.counters["sockets"] = static_cast<double>(counts.sockets);
  state.counters["sconces"] = static_cast<double>(counts.sconces);
  state.counters["lancets"] = static_cast<double>(counts.lancets);
  state.counters["niches"] = static_cast<double>(counts.niches);
}
BENCHMARK(DungeonDetails)->Unit(benchmark::kMillisecond);

void DungeonDecor(benchmark::State& state) {
  const DungeonLevel& b = dungeon_level();
  const art::LevelAnalysis a = art::analyze_level(b.level, b.entry, env::Priority::V2a, {});
  const env::EnvFile contract = decor_contract();
  art::DecorCounts counts;
  for (auto _ : state) {
    PhaseWorld w;
    art::EnvModelContext ctx{w.world, w.root, contract, "v2a", nullptr, std::nullopt, std::nullopt};
    counts = art::place_dungeon_decor(ctx, a, b.level, {});
  }
  state.counters["sets"] = static_cast<double>(counts.wall_sets + counts.corner_sets + counts.floor_scatter);
  state.counters["models"] = static_cast<double>(counts.models);
  state.counters["flames"] = static_cast<double>(counts.lit);
}
BENCHMARK(DungeonDecor)->Unit(benchmark::kMillisecond);

void Analysis(benchmark::State& state) {
  const BenchLevel& b = bench_level();
  for (auto _ : state) benchmark::DoNotOptimize(art::analyze_level(b.level, b.entry, env::Priority::V2a, {}));
  state.counters["triangles"] = static_cast<double>(b.level.indices.size() / 3);
}
BENCHMARK(Analysis)->Unit(benchmark::kMillisecond);

void GroundMeshes(benchmark::State& state) {
  const BenchLevel& b = bench_level();
  const art::LevelAnalysis a = art::analyze_level(b.level, b.entry, env::Priority::V2a, {});
  std::size_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (std::size_t k = 0; k < b.entry.ground.size(); ++k)
      if (auto m = art::build_ground_layer_mesh(a, k, b.entry, 3.0f)) triangles += m->indices()->len() / 3;
  }
  state.counters["ground_triangles"] = static_cast<double>(triangles);
}
BENCHMARK(GroundMeshes)->Unit(benchmark::kMillisecond);

void WallsMesh(benchmark::State& state) {
  const BenchLevel& b = bench_level();
  const art::LevelAnalysis a = art::analyze_level(b.level, b.entry, env::Priority::V2a, {});
  for (auto _ : state) benchmark::DoNotOptimize(art::build_walls_mesh(b.level, a.wall_triangles, 3.0f, 1.0f));
  state.counters["wall_triangles"] = static_cast<double>(a.wall_triangles.size());
}
BENCHMARK(WallsMesh)->Unit(benchmark::kMillisecond);

// The terrain relief of a town on the same level (its floor opened up): a forge, a wagon and three cottages
// whose doorways get raised ground, beside the ground phase above.
void TerrainRelief(benchmark::State& state) {
  const BenchLevel& b = bench_level();
  art::LevelAnalysis a = art::analyze_level(b.level, b.entry, env::Priority::V2a, {});
  std::fill(a.floor.begin(), a.floor.end(), std::uint8_t{1});
  std::fill(a.height.begin(), a.height.end(), 0.0f);
  auto place = [](std::string model, float x, float z, float yaw) {
    env::Place p;
    p.model = std::move(model);
    p.at = {x, z};
    p.yaw = yaw;
    return p;
  };
  a.places = {place("forge", 50, 50, 0), place("wagon", 44, 50, 30), place("cottage2", 56, 50, 0),
              place("cottage3", 62, 44, 90), place("cottage5", 40, 60, 180)};
  std::map<std::string, env::EnvModel> models;
  for (const char* name : {"forge", "wagon", "cottage2", "cottage3", "cottage5"}) {
    env::EnvModel m;
    m.glb = std::string(name) + ".glb";
    m.bounds_min = {-1, 0, -1};
    m.bounds_max = {1, 2, 1};
    models[name] = m;
  }
  const std::optional<std::filesystem::path> root;
  std::shared_ptr<const env::terrain::ReliefTemplate> slot;
  env::terrain::ReliefCounts counts;
  for (auto _ : state) {
    ecs::World world;
    world.insert_resource(engine::Assets<engine::Mesh>{});
    world.insert_resource(engine::Assets<engine::StandardMaterial>{});
    const ecs::Entity parent = world.spawn(engine::Transform{}, engine::Visibility::Inherited);
    const env::terrain::TerrainReliefInputs in{parent,
                                               root,
                                               0,
                                               a,
                                               b.level,
                                               models,
                                               1.0f,
                                               {50, 0, 45},
                                               env::terrain::relief_templates(slot),
                                               engine::StandardMaterial{},
                                               std::nullopt,
                                               1.0f,
                                               {},
                                               {},
                                               {}};
    counts = env::terrain::build_terrain_relief(world, in);
  }
  state.counters["patches"] = static_cast<double>(counts.patches);
  state.counters["relief_triangles"] = static_cast<double>(counts.near_triangles + counts.story_triangles);
}
BENCHMARK(TerrainRelief)->Unit(benchmark::kMillisecond);

// The level in a headless app with the level, camera, environment and level art plugins, the environment
// contract holding the bench entry for the cathedral.
std::unique_ptr<engine::App> env_app(bool on, bool vulkan) {
  auto app = host_bench::headless_host_app(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null());
  app->add_plugins(skarvendel_host::app::camera::CameraPlugin{}, skarvendel_host::app::level::LevelPlugin{},
                   env::V2aEnvPlugin{}, art::V2aEnvArtPlugin{});
  env::EnvFile contract;
  contract.materials["stone"] = env::EnvMaterial{};
  for (const auto& g : bench_level().entry.ground) contract.materials[g.material] = env::EnvMaterial{};
  contract.levels["cathedral"] = bench_level().entry;
  auto& state = app->world().resource_mut<env::V2aEnvState>();
  state.contract = contract;
  state.enabled = on;
  state.dirty = true;
  skarvendel_host::app::SceneState scene;
  scene.level_type = 1;
  scene.level_number = 1;
  app->insert_resource(scene);
  app->world().spawn(skarvendel_host::app::WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  const env::CapturedLevel& level = bench_level().level;
  skarvendel_host::app::level::split_level_upload(
      app->world().resource_mut<skarvendel_host::app::level::LevelUpload>(),
      {1, level.vertices, level.indices, level.atlas, level.atlas_width, level.atlas_height});
  for (int i = 0; i < 6; ++i) app->update();
  if (vulkan) {
    // The headless window has no surface: the cameras draw into an image of the window's size instead.
    auto target = app->world().resource_mut<engine::Assets<engine::Image>>().add(
        engine::Image::new_render_target(1280, 720, engine::TextureFormat::Rgba8UnormSrgb));
    engine::render::detail::for_each<ecs::Mut<engine::Camera>>(
        app->world(), [&](ecs::Mut<engine::Camera> c) { c.get_mut().target = engine::RenderTarget::image(target); });
    for (int i = 0; i < 3; ++i) app->update();
  }
  return app;
}

// Arguments: environment off or on; the Null back-end (main-thread CPU) or Vulkan (on lavapipe the
// frame's wall time holds the GPU's work too: the engine has no timestamp queries).
void StillFrame(benchmark::State& state) {
  const bool on = state.range(0) != 0, vulkan = state.range(1) != 0;
  auto app = env_app(on, vulkan);
  if (vulkan && (!engine::app_renderer(*app) || engine::app_renderer(*app)->backend() != gpu::Backend::Vulkan)) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  const auto& applied = app->world().resource<art::EnvApplication>();
  if (on && applied.applications != 1) {
    state.SkipWithError("the level was not dressed");
    return;
  }
  for (auto _ : state) app->update();
  state.SetLabel(std::string(on ? "environment on" : "environment off") + (vulkan ? ", Vulkan" : ", Null"));
  state.counters["ground_triangles"] = static_cast<double>(applied.ground_triangles);
  std::size_t fixtures = 0;
  engine::render::detail::for_each<ecs::Entity, ecs::With<env::EnvironmentLightAnchor>>(
      app->world(), [&](ecs::Entity) { ++fixtures; });
  state.counters["light_fixtures"] = static_cast<double>(fixtures);
}
BENCHMARK(StillFrame)->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime()->Unit(benchmark::kMicrosecond);

// The whole application of the level (analysis, meshes, materials, walls, fixtures and decor) in one frame of
// the Null back-end, forced each iteration.
void ApplyLevel(benchmark::State& state) {
  auto app = env_app(true, false);
  for (auto _ : state) {
    app->world().resource_mut<env::V2aEnvState>().dirty = true;
    app->update();
  }
  state.counters["applications"] = static_cast<double>(app->world().resource<art::EnvApplication>().applications);
}
BENCHMARK(ApplyLevel)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
