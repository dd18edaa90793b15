// One Survivors window shift on a full level (188 monsters, 320 missiles, 127 floor items and 121 objects,
// all in the middle band of the window so that every shift keeps them), alternating west and east, against
// a plain game tick (monsters and missiles) of the same level.
#include <algorithm>
#include <cstring>

#include <benchmark/benchmark.h>

#include "fixtures/missiles/game_missile_tables.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/objects/object_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/game_data.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "survivors_hunt/survivors_sectors.hpp"
#include "world/world_ids.hpp"

namespace {

using namespace morvellian;

constexpr size_t Monsters188 = 188;
constexpr size_t Missiles320 = 320;
constexpr int Items127 = 127;
constexpr int Objects121 = 121;
constexpr int SturdyLife = 1 << 24;

/// A walled hall of three floor pieces, so that the sector map has blocks to tile from.
void BuildHall() {
  std::memset(PieceFlags, 0, sizeof(PieceFlags));
  PieceFlags[1] = PieceSolid | PieceBlocksMissiles;
  for (int x = 0; x < MapSize; ++x) {
    for (int y = 0; y < MapSize; ++y) {
      const bool inside = x > 16 && x < 95 && y > 16 && y < 95;
      PieceMap[x][y] = inside ? static_cast<uint16_t>(10 + (x / 2 + y / 3) % 3) : 1;
    }
  }
}

/// Tiles of the band x 34..77 that every shift of 32 either way keeps inside the window.
template <typename Fn>
void ForBandTiles(int step, Fn&& fn) {
  for (int y = 10; y < 100; y += step) {
    for (int x = 34; x < 78; x += step) {
      if (!fn(Point{x, y})) return;
    }
  }
}

void Revive() {
  for (size_t i = 0; i < ActiveMonsterCount; ++i) {
    Monster& monster = Monsters[ActiveMonsters[i]];
    monster.maxLife = std::max(monster.maxLife, SturdyLife);
    monster.life = monster.maxLife;
  }
}

void AddMissiles() {
  int n = 0;
  while (Missiles.size() < Missiles320) {
    Missile arrow;
    arrow.missileId = MissileID::Arrow;
    arrow.targetKind = TargetKind::Players;
    arrow.range = 1000;
    arrow.position.tile = arrow.position.start =
        arrow.position.renderTile = {static_cast<uint8_t>(36 + n % 40), static_cast<uint8_t>(12 + n / 40)};
    Missiles.push_back(arrow);
    ++n;
  }
}

/// The full level: the run on a built sector map with the hero in the middle.
struct FullLevel {
  FullLevel() {
    test::InstallSampleObjectTable();
    test::SampleMonsterWorld::InstallWanderAi();
    test::InstallGameMissileTables();
    world.Populate(7);
    BuildHall();
    CurrentGameData = GameData{};
    CurrentGameData.gameSeed = {7, 9, 0, 0};
    LevelSeeds.seeds[CurrentLevel] = 99;
    InstallSurvivorsRun();
    SetSurvivorsMode(true);
    ProcessSurvivors();  // the act starts: the level's own monsters leave
    DeleteMonsterList();
    ClearObjects();
    std::memset(ObjectMap, 0, sizeof(ObjectMap));
    ClearFloorItems();
    BuildSurvivorsSectorMap();
    ClearObjects();
    std::memset(ObjectMap, 0, sizeof(ObjectMap));
    const size_t typeSlot = LevelMonsterTypes[0].typeId == MT_GOLEM ? 1 : 0;
    ForBandTiles(2, [&](Point tile) {
      if (!IsTileOccupied(tile)) SpawnMonster(tile, 0, typeSlot, true);
      return ActiveMonsterCount < Monsters188;
    });
    ForBandTiles(1, [&](Point tile) {
      if (FloorItemSlotAt(tile) < 0 && (tile.x + tile.y) % 2 == 1) {
        Item item;
        item.type = ItemType::Misc;
        item.seed = static_cast<uint32_t>(tile.x * 131 + tile.y);
        PlaceItemOnGround(item, tile);
      }
      return FloorItems.ActiveFloorItemCount < Items127;
    });
    ForBandTiles(3, [&](Point tile) {
      if (ObjectMap[tile.x][tile.y] == 0) SpawnObject(OBJ_BARREL, tile);
      return ActiveObjectCount < Objects121;
    });
    AddMissiles();
  }
  ~FullLevel() {
    SetSurvivorsMode(false);
    SetSurvivorsServices(nullptr);
    SetSurvivorsRunServices(nullptr);
    Missiles.clear();
    ClearObjects();
    ClearFloorItems();
  }

  test::ScratchPrefPath prefPath;
  test::HeroTables tables;
  test::SampleMonsterWorld world;
};

void Count(benchmark::State& state) {
  state.counters["monsters"] = static_cast<double>(ActiveMonsterCount);
  state.counters["missiles"] = static_cast<double>(Missiles.size());
  state.counters["items"] = static_cast<double>(FloorItems.ActiveFloorItemCount);
  state.counters["objects"] = static_cast<double>(ActiveObjectCount);
}

void BM_SurvivorsWindowShift(benchmark::State& state) {
  FullLevel level;
  SurvivorsRun& run = GetSurvivorsRun();
  int sx = -32;
  for (auto _ : state) {
    ShiftSurvivorsWindow(sx, 0, run.souls, -1, -1);
    sx = -sx;
  }
  Count(state);
}

void BM_PlainGameTick(benchmark::State& state) {
  FullLevel level;
  for (auto _ : state) {
    Revive();
    ProcessMonsters();
    ProcessMissiles();
    if (Missiles.size() < Missiles320) {
      state.PauseTiming();
      AddMissiles();
      state.ResumeTiming();
    }
  }
  Count(state);
}

BENCHMARK(BM_SurvivorsWindowShift)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGameTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
