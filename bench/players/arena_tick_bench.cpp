// One game tick of the arena with the live maximum of 200 monsters, every one hunting the hero with the
// built-in melee routines while the hero strikes back: time per tick (players, then monsters).
#include <benchmark/benchmark.h>

#include "fixtures/players/hero_fixtures.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"

namespace {

using namespace morvellian;

void BM_ArenaTickAtTheMonsterLimit(benchmark::State &state)
{
	test::Arena arena(0);
	// The hero's strikes land but wound nobody (it deals no damage), so the live count stays at the limit.
	Player &hero = arena.Hero();
	hero._pIMinDam = hero._pIMaxDam = hero._pDamageMod = hero._pIBonusDamMod = 0;
	for (int x = 17; x < 95 && ActiveMonsterCount < MaxMonsters; ++x) {
		for (int y = 17; y < 95 && ActiveMonsterCount < MaxMonsters; ++y) {
			if ((x + y) % 2 == 0 && IsTileAvailableForMonster(Monsters[ActiveMonsters[0]], { x, y }))
				arena.AddMonster({ x, y }, 1 + static_cast<size_t>(x % 2));
		}
	}
	// Every tile in sight, so that every monster is alert and thinks; the draw log is left out of the timing.
	for (auto &column : DungeonFlagMap) {
		for (uint8_t &flags : column)
			flags |= 0x02;
	}
	SetGameRandomObserver(nullptr);
	for (auto _ : state) {
		arena.HealHeroAndStrikeEast();
		arena.Tick();
		arena.drawsPerTick.clear();
	}
	state.counters["monsters"] = static_cast<double>(ActiveMonsterCount);
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_ArenaTickAtTheMonsterLimit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
