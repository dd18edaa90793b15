// The level data a joining player gets: the messages of a game with 25 changed levels (each level's
// payload built and imploded when that makes it smaller, then the portals and quests), against imploding
// the same level payloads alone with the codec.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "archives/implode.hpp"
#include "multiplayer/level_delta.hpp"

namespace {

using namespace morvellian;

NetItem ItemOf(uint32_t seed) {
  NetItem item{};
  item[0] = static_cast<uint8_t>(seed % 100);
  for (int i = 0; i < 4; ++i) item[4 + i] = static_cast<uint8_t>(seed >> (8 * i));
  item[8] = 1;
  return item;
}

/// A game in which every level was played: items taken and put down, doors opened, monsters killed and
/// hurt, a few monsters spawned later.
const LevelDeltaStore& PlayedGame() {
  static const LevelDeltaStore store = [] {
    LevelDeltaStore played;
    struct QuietGame final : LevelDeltaGame {
      void DropPlayer(uint8_t, uint32_t) override {}
    } game;
    for (uint8_t level = 0; level < 25; ++level) {
      for (uint32_t i = 0; i < 40; ++i)
        played.DeltaAddItem(level, static_cast<uint8_t>(10 + i), 20, ItemOf(level * 1000 + i));
      for (uint32_t i = 0; i < 15; ++i) (void)played.DeltaGetItem(level, 0, 0, ItemOf(level * 1000 + i));
      for (uint32_t i = 0; i < 10; ++i)
        played.DeltaPutItem(level, 30, static_cast<uint8_t>(i), ItemOf(level * 1000 + 500 + i), 1, game);
      for (uint8_t i = 0; i < 30; ++i) played.DeltaSetObjectState(level, i, static_cast<uint8_t>(i * 3), 41);
      for (std::size_t m = 0; m < 120; ++m) {
        if (m % 3 == 0)
          played.DeltaKillMonster(level, m, static_cast<uint8_t>(m % 100), 40);
        else
          played.DeltaSyncMonster(level, m, static_cast<uint8_t>(m % 100), 41, 0, static_cast<int32_t>(m * 64), 1);
      }
      for (uint16_t m = 180; m < 186; ++m)
        played.AddSpawnedMonster(level, m, DeltaSpawnedMonster{.typeIndex = 3, .seed = m});
    }
    return played;
  }();
  return store;
}

void ExportLevelData(benchmark::State& state) {
  const LevelDeltaStore& store = PlayedGame();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto messages = store.ExportMessages();
    bytes = 0;
    for (const auto& message : messages) bytes += message.second.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["sent_bytes"] = static_cast<double>(bytes);
}

void ImplodePayloadsAlone(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> payloads;
  for (const auto& [level, delta] : PlayedGame().levels())
    payloads.push_back(LevelDeltaStore::LevelPayload(level, delta));
  std::vector<uint8_t> out(LevelDeltaPayloadLimit * 2);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::vector<uint8_t>& payload : payloads) {
      std::size_t length = out.size();
      (void)PkImplode(payload.data(), payload.size(), out.data(), &length, 6);
      bytes += length;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["imploded_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(ExportLevelData);
BENCHMARK(ImplodePayloadsAlone);

}  // namespace

BENCHMARK_MAIN();
