// A still interface over a running level: the core runs on the synthetic data folder at the host's
// 1280 x 720 in the 3D view (render mode 0), nothing pressed, and each iteration is one host tick and its
// frame record: first in the town, then on the cathedral's first level with its monsters idle (those that
// see the hero on its arrival are slain first, so that none comes for it). Times per tick.
//
// Instructions per tick of the whole process: `bench_still_interface --count-instructions` runs this
// program under callgrind four times (each scene for a short and a long fixed number of ticks, all threads
// counted: the host thread's tick and the game thread's frame alike) and prints, per scene, the difference
// of the two runs' total Ir divided by the difference of their ticks, which leaves out the start, the level
// entry and the first frame record's build of the level mesh. `--still-ticks=N` alone runs each scene for
// exactly N ticks (as the counting runs do).
//
// The named functions alone (the host's tick and the engine's frame): run under callgrind with --collect-atstart=no
// --toggle-collect='*::HostTickWithFrame()' --toggle-collect='morvellian::EngineServices::RenderGameFrame()' and
// take the difference of a function's inclusive Ir between a short and a long run over the difference of
// its calls. Name no function that runs inside another named one: collection toggles at each, so nested
// names cancel out; and it leaves out whatever the game thread does outside RenderGameFrame.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "embedded_tick_bench.hpp"

using namespace morvellian;
using morvellian::bench::EnterCathedral;
using morvellian::bench::StartTownGame;

namespace {

constexpr auto StillTick = morvellian::bench::HostTickWithFrame;

void Run(benchmark::State &state)
{
	for (int i = 0; i < 20; ++i) // the interface settles
		StillTick();
	for (auto _ : state)
		StillTick();
}

void BM_StillTickTown(benchmark::State &state)
{
	if (!StartTownGame())
		return state.SkipWithError("the game did not start");
	Run(state);
}

void BM_StillTickCathedral(benchmark::State &state)
{
	if (!StartTownGame() || !EnterCathedral())
		return state.SkipWithError("the game did not reach the cathedral");
	Run(state);
}

int CountInstructions(const char *self)
{
	constexpr int ShortRun = 100;
	constexpr int LongRun = 600;
	std::printf("Instructions per still tick, whole process (all threads), 1280x720, 3D view: callgrind's total Ir of a run of %d ticks "
	            "less that of a run of %d, divided by %d.\n",
	    LongRun, ShortRun, LongRun - ShortRun);
	int failures = 0;
	for (const char *scene : { "Town", "Cathedral" }) {
		const std::optional<long long> perTick = morvellian::bench::CountPerTick(self, std::string("^BM_StillTick") + scene, "--still-ticks", ShortRun, LongRun);
		if (!perTick) {
			std::printf("%-10s a counting run under valgrind failed (its scene did not come) or played no ticks\n", scene);
			++failures;
			continue;
		}
		std::printf("%-10s %lld instructions per tick\n", scene, *perTick);
	}
	return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
	const morvellian::bench::BenchArgs args = morvellian::bench::ParseBenchArgs(argc, argv, "--still-ticks");
	if (args.countInstructions)
		return CountInstructions(argv[0]);
	struct Scene {
		const char *name;
		void (*body)(benchmark::State &);
	};
	for (const Scene &scene : { Scene { "BM_StillTickTown", BM_StillTickTown }, Scene { "BM_StillTickCathedral", BM_StillTickCathedral } }) {
		benchmark::internal::Benchmark *bench = benchmark::RegisterBenchmark(scene.name, scene.body)->Unit(benchmark::kMicrosecond);
		if (args.ticks)
			bench->Iterations(*args.ticks);
	}
	return morvellian::bench::RunBenchmarksAndShutdown(args.rest);
}
