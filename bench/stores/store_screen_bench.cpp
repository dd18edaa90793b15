// The longest store screen built as the game builds it: the smith's sell list over a full inventory and
// belt (48 entries), opened and then read by the host with its refresh and layout.
#include <benchmark/benchmark.h>

#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "inventory/store_screen.hpp"
#include "item_generation/item_generation.hpp"
#include "players/player_inventory.hpp"
#include "startup_services/startup_services.hpp"
#include "stores/store_screens.hpp"

namespace {

using namespace morvellian;

struct HeadlessEngine : EngineServices {
  bool IsHeadless() override { return true; }
};

void BM_OpenLongestSellList(benchmark::State& state) {
  test::SampleItemWorld world;
  HeadlessEngine engine;
  EngineServices* previousEngine = SetEngineServices(&engine);
  FloorServices* previousFloor = InstallFloorItems();
  StoreScreenHandlers* previousHandlers = SetStoreScreenHandlers(&GameStoreScreenHandlers());
  Player& hero = world.player();
  for (int i = 0; i < NumInvGridElem; ++i) {
    Item& item = hero._pInventory[i];
    SetItemBaseAttributes(item, test::SampleItem::Ring);
    item.seed = static_cast<uint32_t>(i);
    hero._pInvGrid[i] = static_cast<int8_t>(i + 1);
  }
  hero._pNumInv = NumInvGridElem;
  for (int slot = 0; slot < MaxBeltItems; ++slot) SetItemBaseAttributes(hero._pBelt[slot], test::SampleItem::Oil);
  for (auto _ : state) {
    OpenStore(StoreScreen::SmithSellList);
    benchmark::DoNotOptimize(CollectStoreLines());
  }
  state.counters["entries"] = Store.heldCount;
  CloseStore();
  Store = {};
  SetStoreScreenHandlers(previousHandlers);
  SetFloorServices(previousFloor);
  SetEngineServices(previousEngine);
}

}  // namespace

BENCHMARK(BM_OpenLongestSellList)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
