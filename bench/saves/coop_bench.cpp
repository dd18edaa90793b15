// A co-op checkpoint commit: four hunters' ledgers and a ground of 200 items staged, verified, flushed,
// hashed, journaled and rolled forward, with every fsync of the files and the folder.
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "coop/coop_checkpoint.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "player_actions/hero_creation.hpp"
#include "survivors/survivors_services.hpp"

using namespace morvellian;

namespace {

void BM_CoopCheckpointCommit(benchmark::State& state) {
  test::ScratchPrefPath prefPath;
  test::SampleItemWorld items;
  SurvivorsModeActive = true;
  MultiplayerFlag = true;
  std::vector<CoopHunterCheckpoint> hunters;
  for (int i = 0; i < 4; ++i) {
    CreatePlayer(PlayerTable[i], 0);
    std::snprintf(PlayerTable[i]._pName, sizeof(PlayerTable[i]._pName), "Hunter%d", i);
    PlayerTable[i]._pActive = true;
    CoopSecret secret{};
    secret[0] = static_cast<uint8_t>(i + 1);
    hunters.push_back({&PlayerTable[i], secret, 0});
  }
  const std::vector<Item> ground(200, test::GenerateSampleItem(test::SampleItem::Cap, 42, 3));
  uint64_t revision = 0;
  for (auto _ : state) {
    ++revision;
    for (CoopHunterCheckpoint& hunter : hunters) hunter.revision = revision;
    if (!CommitCoopCheckpoint(hunters, {ground, true})) {
      state.SkipWithError("the checkpoint was not committed");
      break;
    }
  }
  SurvivorsModeActive = false;
  MultiplayerFlag = false;
}
BENCHMARK(BM_CoopCheckpointCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
