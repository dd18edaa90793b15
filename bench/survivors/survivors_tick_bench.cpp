// One Survivors tick (the run's tick, then the monster tick) with 188 hunt monsters around the hero, ten
// weapons at rank 5 all due and 320 of the hero's missiles live, against a plain monster tick with the same
// monsters outside Survivors. The monsters are too sturdy for one tick's hits, and the act clock stays in
// the act's first seconds, so that every tick sees the same 188 monsters: none dies, none spawns.
#include <algorithm>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "fixtures/missiles/game_missile_tables.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/hunter_weapons.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace {

using namespace morvellian;

constexpr size_t HuntMonsters = 188;
/// More life than the weapons take in one tick.
constexpr int SturdyLife = 1 << 24;

/// Fills the monster table to `HuntMonsters` live records on free tiles around the hero.
void AddMonsters(size_t typeSlot) {
  const Point hero{PlayerTable[0].position.tile.x, PlayerTable[0].position.tile.y};
  for (int radius = 2; radius < 40 && ActiveMonsterCount < HuntMonsters; ++radius) {
    for (int dx = -radius; dx <= radius && ActiveMonsterCount < HuntMonsters; ++dx) {
      for (int dy = -radius; dy <= radius && ActiveMonsterCount < HuntMonsters; ++dy) {
        const Point tile{hero.x + dx, hero.y + dy};
        if (std::max(std::abs(dx), std::abs(dy)) != radius || (dx + dy) % 2 != 0 || !IsTileWalkable(tile) ||
            IsTileOccupied(tile))
          continue;
        SpawnMonster(tile, 0, typeSlot, true);
      }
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

void BM_SurvivorsTick(benchmark::State& state) {
  test::ScratchPrefPath prefPath;
  test::HeroTables tables;
  test::SampleMonsterWorld world;
  test::SampleMonsterWorld::InstallWanderAi();
  test::InstallGameMissileTables();
  world.Populate(7);
  world.MarkSight();
  PlayerTable[0]._pClass = 2;
  CurrentGameData = GameData{};
  CurrentGameData.gameSeed = {7, 9, 0, 0};
  InstallSurvivorsRun();
  SetSurvivorsMode(true);
  ProcessSurvivors();  // the act starts: the level's own monsters leave
  DeleteMonsterList();
  AddMonsters(LevelMonsterTypes[0].typeId == MT_GOLEM ? 1 : 0);
  HunterBuild& build = HunterBuildOf(0);
  build.shared.weaponRanks.fill(5);
  build.camp.autoMelee = true;
  const Point hero{PlayerTable[0].position.tile.x, PlayerTable[0].position.tile.y};
  while (Missiles.size() < HeroMissileCap) SpawnWeaponMissile(1, hero, {hero.x + 5, hero.y}, 1, 1);
  SurvivorsRun& run = GetSurvivorsRun();
  const uint32_t actTick = run.actTick;
  for (auto _ : state) {
    build.nextFireTick.fill(0);
    run.actTick = actTick;
    Revive();
    ProcessSurvivors();
    ProcessMonsters();
    Missiles.remove_if([](const Missile& missile) { return missile.deleteFlag; });
  }
  state.counters["monsters"] = static_cast<double>(ActiveMonsterCount);
  state.counters["missiles"] = static_cast<double>(Missiles.size());
  SetSurvivorsMode(false);
  SetSurvivorsServices(nullptr);
  SetSurvivorsRunServices(nullptr);
  Missiles.clear();
}

void BM_PlainMonsterTick(benchmark::State& state) {
  test::SampleMonsterWorld world;
  test::SampleMonsterWorld::InstallWanderAi();
  world.Populate(7);
  world.MarkSight();
  for (size_t i = 4; i < ActiveMonsterCount;) {
    Monster& monster = Monsters[ActiveMonsters[i]];
    RemoveMonsterFromMap(monster);
    monster.finished = 1;
    ++i;
  }
  DeleteMonsterList();
  AddMonsters(LevelMonsterTypes[0].typeId == MT_GOLEM ? 1 : 0);
  for (auto _ : state) {
    Revive();
    ProcessMonsters();
  }
  state.counters["monsters"] = static_cast<double>(ActiveMonsterCount);
}

BENCHMARK(BM_SurvivorsTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMonsterTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
