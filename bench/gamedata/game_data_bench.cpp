// The synthetic classic data folder: making its files from a seed, and writing its archives.
#include <filesystem>

#include <benchmark/benchmark.h>

#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"

namespace {

void BM_MakeTheFiles(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(morvellian::test::GameDataArchives(1));
}
BENCHMARK(BM_MakeTheFiles)->Unit(benchmark::kMillisecond);

void BM_WriteTheFolder(benchmark::State &state)
{
	morvellian::test::DataTree tree;
	for (auto _ : state)
		morvellian::test::WriteGameDataFolder(tree.Dir("game"), 1);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(tree.Dir("game") / "VHORDAT.MPQ")));
}
BENCHMARK(BM_WriteTheFolder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
