// Time and attempts per generated level, per level type: cathedral levels 1 to 4, crypt levels 21 to 24
// and the town. Each iteration builds the level from the next seed; the counters give the layout
// attempts and room plans a level needed on average.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "fixtures/levels/level_fixtures.hpp"
#include "levels/cathedral.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"

namespace {

using namespace morvellian;

/// A mega tile table large enough for every tile the generators write.
void InstallMegaTiles()
{
	MegaTileTable.assign(220, {});
	for (int t = 0; t < 220; ++t) {
		for (int k = 0; k < 4; ++k)
			MegaTileTable[t].pieces[k] = static_cast<uint16_t>(t * 4 + k);
	}
}

void GenerateLevels(benchmark::State &state, int level)
{
	InstallMegaTiles();
	CurrentLevel = static_cast<uint8_t>(level);
	CurrentLevelType = GetDungeonTypeForLevel(level);
	uint32_t seed = 0;
	int64_t attempts = 0;
	int64_t plans = 0;
	for (auto _ : state) {
		LayoutAttemptSeeds[level] = {};
		GenerateLevelLayout(seed++, EntryFromAbove);
		attempts += LastCathedralLayout.attempts;
		plans += LastCathedralLayout.plans;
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

void Crypt(benchmark::State &state)
{
	// The crypt's set pieces come from the data archive; a small stand-in of each fits any hall.
	static level_fixture::LevelAssets assets;
	static bool installed = false;
	if (!installed) {
		level_fixture::Dun piece = level_fixture::Dun::Filled(6, 6, 0);
		assets.AddToArchive("nlevels\\l5data\\cornerstone.dun", piece.Bytes());
		assets.AddToArchive("nlevels\\l5data\\uberroom.dun", piece.Bytes());
		assets.Install();
		installed = true;
	}
	GenerateLevels(state, static_cast<int>(state.range(0)));
}
BENCHMARK(Crypt)->DenseRange(21, 24)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
