// The world snapshot of a full level as the authority sends it: 200 monsters, 500 missiles, 127 objects and
// floor items and the 301,056 bytes of level maps, serialised and compressed each pass; against zlib's
// compress2 at level 1 of the same serialised bytes alone, which is the floor the envelope can reach.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "world/missile_data.hpp"
#include "world_snapshot/world_snapshot.hpp"

namespace {

using namespace morvellian;

WorldSnapshot FullLevel() {
  std::mt19937 random(66);
  WorldSnapshot snapshot;
  snapshot.level = 9;
  snapshot.levelType = 3;
  for (SnapshotPlayer& player : snapshot.players) {
    player.active = true;
    for (uint8_t& byte : player.packed) byte = static_cast<uint8_t>(random() % 16);
  }
  snapshot.monsters.resize(200);
  for (std::size_t i = 0; i < snapshot.monsters.size(); ++i) {
    SnapshotMonster& entry = snapshot.monsters[i];
    entry.slot = static_cast<int32_t>(i);
    entry.monster.life = static_cast<int32_t>(random() % 10000);
    entry.monster.dropSeed = random();
    entry.monster.position.tile = {static_cast<uint8_t>(random() % 112), static_cast<uint8_t>(random() % 112)};
  }
  snapshot.missiles.resize(500);
  for (Missile& missile : snapshot.missiles) {
    missile.graphic = MissileGraphicNone;
    missile.range = static_cast<int32_t>(random() % 256);
    missile.position.traveled.x = static_cast<int32_t>(random());
  }
  snapshot.objects.resize(127);
  snapshot.groundItems.resize(127);
  for (SnapshotGroundItem& item : snapshot.groundItems) item.item.seed = random();
  // Level maps: pieces in runs as a generated level has them, light values in a small range.
  snapshot.levelMaps.resize(6 * 112 * 112 * 4);
  for (std::size_t i = 0; i < snapshot.levelMaps.size(); i += 4)
    snapshot.levelMaps[i] = static_cast<uint8_t>((i / 64) % 200);
  return snapshot;
}

void BM_EncodeWorldSnapshot(benchmark::State& state) {
  const WorldSnapshot snapshot = FullLevel();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> envelope = CompressWorldSnapshot(SerializeWorldSnapshot(snapshot));
    bytes = envelope.size();
    benchmark::DoNotOptimize(envelope.data());
  }
  state.counters["compressed"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeWorldSnapshot)->Unit(benchmark::kMicrosecond);

void BM_Compress2OfTheSameBytes(benchmark::State& state) {
  const std::vector<uint8_t> serialised = SerializeWorldSnapshot(FullLevel());
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(serialised.size())));
  for (auto _ : state) {
    uLongf size = out.size();
    compress2(out.data(), &size, serialised.data(), static_cast<uLong>(serialised.size()), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["serialised"] = static_cast<double>(serialised.size());
}
BENCHMARK(BM_Compress2OfTheSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
