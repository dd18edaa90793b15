// The water build: a 112 x 112 river (a winding band of water, the size of the converted town) built into
// its chunks at 4 sub-squares per cell axis against 2, side by side; and a host frame on the Null back-end
// with 200 water chunks (a river of water wall to wall, 196 chunks, and four basins) against the same frame
// without water: main-thread CPU time per frame, with the chunk budget, the clock and the materials paid.
//   host_water_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/frame/scene_state.hpp"
#include "app/look/water/chunk_geometry.hpp"
#include "app/look/water/scene_report.hpp"
#include "app/look/water/surface.hpp"
#include "app/look/water/water_plugin.hpp"
#include "host_bench_app.hpp"

namespace {

namespace water = skarvendel_host::app::water;

water::River town_river() {
  constexpr std::size_t kSide = 112;
  water::River river{std::vector<std::uint8_t>(kSide * kSide, 0), std::vector<float>(kSide * kSide, -0.2f), kSide};
  for (std::size_t z = 0; z < kSide; ++z) {
    const double centre = 56.0 + 30.0 * std::sin(static_cast<double>(z) * 0.06);
    for (std::size_t x = 0; x < kSide; ++x)
      if (std::fabs(static_cast<double>(x) - centre) < 4.0) river.mask[z * kSide + x] = 1;
  }
  return river;
}

void BM_RiverBuild(benchmark::State& state) {
  const water::River river = town_river();
  const auto subdivisions = static_cast<std::uint32_t>(state.range(0));
  std::size_t triangles = 0;
  for (auto _ : state) {
    const std::vector<water::ChunkMesh> chunks = water::build_river_chunks(river, subdivisions);
    triangles = 0;
    for (const water::ChunkMesh& c : chunks) triangles += c.indices.size() / 3;
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_RiverBuild)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_WaterFrame(benchmark::State& state) {
  auto app = host_bench::headless_host_app();
  app->add_plugins(water::WaterPlugin{});
  skarvendel_host::app::SceneState scene;
  scene.in_game = 1;
  scene.level_revision = 1;
  scene.anchor = {56, 0, 56};
  app->world().insert_resource(std::move(scene));
  const bool with_water = state.range(0) != 0;
  if (with_water) {
    constexpr std::size_t kSide = 112;
    const std::vector<std::uint8_t> all(kSide * kSide, 1);
    app->world().spawn(water::WaterSurface::river(all, all, std::vector<float>(kSide * kSide, -0.2f), kSide, 0.05f,
                                                  0.08f, 0.09f, 0.06f),
                       engine::Transform{}, engine::Visibility::Inherited);
    for (int i = 0; i < 4; ++i)
      app->world().spawn(water::WaterSurface::basin(0.8f, 0.1f, 0, 0, 0),
                         engine::Transform::from_xyz(50.0f + 4.0f * static_cast<float>(i), 0.5f, 56.0f),
                         engine::Visibility::Inherited);
  }
  app->update();  // builds the chunks
  for (auto _ : state) {
    ++app->world().resource_mut<skarvendel_host::app::SceneState>().tick;
    app->update();
    benchmark::DoNotOptimize(app->world().resource<water::WaterSceneStats>().visible_chunks);
  }
  const auto& stats = app->world().resource<water::WaterSceneStats>();
  state.counters["chunks"] = static_cast<double>(stats.river_chunks.size() + stats.basin_chunks.size());
  state.counters["visible"] = static_cast<double>(stats.visible_chunks);
}
BENCHMARK(BM_WaterFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
