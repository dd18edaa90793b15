// The vision rays of radius 15 from the middle of a level of pillars: the lighting's pass (`ApplyVision`,
// its tile tests called through the crawl's callbacks) against the same ray walk over a plain bit grid that
// marks the seen tiles itself, without a callback. The difference is what the callbacks cost.

#include <benchmark/benchmark.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <utility>

#include "view/lighting.hpp"
#include "view/vision_crawl.hpp"

namespace {

using namespace morvellian;

/// Pillars every fourth tile each way, and the map's border.
bool IsPillar(int x, int y) {
  return x == 0 || y == 0 || x == MapSize - 1 || y == MapSize - 1 || (x % 4 == 0 && y % 4 == 0);
}

uint8_t Flags[MapSize][MapSize];

void BM_ApplyVisionThroughTheCrawl(benchmark::State& state) {
  LightingHooks hooks;
  hooks.dungeonFlags = Flags;
  hooks.castVisionRays = CastVisionRays;
  hooks.pieceBlocksLight = [](Point tile) { return IsPillar(tile.x, tile.y); };
  const LightingHooks previous = SetLightingHooks(hooks);
  for (auto _ : state) {
    std::memset(Flags, 0, sizeof(Flags));
    ApplyVision({56, 56}, 15, 0, true);
    benchmark::DoNotOptimize(Flags);
  }
  SetLightingHooks(previous);
}
BENCHMARK(BM_ApplyVisionThroughTheCrawl);

void BM_RayWalkOverABitGrid(benchmark::State& state) {
  std::bitset<MapSize * MapSize> blocks;
  for (int x = 0; x < MapSize; ++x) {
    for (int y = 0; y < MapSize; ++y) blocks[static_cast<size_t>(x * MapSize + y)] = IsPillar(x, y);
  }
  const auto passes = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < MapSize && y < MapSize && !blocks[static_cast<size_t>(x * MapSize + y)];
  };
  std::bitset<MapSize * MapSize> seen;
  constexpr int ox = 56;
  constexpr int oy = 56;
  for (auto _ : state) {
    seen.reset();
    seen[ox * MapSize + oy] = true;
    for (const auto& [sx, sy] : {std::pair{1, 1}, std::pair{-1, 1}, std::pair{1, -1}, std::pair{-1, -1}}) {
      for (int ray = 0; ray < VisionRayCount; ++ray) {
        const int steps = VisionCrawlMaxRadius - VisionRayStartOffsets()[ray];
        for (int k = 0; k < steps; ++k) {
          const VisionRayStep step = VisionRays()[ray][k];
          const int x = ox + step.x * sx;
          const int y = oy + step.y * sy;
          if (x < 0 || y < 0 || x >= MapSize || y >= MapSize) break;
          if (step.x > 0 && step.y > 0 && !passes(x - sx, y) && !passes(x, y - sy)) break;
          seen[static_cast<size_t>(x * MapSize + y)] = true;
          if (!passes(x, y)) break;
        }
      }
    }
    benchmark::DoNotOptimize(seen);
  }
}
BENCHMARK(BM_RayWalkOverABitGrid);

}  // namespace

BENCHMARK_MAIN();
