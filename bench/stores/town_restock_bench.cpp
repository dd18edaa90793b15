// The town's stocks renewed per town entry over the sample item world, under both rule sets: the smith's
// basic and premium items, the witch's, the healer's and Vazo's.
#include <benchmark/benchmark.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "item_generation/town_stock.hpp"
#include "stores/store_trades.hpp"

namespace {

using namespace morvellian;

void RestockPerEntry(benchmark::State& state, bool expansion) {
  test::SampleItemWorld world;
  AshmournActive = expansion;
  world.player()._pLevel = 20;
  world.player()._pVisitedLevels[12] = true;
  uint32_t seed = 1;
  for (auto _ : state) {
    SetGameRandomSeed(seed);
    // Vazo's item and the premium slots renew as on a first entry each time.
    VazoItem.clear();
    PremiumStock.count = 0;
    RestockTownStores();
    benchmark::DoNotOptimize(SmithStock);
    seed = seed * 1664525U + 1013904223U;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  AshmournActive = false;
  ResetTownStocks();
}

void BM_RestockTownStoresClassic(benchmark::State& state) { RestockPerEntry(state, false); }

void BM_RestockTownStoresExpansion(benchmark::State& state) { RestockPerEntry(state, true); }

}  // namespace

BENCHMARK(BM_RestockTownStoresClassic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RestockTownStoresExpansion)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
