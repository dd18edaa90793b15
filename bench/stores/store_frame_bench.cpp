// A frame of the smith's sell list over a full inventory (its item list scrolls) drawn as the game draws
// it, with the scroll bar's art and without it: the cost of the bar against the same frame.
#include <cstring>

#include <benchmark/benchmark.h>

#include "engine/surface.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "inventory/store_screen.hpp"
#include "item_generation/item_generation.hpp"
#include "players/player_inventory.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"
#include "startup_services/startup_services.hpp"
#include "stores/store_screens.hpp"

namespace {

using namespace morvellian;

struct HeadlessEngine : EngineServices {
  bool IsHeadless() override { return true; }
};

/// Frames of 12 x 12 pixels, frame k in colour 100 + k.
OwnedClxSpriteList SliderFrames() {
  SdlSurfaceUniquePtr block = CreatePalettedSurface(12, 12 * 14);
  for (int y = 0; y < 12 * 14; ++y)
    std::memset(static_cast<uint8_t*>(block->pixels) + y * block->pitch, 100 + y / 12, 12);
  return EncodeSurfaceAsClx(morvellian::Surface(block.get()), 14, std::nullopt);
}

void DrawSellListFrame(benchmark::State& state, bool scrollBar) {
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
  OpenStore(StoreScreen::SmithSellList);
  const OwnedClxSpriteList slider = SliderFrames();
  StorePanelArt art;
  if (scrollBar) art.slider = slider.list();
  SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
  const morvellian::Surface out(screen.get());
  for (auto _ : state) {
    DrawStore(out, std::nullopt, art);
    benchmark::DoNotOptimize(screen->pixels);
  }
  state.counters["entries"] = Store.heldCount;
  CloseStore();
  Store = {};
  SetStoreScreenHandlers(previousHandlers);
  SetFloorServices(previousFloor);
  SetEngineServices(previousEngine);
}

void BM_SellListFrameWithScrollBar(benchmark::State& state) { DrawSellListFrame(state, true); }

void BM_SellListFrameWithoutScrollBar(benchmark::State& state) { DrawSellListFrame(state, false); }

}  // namespace

BENCHMARK(BM_SellListFrameWithScrollBar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SellListFrameWithoutScrollBar)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
