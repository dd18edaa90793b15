// The town's grass on the host's frame (Null back-end): a frame with 20,000 colony sites round the focus,
// re-picked every frame as the game tick advances (the 640 nearest within 22 units placed, the wind
// written), against the same frame without sites: main-thread CPU time per frame.
//   host_grass_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/level/level.hpp"
#include "app/scene_state.hpp"
#include "app/v2a_env/v2a_env.hpp"
#include "app/v2a_env_art/grass_colonies.hpp"
#include "host_bench_app.hpp"

namespace {

namespace art = skarvendel_host::app::v2a_env_art;

// `count` sites spread over the 112 x 112 town by a fixed integer hash.
std::vector<art::GrassSite> town_sites(std::size_t count) {
  std::vector<art::GrassSite> sites;
  sites.reserve(count);
  std::uint32_t h = 0x9E3779B9u;
  for (std::size_t i = 0; i < count; ++i) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    const float x = 1.0f + static_cast<float>(h % 11000) * 0.01f;
    const float z = 1.0f + static_cast<float>((h >> 14) % 11000) * 0.01f;
    sites.push_back({i % art::kGrassVariants, x, 0.006f, z, static_cast<float>(h % 360) * 0.0174533f,
                     0.72f + static_cast<float>(h % 57) * 0.01f});
  }
  return sites;
}

void BM_GrassFrame(benchmark::State& state) {
  auto app = host_bench::headless_host_app();
  app->insert_resource(art::GrassSettings{});
  app->add_plugins(art::GrassPlugin{});
  skarvendel_host::app::v2a_env::V2aEnvState env;
  env.enabled = true;
  app->world().insert_resource(std::move(env));
  skarvendel_host::app::SceneState scene;
  scene.in_game = 1;
  scene.tick = 1;
  scene.anchor = {56, 0, 56};
  app->world().insert_resource(std::move(scene));
  app->world().resource_mut<art::GrassField>().sites = town_sites(static_cast<std::size_t>(state.range(0)));
  app->world().spawn(skarvendel_host::app::level::LevelMesh{}, engine::Transform{}, engine::Visibility::Inherited);
  app->update();  // builds the tufts and spawns the pool
  for (auto _ : state) {
    ++app->world().resource_mut<skarvendel_host::app::SceneState>().tick;
    app->update();
    benchmark::DoNotOptimize(app->world().resource<art::GrassSceneStats>().clumps);
  }
  const auto& stats = app->world().resource<art::GrassSceneStats>();
  state.counters["sites"] = static_cast<double>(stats.sites);
  state.counters["clumps"] = static_cast<double>(stats.clumps);
  state.counters["triangles"] = static_cast<double>(stats.triangles);
}
BENCHMARK(BM_GrassFrame)->Arg(0)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
