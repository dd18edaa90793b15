// A still interface over a running level: the core runs on the synthetic data folder at the host's
// 1280 x 720 in the 3D view (render mode 0), nothing pressed, and each iteration is one host tick and its
// frame record: first in the town, then on the cathedral's first level. Times per tick; for instruction
// counts run it under callgrind, e.g.
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*::StillTick()'
//     --toggle-collect='morvellian::EngineServices::RenderGameFrame()'
//     bench_still_interface --benchmark_filter=Town --benchmark_min_time=0.05 (one command line)
// and again with --benchmark_min_time=3; a tick's cost is the difference of a function's inclusive Ir
// between the two runs divided by the difference of its calls (callgrind_annotate --inclusive=yes, or
// the calls= lines), which leaves out the setup and the first frame record's build of the level mesh.
// The host thread's tick is StillTick, the game thread's frame the engine's RenderGameFrame (its drawing,
// the view clear and the interface layer's compare, which runs when the frame is presented). Name no
// function that runs inside another named one: collection toggles at each, so nested names cancel out.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/hostinterface/host_ticks.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "hostinterface/host_api.hpp"
#include "hostinterface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

using namespace morvellian;

namespace {

bool StartTownGame()
{
	static test::DataTree tree;
	static bool started = [] {
		test::WriteGameDataFolder(tree.Dir("game"), 1);
		static std::vector<std::string> storage { "skarvendel", "--data-dir", tree.Folder("game"), "--save-dir", tree.Folder("save"), "--config-dir",
			tree.Folder("config"), "--host-assets-dir", test::ShippedAssetsFolder().string(), "--host-hero", "Aria", "--host-class", "warrior" };
		static std::vector<char *> argv;
		for (std::string &arg : storage)
			argv.push_back(arg.data());
		argv.push_back(nullptr);
		ApplyRenderMode(0);
		HostInitConfig config { 7, static_cast<int>(storage.size()), argv.data(), 1280, 720 };
		if (!HostInit(&config))
			return false;
		return test::TickUntilRunning(test::LocalHeroStands);
	}();
	return started;
}

bool EnterCathedral()
{
	static bool entered = [] {
		Player &hero = *LocalPlayer();
		TriggerList[TriggerCount++] = { hero.position.tile.x, hero.position.tile.y, TriggerTownWarpDown, 1 };
		return test::TickUntilRunning([&] { return CurrentLevel == 1 && ModeOf(hero) == PlayerMode::Stand; });
	}();
	return entered;
}

// One tick of the host with nothing pressed, and its frame record.
[[gnu::noinline]] void StillTick()
{
	HostTick(50, nullptr);
	benchmark::DoNotOptimize(HostGetFrame());
}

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
BENCHMARK(BM_StillTickTown)->Unit(benchmark::kMicrosecond);

void BM_StillTickCathedral(benchmark::State &state)
{
	if (!StartTownGame() || !EnterCathedral())
		return state.SkipWithError("the game did not reach the cathedral");
	Run(state);
}
BENCHMARK(BM_StillTickCathedral)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	HostShutdown();
	return 0;
}
