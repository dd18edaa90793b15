// The authority's cost of a host-authoritative game: one tick of the sample monster level with four heroes
// played solo, against the same tick on the authority of three clients (the driver before the tick, the
// world step after it and, every other tick, the world encoded and sent to the three in chunks); and the
// encoding of that live level's world (capture, serialisation and zlib) against compress2 of the same
// serialised bytes alone.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "core/network/scripted_net.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "network/network.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "world_snapshot/world_capture.hpp"

namespace {

using namespace morvellian;

constexpr int Heroes = 4;

/// The sample level with four heroes side by side.
struct Level {
  Level() : arena(0, 5, Heroes) {
    for (int slot = 1; slot < Heroes; ++slot) {
      Player& hero = PlayerTable[static_cast<std::size_t>(slot)];
      CreatePlayer(hero, 0);
      hero._pActive = true;
      hero.plrlevel = arena.Hero().plrlevel;
      hero.position.tile = hero.position.future =
          hero.position.old = {static_cast<uint8_t>(arena.Hero().position.tile.x + slot), arena.Hero().position.tile.y};
    }
  }
  test::Arena arena;
};

uint32_t nowMs = 0;

void BM_SoloTick(benchmark::State& state) {
  Level level;
  for (auto _ : state) {
    level.arena.Tick();
    benchmark::ClobberMemory();
  }
}

void BM_AuthorityTickWithThreeClients(benchmark::State& state) {
  Level level;
  test::Transport transport;
  InstallNetworkBackEnd(std::make_unique<test::ScriptedNet>(transport));
  AsyncNetWorld world;
  world.playerActive = [](int slot) { return slot < Heroes && PlayerTable[static_cast<std::size_t>(slot)]._pActive; };
  world.playerTile = [](int slot) {
    return AsyncTile{PlayerTable[static_cast<std::size_t>(slot)].position.tile.x,
                     PlayerTable[static_cast<std::size_t>(slot)].position.tile.y};
  };
  world.playerLife = [](int slot) { return PlayerTable[static_cast<std::size_t>(slot)]._pHitPoints; };
  world.encodeWorld = EncodeWorldSnapshot;
  world.applyCommand = [](uint8_t, const async::Command&, uint32_t) {};
  world.now = [] { return nowMs; };
  SetAsyncNetWorld(world);
  MultiplayerFlag = true;
  CurrentGameData.syncMode = HostAuthoritativeSyncMode;
  AsyncNetStart();
  for (auto _ : state) {
    // 20 ticks a second: the world goes out every other tick.
    nowMs += 50;
    AsyncNetBeforeTick();
    level.arena.Tick();
    AuthorityWorldStep();
    transport.sent.clear();
    benchmark::ClobberMemory();
  }
  AsyncNetStop();
  SetAsyncNetWorld({});
  MultiplayerFlag = false;
  CurrentGameData = {};
  DestroyNetworkProvider();
}

void BM_EncodeLiveLevel(benchmark::State& state) {
  Level level;
  std::size_t size = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> envelope = EncodeWorldSnapshot();
    size = envelope.size();
    benchmark::DoNotOptimize(envelope.data());
  }
  state.counters["envelope_bytes"] = static_cast<double>(size);
}

void BM_Compress2OfTheSameBytes(benchmark::State& state) {
  Level level;
  const std::vector<uint8_t> serialised = SerializeWorldSnapshot(CaptureWorldSnapshot({}));
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(serialised.size())));
  for (auto _ : state) {
    uLongf length = static_cast<uLongf>(out.size());
    benchmark::DoNotOptimize(
        compress2(out.data(), &length, serialised.data(), static_cast<uLong>(serialised.size()), 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(serialised.size()));
}

BENCHMARK(BM_SoloTick);
BENCHMARK(BM_AuthorityTickWithThreeClients);
BENCHMARK(BM_EncodeLiveLevel);
BENCHMARK(BM_Compress2OfTheSameBytes);

}  // namespace

BENCHMARK_MAIN();
