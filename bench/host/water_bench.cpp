// The water build: a 112 x 112 river (a winding band of water, the size of the converted town) built into
// its chunks at 4 sub-squares per cell axis against 2, side by side.
//   host_water_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/water/chunk_geometry.hpp"

namespace {

namespace water = skarvendel_host::app::water;

water::RiverShape town_river() {
  constexpr std::size_t kSide = 112;
  water::RiverShape river{std::vector<std::uint8_t>(kSide * kSide, 0), std::vector<float>(kSide * kSide, -0.2f), kSide};
  for (std::size_t z = 0; z < kSide; ++z) {
    const double centre = 56.0 + 30.0 * std::sin(static_cast<double>(z) * 0.06);
    for (std::size_t x = 0; x < kSide; ++x)
      if (std::fabs(static_cast<double>(x) - centre) < 4.0) river.mask[z * kSide + x] = 1;
  }
  return river;
}

void BM_RiverBuild(benchmark::State& state) {
  const water::RiverShape river = town_river();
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

}  // namespace

BENCHMARK_MAIN();
