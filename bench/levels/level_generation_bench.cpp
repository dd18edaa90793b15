// Time and attempts per generated level, per level type: cathedral levels 1 to 4, catacombs 5 to 8, caves
// 9 to 12, hell 13 to 16, nest 17 to 20, crypt 21 to 24 and the town (assembled, so without attempts). Each
// iteration builds the level from the next seed; the counters give the layout attempts (and, for the
// cathedral and crypt, the room plans) a level needed on average.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fixtures/levels/level_fixtures.hpp"
#include "levels/cathedral.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"

namespace {

using namespace morvellian;

/// A mega tile table large enough for every tile the generators write.
void InstallMegaTiles()
{
	MegaTileTable.assign(400, {});
	for (int t = 0; t < 400; ++t) {
		for (int k = 0; k < 4; ++k)
			MegaTileTable[t].pieces[k] = static_cast<uint16_t>(t * 4 + k);
	}
}

/// The level pieces the generators read: small stand-ins of the crypt's set pieces and of the town's
/// sectors, served from an archive written with the project's writer.
void InstallLevelAssets()
{
	static level_fixture::LevelAssets assets;
	static bool installed = false;
	if (installed)
		return;
	using level_fixture::Dun;
	assets.AddToArchive("nlevels\\l5data\\cornerstone.dun", Dun::Filled(6, 6, 0).Bytes());
	assets.AddToArchive("nlevels\\l5data\\uberroom.dun", Dun::Filled(6, 6, 0).Bytes());
	assets.AddToArchive("levels\\towndata\\sector1s.dun", Dun::Filled(33, 33, 100).Bytes());
	assets.AddToArchive("levels\\towndata\\sector2s.dun", Dun::Filled(33, 23, 100).Bytes());
	assets.AddToArchive("levels\\towndata\\sector3s.dun", Dun::Filled(23, 33, 100).Bytes());
	assets.AddToArchive("levels\\towndata\\sector4s.dun", Dun::Filled(23, 23, 100).Bytes());
	assets.AddToArchive("levels\\towndata\\automap.dun", Dun::Filled(40, 40, 0).Bytes());
	// Level 16's lair quarters.
	for (const char *quarter : { "vhor1", "vhor2a", "vhor2b", "vhor3a", "vhor3b", "vhor4a", "vhor4b" })
		assets.AddToArchive(std::string("levels\\l4data\\") + quarter + ".dun", Dun::Filled(6, 6, 6).Bytes());
	assets.Install();
	installed = true;
}

void GenerateLevels(benchmark::State &state, int level)
{
	InstallLevelAssets();
	InstallMegaTiles();
	CurrentLevel = static_cast<uint8_t>(level);
	CurrentLevelType = GetDungeonTypeForLevel(level);
	uint32_t seed = 0;
	int64_t attempts = 0;
	int64_t plans = 0;
	for (auto _ : state) {
		LayoutAttemptSeeds[level] = {};
		GenerateLevelLayout(seed++, EntryFromAbove);
		const bool cathedral = CurrentLevelType == DTYPE_CATHEDRAL || CurrentLevelType == DTYPE_CRYPT;
		attempts += cathedral ? LastCathedralLayout.attempts : LayoutAttempts;
		plans += cathedral ? LastCathedralLayout.plans : 0;
		benchmark::DoNotOptimize(PieceMap);
	}
	state.counters["attempts"] = benchmark::Counter(static_cast<double>(attempts), benchmark::Counter::kAvgIterations);
	state.counters["plans"] = benchmark::Counter(static_cast<double>(plans), benchmark::Counter::kAvgIterations);
}

void Cathedral(benchmark::State &state)
{
	GenerateLevels(state, static_cast<int>(state.range(0)));
}
BENCHMARK(Cathedral)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

void Catacombs(benchmark::State &state)
{
	GenerateLevels(state, static_cast<int>(state.range(0)));
}
BENCHMARK(Catacombs)->DenseRange(5, 8)->Unit(benchmark::kMicrosecond);

void Caves(benchmark::State &state)
{
	GenerateLevels(state, static_cast<int>(state.range(0)));
}
BENCHMARK(Caves)->DenseRange(9, 12)->Unit(benchmark::kMicrosecond);

void Hell(benchmark::State &state)
{
	GenerateLevels(state, static_cast<int>(state.range(0)));
}
BENCHMARK(Hell)->DenseRange(13, 16)->Unit(benchmark::kMicrosecond);

void Nest(benchmark::State &state)
{
	GenerateLevels(state, static_cast<int>(state.range(0)));
}
BENCHMARK(Nest)->DenseRange(17, 20)->Unit(benchmark::kMicrosecond);

void Crypt(benchmark::State &state)
{
	GenerateLevels(state, static_cast<int>(state.range(0)));
}
BENCHMARK(Crypt)->DenseRange(21, 24)->Unit(benchmark::kMicrosecond);

void Town(benchmark::State &state)
{
	// Every entrance closed, so the hell entrance draws its floor.
	InstallLevelAssets();
	InstallMegaTiles();
	CurrentLevel = 0;
	CurrentLevelType = DTYPE_TOWN;
	uint32_t seed = 0;
	for (auto _ : state) {
		GenerateLevelLayout(seed++, EntryFromAbove);
		benchmark::DoNotOptimize(PieceMap);
	}
}
BENCHMARK(Town)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
