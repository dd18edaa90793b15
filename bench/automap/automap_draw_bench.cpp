// DrawAutomap at 1920 x 1080 over a fully explored level, as it is drawn every frame while the automap is
// shown: opaque and blended (transparent), at scale 100, on a level whose mega-tiles carry walls, doors,
// dirt and dot patterns.
#include <cstdint>
#include <cstring>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "automap/automap.hpp"
#include "automap/automap_view.hpp"
#include "levels/level_grids.hpp"
#include "panels/panel_layout.hpp"
#include "players/player.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {
namespace {

// Fills the global screen, player, tile and automap state by hand, then draws the same frame again
// and again into an 8-bit surface. Both benchmarks go through DrawFrames and differ only in the
// automap type. DrawFrames runs PrepareLevel first, because DrawAutomap is passed nothing but the
// surface and takes the rest from those globals.
void PrepareLevel() {
  SetScreenSize(1920, 1080);
  ResetPlayerTable(1);
  MyPlayerId = 0;
  SetLocalPlayer(&PlayerTable[0]);
  PlayerTable[0]._pActive = true;
  PlayerTable[0].position.tile = {56, 56};
  CurrentLevelType = DTYPE_CATHEDRAL;
  ViewPosition = {56, 56};
  AutomapOffset = {};
  constexpr uint16_t Shapes[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 35, 36};
  for (int i = 1; i < 256; ++i) {
    // The three tests are independent, so one type can carry several features: i = 21 gets shape 8
    // (21 % 15 = 6) with both AutomapDirt and AutomapDoorA.
    const uint16_t features =
        (i % 3 == 0 ? AutomapDirt : 0) | (i % 7 == 0 ? AutomapDoorA : 0) | (i % 11 == 0 ? AutomapDoorB : 0);
    AutomapTypes[i] = static_cast<uint16_t>(Shapes[i % std::size(Shapes)] | features);
  }
  for (int x = 0; x < AutomapSize; ++x) {
    for (int y = 0; y < AutomapSize; ++y) {
      // Values run from 1 to 250, so each tile refers to an entry filled above and none to entry
      // 0.
      MegaTileGrid[x][y] = static_cast<uint8_t>(1 + (x * 7 + y * 3) % 250);
      AutomapView[x][y] = 4;
    }
  }
  // The empty loop is a search: it stops at the first scale, in steps of 25, whose factor is 100.
  for (AutomapScale = 25; AutomapScale <= 800 && AutomapScaleFactor() != 100; AutomapScale += 25) {}
}

void DrawFrames(benchmark::State& state, AutomapType type) {
  PrepareLevel();
  CurrentAutomapType = type;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 8, SDL_PIXELFORMAT_INDEX8);
  const Surface out(surface);
  for (auto _ : state) {
    DrawAutomap(out);
    benchmark::DoNotOptimize(surface->pixels);
  }
  // Counted once after the timed loop, so it adds nothing to the frame time.
  state.counters["cells"] = [] {
    int cells = 0;
    ForEachAutomapCell(ComputeAutomapGrid(), [&](Point, Point) { ++cells; });
    return cells;
  }();
  SDL_FreeSurface(surface);
}

void BM_DrawAutomapOpaque(benchmark::State& state) { DrawFrames(state, AutomapType::Opaque); }
BENCHMARK(BM_DrawAutomapOpaque)->Unit(benchmark::kMicrosecond);

void BM_DrawAutomapTransparent(benchmark::State& state) { DrawFrames(state, AutomapType::Transparent); }
BENCHMARK(BM_DrawAutomapTransparent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvellian

BENCHMARK_MAIN();
