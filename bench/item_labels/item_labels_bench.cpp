// Ground item labels with all 127 floor items on the screen: the spreading alone (labels of name-like
// widths, crowded into a few tiles' space, as after a big monster's death), and a whole frame of
// queueing, spreading, drawing and recording the 3D view's rectangles.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <random>
#include <vector>

#include "floor/floor_items.hpp"
#include "item_labels/item_label_services.hpp"
#include "item_labels/item_labels.hpp"
#include "options/options.hpp"
#include "render/paletted_surface.hpp"

namespace {

using namespace morvellian;

constexpr int ItemCount = MaxFloorItems;

/// Label positions in a 200 x 100 area around the screen's centre; widths of 30 to 110 pixels.
std::vector<ItemLabel> CrowdedLabels() {
  std::mt19937 random(7);
  std::vector<ItemLabel> labels(ItemCount);
  for (ItemLabel& label : labels) {
    label.width = 30 + static_cast<int>(random() % 81);
    label.x = 220 + static_cast<int>(random() % 200);
    label.y = 190 + static_cast<int>(random() % 100);
  }
  return labels;
}

void BM_SpreadLabels(benchmark::State& state) {
  const std::vector<ItemLabel> start = CrowdedLabels();
  for (auto _ : state) {
    std::vector<ItemLabel> labels = start;
    SpreadItemLabels(labels, 13);
    benchmark::DoNotOptimize(labels.data());
  }
  state.SetItemsProcessed(state.iterations() * ItemCount);
}
BENCHMARK(BM_SpreadLabels)->Unit(benchmark::kMicrosecond);

struct HostView : ItemLabelServices {
  bool IsHostView() override { return true; }
  int GameViewHeight(int surfaceHeight) override { return surfaceHeight - 128; }
};

void BM_LabelFrame(benchmark::State& state) {
  SDL_LogSetAllPriority(SDL_LOG_PRIORITY_WARN);
  HostView host;
  ItemLabelServices* previous = SetItemLabelServices(&host);
  OptionsInstance().Gameplay.showItemLabels.SetValue(true);
  FloorItems = {};
  const std::vector<ItemLabel> places = CrowdedLabels();
  for (int i = 0; i < ItemCount; ++i) {
    Item& item = FloorItems.FloorItemSlots[i];
    item.type = ItemType::Gold;
    item.ivalue = 1000 + i * 37;
    item.position = {20 + i % 50, 20 + i / 50};
  }
  SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
  const Surface out(screen.get());
  for (auto _ : state) {
    for (int i = 0; i < ItemCount; ++i) QueueItemLabelAtScreen(i, {places[i].x, places[i].y});
    DrawItemLabels(out);
    benchmark::DoNotOptimize(HostItemLabelRects().data());
  }
  state.SetItemsProcessed(state.iterations() * ItemCount);
  SetItemLabelServices(previous);
}
BENCHMARK(BM_LabelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
