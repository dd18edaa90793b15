// RunObjectTick with 127 objects on the sample level: 46 torches (16 lit near the player, 30 dark out of
// its reach; each tick measures their distance to the player), 43 flame holes (3 burning groups that step
// their light and look for a monster and a player on their tile, the rest scanning the tiles beside them),
// 19 wall traps each guarding a closed chest (each tick looks the chest up), and the chests.
#include <benchmark/benchmark.h>

#include "engine/random.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/objects/object_world.hpp"
#include "object_actions/object_actions.hpp"
#include "objects/object.hpp"
#include "view/lighting.hpp"

namespace {

using namespace morvellian;

void BM_RunObjectTick(benchmark::State& state) {
  test::SampleObjectLevel level(5);
  test::InstallSampleMissileTables();
  test::RecordingMissileServices missiles;
  MissileServices* previous = SetMissileServices(&missiles);
  ResetLighting();
  SetGameRandomSeed(5);
  // 16 torches near the player, all lit (the light budget is 32), and 30 out of its reach, dark.
  for (int i = 0; i < 46; ++i) {
    const Point tile =
        i < 16 ? Point{22 + (i % 8) * 2, 24 + (i / 8) * 2} : Point{18 + ((i - 16) % 15) * 2, 52 + ((i - 16) / 15) * 2};
    DungeonObject* torch = SpawnObject(i % 2 == 0 ? OBJ_TORCHL : OBJ_TORCHR, tile);
    torch->param1 = 0;
  }
  // 3 groups of 5 flame holes burning, and 28 waiting for someone to step near them.
  for (int i = 0; i < 43; ++i) {
    DungeonObject* hole = SpawnObject(OBJ_FLAMEHOLE, {18 + (i / 5) * 3, 60 + i % 5});
    hole->param1 = i / 5;
    hole->param2 = 0;
    hole->param3 = 1;
    hole->param4 = i < 15 ? 1 : 0;
    if (i < 15) {
      hole->animated = true;
      hole->animDelay = 1;
      hole->lightId = AddLight(hole->position, 1);
    }
  }
  // 19 wall traps, each guarding a closed chest.
  for (int i = 0; i < 19; ++i) {
    const Point chestTile{18 + i * 2, 80};
    SpawnObject(OBJ_CHEST1, chestTile);
    DungeonObject* trap = SpawnObject(OBJ_TRAPL, {18 + i * 2, 84});
    trap->param1 = chestTile.x;
    trap->param2 = chestTile.y;
    trap->param4 = 0;
  }
  RunObjectTick();
  for (auto _ : state) {
    RunObjectTick();
    Missiles.clear();
  }
  state.counters["objects"] = static_cast<double>(ActiveObjectCount);
  state.counters["lights"] = static_cast<double>(ActiveLightCount);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  SetMissileServices(previous);
  ResetLighting();
}

BENCHMARK(BM_RunObjectTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
