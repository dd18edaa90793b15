// The level mesh: one full rebuild per level type (the generated cathedral, the catacomb rooms, the town
// with its houses, cards and relief, and generated caves, hell, nest and crypt levels; piece images drawn
// afresh, every tile cut, the atlas composed), the rebuild after a door opens (piece images kept), and the check the host frame makes every
// frame when nothing changed (the palette table and the level hash). A full rebuild reports its share of
// the frame's budget for it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <SDL.h>

#include "fixtures/level_art/level_art.hpp"
#include "levels/level_grids.hpp"
#include "level_mesh/level_mesh.hpp"

namespace {

using namespace morvellian;
using namespace level_art_fixture;

struct BenchLevel {
	FakeLevelMeshServices services;
	std::unique_ptr<LevelArt> art;

	explicit BenchLevel(const std::string &name)
	{
		SDL_LogSetAllPriority(SDL_LOG_PRIORITY_WARN);
		InstallGreyPalette();
		for (const FixtureLevel &level : FixtureLevels()) {
			if (level.name != name)
				continue;
			art = LoadStandardArt(level.levelType);
			services.art = art->Art();
			PrepareFixtureLevel(level, services);
		}
		MarkLevelMeshDirty();
		BuildLevelMesh3D(GetLevelMeshState());
	}
};

/// A level's mesh is built on the frame that enters it: `of_budget` is a build's share of the 8 ms that
/// frame may spend on it.
constexpr double BuildBudgetMs = 8.0;

void FullRebuild(benchmark::State &state, const char *name)
{
	BenchLevel level(name);
	std::chrono::steady_clock::duration built {};
	for (auto _ : state) {
		MarkLevelMeshDirty();
		const auto start = std::chrono::steady_clock::now();
		benchmark::DoNotOptimize(BuildLevelMesh3D(GetLevelMeshState()));
		built += std::chrono::steady_clock::now() - start;
	}
	state.counters["vertices"] = static_cast<double>(GetLevelMeshState().mesh.vertices.size());
	const double ms = std::chrono::duration<double, std::milli>(built).count() / static_cast<double>(state.iterations());
	state.counters["of_budget"] = ms / BuildBudgetMs;
}
BENCHMARK_CAPTURE(FullRebuild, cathedral, "cathedral level 1 seed 123")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRebuild, catacombs, "catacomb rooms")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRebuild, town, "town")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRebuild, caves, "caves level 10 seed 4711")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRebuild, hell, "hell level 14 seed 4711")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRebuild, nest, "nest level 18 seed 4711")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRebuild, crypt, "crypt level 22 seed 4711")->Unit(benchmark::kMillisecond);

void DoorRebuild(benchmark::State &state)
{
	BenchLevel level("cathedral level 1 seed 123");
	for (auto _ : state) {
		level.services.objects[0].state ^= 1;
		benchmark::DoNotOptimize(BuildLevelMesh3D(GetLevelMeshState()));
	}
}
BENCHMARK(DoorRebuild)->Unit(benchmark::kMillisecond);

void UnchangedFrame(benchmark::State &state)
{
	BenchLevel level("cathedral level 1 seed 123");
	for (auto _ : state) {
		UpdateLevelPaletteTable();
		benchmark::DoNotOptimize(BuildLevelMesh3D(GetLevelMeshState()));
	}
}
BENCHMARK(UnchangedFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
