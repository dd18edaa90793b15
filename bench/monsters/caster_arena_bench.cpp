// One game tick of the arena with the live maximum of 200 monsters of the casting and summoning kinds
// (the shooters, the special shooters, the counselor, the inferno breather, the skeleton king), every one
// hunting the hero while the hero strikes back: time per tick, to set beside the melee arena's
// (bench_arena_tick).
#include <benchmark/benchmark.h>

#include "engine/random.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"

namespace {

using namespace morvellian;

constexpr MonsterAiId CasterKinds[] = { MonsterAiId::GoatRanged, MonsterAiId::Succubus, MonsterAiId::Lich, MonsterAiId::Psychorb,
	MonsterAiId::Magma, MonsterAiId::Storm, MonsterAiId::Acid, MonsterAiId::BoneDemon, MonsterAiId::Counselor, MonsterAiId::Mega,
	MonsterAiId::SkeletonKing };

void BM_CasterArenaTickAtTheMonsterLimit(benchmark::State &state)
{
	test::Arena arena(0);
	Player &hero = arena.Hero();
	hero._pIMinDam = hero._pIMaxDam = hero._pDamageMod = hero._pIBonusDamMod = 0;
	size_t kind = 0;
	for (int x = 17; x < 95 && ActiveMonsterCount < MaxMonsters; ++x) {
		for (int y = 17; y < 95 && ActiveMonsterCount < MaxMonsters; ++y) {
			if ((x + y) % 2 != 0 || !IsTileAvailableForMonster(Monsters[ActiveMonsters[0]], { x, y }))
				continue;
			if (Monster *monster = arena.AddMonster({ x, y }, 1 + static_cast<size_t>(x % 2)); monster != nullptr) {
				monster->ai = static_cast<uint8_t>(CasterKinds[kind++ % std::size(CasterKinds)]);
				monster->intelligence = static_cast<uint8_t>(kind % 4);
			}
		}
	}
	for (auto &column : DungeonFlagMap) {
		for (uint8_t &flags : column)
			flags |= TileVisible;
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

BENCHMARK(BM_CasterArenaTickAtTheMonsterLimit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
