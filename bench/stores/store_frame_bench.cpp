// A frame of the smith's sell list over a full inventory (its item list scrolls) drawn as the game draws
// it, with the scroll bar's art and without it: the cost of the bar against the same frame.
#include <cstring>

#include <benchmark/benchmark.h>

#include "engine/surface.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"
#include "sell_list_scene.hpp"

namespace {

using namespace morvellian;

/// Frames of 12 x 12 pixels, frame k in colour 100 + k.
OwnedClxSpriteList SliderFrames() {
  SdlSurfaceUniquePtr block = CreatePalettedSurface(12, 12 * 14);
  for (int y = 0; y < 12 * 14; ++y)
    std::memset(static_cast<uint8_t*>(block->pixels) + y * block->pitch, 100 + y / 12, 12);
  return EncodeSurfaceAsClx(morvellian::Surface(block.get()), 14, std::nullopt);
}

void DrawSellListFrame(benchmark::State& state, bool scrollBar) {
  bench::SellListScene scene;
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
}

void BM_SellListFrameWithScrollBar(benchmark::State& state) { DrawSellListFrame(state, true); }

void BM_SellListFrameWithoutScrollBar(benchmark::State& state) { DrawSellListFrame(state, false); }

}  // namespace

BENCHMARK(BM_SellListFrameWithScrollBar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SellListFrameWithoutScrollBar)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
