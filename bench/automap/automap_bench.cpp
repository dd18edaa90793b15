// SetAutomapView over one vision pass (every tile within 10 of the hero, as the vision pass hands them
// over): on a level whose mega-tiles all carry dirt walls (the neighbour checks run), and in the Survivors
// sector mode with the cache full, where every pass lands on new sector cells and evicts old ones.
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#include "automap/automap.hpp"
#include "fixtures/allocations/allocation_counter.hpp"
#include "levels/level_grids.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

constexpr int VisionRadius = 10;

int TilesOfOnePass(Point centre) {
  int tiles = 0;
  for (int dy = -VisionRadius; dy <= VisionRadius; ++dy) {
    for (int dx = -VisionRadius; dx <= VisionRadius; ++dx) {
      if (dx * dx + dy * dy > VisionRadius * VisionRadius) continue;
      SetAutomapView({centre.x + dx, centre.y + dy}, 4);
      ++tiles;
    }
  }
  return tiles;
}

void PrepareLevel() {
  for (int i = 1; i < 256; ++i) AutomapTypes[i] = static_cast<uint16_t>(AutomapDirt | (2 + i % 5));
  for (int x = 0; x < AutomapSize; ++x)
    for (int y = 0; y < AutomapSize; ++y) MegaTileGrid[x][y] = static_cast<uint8_t>(1 + (x * 7 + y) % 200);
}

void BM_VisionPassPlain(benchmark::State& state) {
  PrepareLevel();
  int tiles = TilesOfOnePass({56, 56});
  const uint64_t before = fixtures::allocation_count();
  for (auto _ : state) {
    std::memset(AutomapView, 0, sizeof(AutomapView));
    tiles = TilesOfOnePass({56, 56});
    benchmark::DoNotOptimize(AutomapView);
  }
  state.counters["allocations"] = static_cast<double>(fixtures::allocation_count() - before);
  state.counters["tiles"] = tiles;
}
BENCHMARK(BM_VisionPassPlain);

void BM_VisionPassSectorFullCache(benchmark::State& state) {
  SurvivorsModeActive = true;
  SurvivorsSectorMapActive = true;
  for (int64_t i = 0; i < SectorExplorationCache::Capacity; ++i) SectorExploration.RecordSectorExploration(-i, i, 3);
  int64_t origin = 0;
  const uint64_t before = fixtures::allocation_count();
  int tiles = 0;
  for (auto _ : state) {
    // Each pass stands on sectors no earlier pass saw.
    origin += 64;
    SurvivorsSectorOriginX = origin;
    tiles = TilesOfOnePass({56, 56});
  }
  state.counters["allocations"] = static_cast<double>(fixtures::allocation_count() - before);
  state.counters["tiles"] = tiles;
  state.counters["cached"] = SectorExploration.size();
  SurvivorsModeActive = false;
  SurvivorsSectorMapActive = false;
  SurvivorsSectorOriginX = 0;
  SectorExploration.Clear();
}
BENCHMARK(BM_VisionPassSectorFullCache);

}  // namespace
}  // namespace morvellian

BENCHMARK_MAIN();
