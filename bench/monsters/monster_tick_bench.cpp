// The monster tick with the live maximum of 200 monsters on the sample level, each wandering or hunting
// the player: time per tick, with and without the sight marks that keep them alert.
#include <benchmark/benchmark.h>

#include "engine/random.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/monster_movement.hpp"

namespace {

using namespace morvellian;

/// Populates the sample level, then spawns monsters of its second type until 200 are live.
void FillLevel(test::SampleMonsterWorld &world)
{
	test::SampleMonsterWorld::InstallWanderAi();
	world.Populate(12345);
	for (int x = 17; x < 95 && ActiveMonsterCount < MaxMonsters; ++x) {
		for (int y = 17; y < 95 && ActiveMonsterCount < MaxMonsters; ++y) {
			if (IsTileAvailableForMonster(Monsters[ActiveMonsters[0]], { x, y }))
				SpawnMonster({ x, y }, 0, 1, true);
		}
	}
}

void TickMonsters(benchmark::State &state, bool inSight)
{
	test::SampleMonsterWorld world;
	FillLevel(world);
	if (inSight)
		world.MarkSight(60);
	for (auto _ : state)
		ProcessMonsters();
	state.counters["monsters"] = static_cast<double>(ActiveMonsterCount);
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ProcessMonstersUnseen(benchmark::State &state)
{
	TickMonsters(state, false);
}

void BM_ProcessMonstersInSight(benchmark::State &state)
{
	TickMonsters(state, true);
}

BENCHMARK(BM_ProcessMonstersUnseen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessMonstersInSight)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
