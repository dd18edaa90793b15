// A busy tick on the cathedral's first level: the core runs on the synthetic data folder at the host's
// 1280 x 720 in the 3D view; the level's own monsters are slain and N monsters of its first monster type
// (the type after the golem's) are set round the hero, which walks a square of six tiles while they come for
// it and fight. The hero's life is topped up before each tick, and the monsters' lives are made too large
// for the fight to end any of them; 48 fire bolts are kept in flight, each spent one replaced from the
// hero's tile. Each iteration is one host tick and its frame record. Times per tick for 24, 48 and 96
// monsters.
//
// Instructions per tick of the whole process: `bench_busy_tick --count-instructions` runs this program
// under callgrind for each monster count twice (a short and a long fixed number of ticks, all threads
// counted) and prints, per count, the difference of the two runs' total Ir over the difference of their
// ticks, then the growth per added monster between the counts. `--busy-ticks=N` alone runs each count for
// exactly N ticks (as the counting runs do).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "embedded_tick_bench.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster_movement.hpp"
#include "player_actions/walk_paths.hpp"

using namespace morvellian;

namespace {

constexpr size_t MissilesInFlight = 48;
constexpr size_t FirstMonsterType = 1;
/// A life no fire bolt or sword of the fight ends (in 64ths of a point).
constexpr int LastingLife = 64 * 100000;
constexpr int MonsterCounts[] = { 24, 48, 96 };

/// Slays the level's monsters but the first `count` live ones set here before, and spawns more
/// of the level's first monster type (slot 1: slot 0 is the golem's) on free tiles round the hero until `count` live monsters stand there.
void SetMonsterCount(const Player &hero, size_t count)
{
	size_t live = 0;
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (ActiveMonsters[i] < MaxPlrs || monster.life < 64 || monster.mode == MonsterMode::Death)
			continue;
		if (live < count && monster.typeSlot == FirstMonsterType && monster.maxLife == LastingLife)
			++live;
		else
			KillMonster(monster, 0, false);
	}
	for (int radius = 2; radius <= 12 && live < count; ++radius) {
		for (int dx = -radius; dx <= radius && live < count; ++dx) {
			for (int dy = -radius; dy <= radius && live < count; ++dy) {
				if (std::max(std::abs(dx), std::abs(dy)) != radius)
					continue;
				const Point tile { hero.position.tile.x + dx, hero.position.tile.y + dy };
				if (!InMonsterMap(tile) || MonsterMap[tile.x][tile.y] != 0 || !IsTileAvailableForMonster(Monsters[MaxPlrs], tile))
					continue;
				if (Monster *monster = SpawnMonster(tile, 0, FirstMonsterType, true); monster != nullptr) {
					monster->maxLife = monster->life = LastingLife;
					++live;
				}
			}
		}
	}
}

/// The hero's square walk and its life, the monsters' count and the bolts in flight, before each tick.
struct BusyScene {
	Point home {};
	size_t corner = 0;
	int bolt = 0;

	void Step(Player &hero)
	{
		hero._pHitPoints = hero._pMaxHP;
		hero._pHPBase = hero._pMaxHPBase;
		for (size_t i = 0; i < ActiveMonsterCount; ++i) {
			Monster &monster = Monsters[ActiveMonsters[i]];
			if (ActiveMonsters[i] >= MaxPlrs && monster.life >= 64 && monster.mode != MonsterMode::Death)
				monster.life = monster.maxLife;
		}
		if (ModeOf(hero) == PlayerMode::Stand && hero._pWalkPath[0] == -1) {
			const Point corners[] = { { home.x + 6, home.y }, { home.x + 6, home.y + 6 }, { home.x, home.y + 6 }, home };
			MakePlayerWalkPath(hero, corners[corner], true);
			corner = (corner + 1) % std::size(corners);
		}
		const Point from { hero.position.tile.x, hero.position.tile.y };
		while (Missiles.size() < MissilesInFlight) {
			// Round the compass, far enough for a bolt to fly a while before it meets a wall.
			static constexpr int Dx[] = { 1, 1, 0, -1, -1, -1, 0, 1 };
			static constexpr int Dy[] = { 0, 1, 1, 1, 0, -1, -1, -1 };
			const int d = bolt++ % 8;
			if (SpawnMissile(from, { from.x + Dx[d] * 20, from.y + Dy[d] * 20 }, d, MissileID::Firebolt, TargetKind::Monsters, 0, 0, 1) == nullptr)
				break;
		}
	}
};

