// Saving and loading a full dungeon game: a level-3 game with its monsters, 130 missiles, objects, floor
// items and lights written into its save archive (staged, flushed and renamed into place) and read back.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "fixtures/saves/saved_world.hpp"
#include "loadsave/save_services.hpp"

using namespace morvellian;

namespace {

void BM_SaveDungeonGame(benchmark::State& state) {
  test::SavedWorld world(3);
  if (!world.Populate(17)) {
    state.SkipWithError("the level could not be populated");
    return;
  }
  for (auto _ : state) GetSaveServices().SaveHeroToArchive(true);
}
BENCHMARK(BM_SaveDungeonGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadDungeonGame(benchmark::State& state) {
  test::SavedWorld world(3);
  if (!world.Populate(17)) {
    state.SkipWithError("the level could not be populated");
    return;
  }
  GetSaveServices().SaveHeroToArchive(true);
  for (auto _ : state) {
    if (!GetSaveServices().LoadSavedGame(false)) {
      state.SkipWithError("the game did not load");
      return;
    }
  }
}
BENCHMARK(BM_LoadDungeonGame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
