// The longest store screen built as the game builds it: the smith's sell list over a full inventory and
// belt (48 entries), opened and then read by the host with its refresh and layout.
#include <benchmark/benchmark.h>

#include "sell_list_scene.hpp"

namespace {

using namespace morvellian;

void BM_OpenLongestSellList(benchmark::State& state) {
  bench::SellListScene scene;
  Player& hero = scene.hero();
  for (int slot = 0; slot < MaxBeltItems; ++slot) SetItemBaseAttributes(hero._pBelt[slot], test::SampleItem::Oil);
  for (auto _ : state) {
    OpenStore(StoreScreen::SmithSellList);
    benchmark::DoNotOptimize(CollectStoreLines());
  }
  state.counters["entries"] = Store.heldCount;
}

}  // namespace

BENCHMARK(BM_OpenLongestSellList)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