void BM_BusyTick(benchmark::State &state)
{
	if (!bench::StartTownGame() || !bench::EnterCathedral())
		return state.SkipWithError("the game did not reach the cathedral");
	Player &hero = *LocalPlayer();
	BusyScene scene { { hero.position.tile.x, hero.position.tile.y } };
	SetMonsterCount(hero, static_cast<size_t>(state.range(0)));
	for (int i = 0; i < 40; ++i) { // the slain monsters' deaths play out, the bolts take off
		scene.Step(hero);
		bench::HostTickWithFrame();
	}
	size_t busy = 0;
	size_t walking = 0;
	for (auto _ : state) {
		scene.Step(hero);
		bench::HostTickWithFrame();
		for (size_t i = 0; i < ActiveMonsterCount; ++i) {
			const Monster &monster = Monsters[ActiveMonsters[i]];
			busy += ActiveMonsters[i] >= MaxPlrs && monster.mode != MonsterMode::Stand ? 1 : 0;
			walking += ActiveMonsters[i] >= MaxPlrs && IsMonsterWalking(monster) ? 1 : 0;
		}
	}
	size_t live = 0;
	for (size_t i = 0; i < ActiveMonsterCount; ++i)
		live += ActiveMonsters[i] >= MaxPlrs && Monsters[ActiveMonsters[i]].life >= 64 ? 1 : 0;
	state.counters["monsters"] = static_cast<double>(live);
	// Of the monsters, how many a tick walk, fight or are hit rather than stand, and how many walk.
	const auto ticks = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
	state.counters["busy"] = static_cast<double>(busy) / ticks;
	state.counters["walking"] = static_cast<double>(walking) / ticks;
	state.counters["missiles"] = static_cast<double>(Missiles.size());
}

int CountInstructions(const char *self)
{
	constexpr int ShortRun = 100;
	constexpr int LongRun = 400;
	std::printf("Instructions per busy tick, whole process (all threads), 1280x720, 3D view, cathedral level 1, %zu fire bolts in flight: "
	            "callgrind's total Ir of a run of %d ticks less that of a run of %d, divided by %d.\n",
	    MissilesInFlight, LongRun, ShortRun, LongRun - ShortRun);
	long long previous = 0;
	int previousCount = 0; // none counted yet
	int failures = 0;
	for (const int count : MonsterCounts) {
		const std::optional<long long> perTick
		    = bench::CountPerTick(self, "^BM_BusyTick/" + std::to_string(count) + "/", "--busy-ticks", ShortRun, LongRun);
		if (!perTick) {
			std::printf("%3d monsters: a counting run under valgrind failed (its scene did not come) or played no ticks\n", count);
			++failures;
			previousCount = 0;
			continue;
		}
		std::printf("%3d monsters: %lld instructions per tick", count, *perTick);
		if (previousCount != 0)
			std::printf(", %lld per added monster since %d", (*perTick - previous) / (count - previousCount), previousCount);
		std::printf("\n");
		previous = *perTick;
		previousCount = count;
	}
	return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
	const morvellian::bench::BenchArgs args = morvellian::bench::ParseBenchArgs(argc, argv, "--busy-ticks");
	if (args.countInstructions)
		return CountInstructions(argv[0]);
	benchmark::internal::Benchmark *busy = benchmark::RegisterBenchmark("BM_BusyTick", BM_BusyTick)->Unit(benchmark::kMicrosecond);
	for (const int count : MonsterCounts)
		busy->Arg(count);
	if (args.ticks)
		busy->Iterations(*args.ticks);
	return morvellian::bench::RunBenchmarksAndShutdown(args.rest);
}
