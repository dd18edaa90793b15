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
// --toggle-collect='*::StillTick()' --toggle-collect='morvellian::EngineServices::RenderGameFrame()' and
// take the difference of a function's inclusive Ir between a short and a long run over the difference of
// its calls. Name no function that runs inside another named one: collection toggles at each, so nested
// names cancel out; and it leaves out whatever the game thread does outside RenderGameFrame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/hostinterface/host_ticks.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "hostinterface/host_api.hpp"
#include "hostinterface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_tick.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

using namespace morvellian;

namespace {

// One tick of the host with nothing pressed, and its frame record.
[[gnu::noinline]] void StillTick()
{
	HostTick(50, nullptr);
	benchmark::DoNotOptimize(HostGetFrame());
}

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

/// The monsters that see the hero, or already go for it, would come and fight: they are slain on arrival
/// (their deaths played out), so that every monster left on the level stands idle out of the hero's sight.
void SlayWatchingMonsters()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (ActiveMonsters[i] < MaxPlrs || monster.life < 64 || monster.mode == MonsterMode::Death)
			continue;
		if (IsMonsterSeen(monster) || monster.alertTicks != 0 || monster.mode != MonsterMode::Stand)
			KillMonster(monster, 0, false);
	}
}

bool EnterCathedral()
{
	static bool entered = [] {
		Player &hero = *LocalPlayer();
		TriggerList[TriggerCount++] = { hero.position.tile.x, hero.position.tile.y, TriggerTownWarpDown, 1 };
		if (!test::TickUntilRunning([&] { return CurrentLevel == 1 && ModeOf(hero) == PlayerMode::Stand; }))
			return false;
		SlayWatchingMonsters();
		for (int i = 0; i < 100; ++i)
			StillTick();
		return CurrentLevel == 1 && ModeOf(hero) == PlayerMode::Stand;
	}();
	return entered;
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

void BM_StillTickCathedral(benchmark::State &state)
{
	if (!StartTownGame() || !EnterCathedral())
		return state.SkipWithError("the game did not reach the cathedral");
	Run(state);
}

/// The total Ir of a callgrind output file (its `totals:` or `summary:` line), if it has one.
std::optional<long long> CallgrindTotal(const std::string &path)
{
	std::ifstream in(path);
	for (std::string line; std::getline(in, line);) {
		for (const char *key : { "totals:", "summary:" }) {
			if (line.rfind(key, 0) == 0)
				return std::atoll(line.c_str() + std::strlen(key));
		}
	}
	return std::nullopt;
}

/// Runs this program under callgrind for one scene and a fixed number of ticks; the whole process's Ir.
std::optional<long long> CountRun(const char *self, const char *scene, int ticks)
{
	const std::string out = "/tmp/still_tick_count." + std::to_string(getpid()) + "." + scene + "." + std::to_string(ticks);
	const std::string outArg = "--callgrind-out-file=" + out;
	const std::string filter = std::string("--benchmark_filter=^BM_StillTick") + scene;
	const std::string ticksArg = "--still-ticks=" + std::to_string(ticks);
	std::fflush(nullptr);
	const pid_t child = fork();
	if (child < 0)
		return std::nullopt;
	if (child == 0) {
		if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
			_exit(127);
		execlp("valgrind", "valgrind", "--tool=callgrind", outArg.c_str(), self, filter.c_str(), ticksArg.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	int status = 0;
	if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return std::nullopt;
	const std::optional<long long> total = CallgrindTotal(out);
	std::remove(out.c_str());
	return total;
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
		const std::optional<long long> shortRun = CountRun(self, scene, ShortRun);
		const std::optional<long long> longRun = CountRun(self, scene, LongRun);
		if (!shortRun || !longRun) {
			std::printf("%-10s the counting run under valgrind failed\n", scene);
			++failures;
			continue;
		}
		std::printf("%-10s %lld instructions per tick\n", scene, (*longRun - *shortRun) / (LongRun - ShortRun));
	}
	return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
	std::optional<int> ticks;
	std::vector<char *> args;
	for (int i = 0; i < argc; ++i) {
		if (std::strcmp(argv[i], "--count-instructions") == 0)
			return CountInstructions(argv[0]);
		if (std::strncmp(argv[i], "--still-ticks=", 14) == 0)
			ticks = std::atoi(argv[i] + 14);
		else
			args.push_back(argv[i]);
	}
	struct Scene {
		const char *name;
		void (*body)(benchmark::State &);
	};
	for (const Scene &scene : { Scene { "BM_StillTickTown", BM_StillTickTown }, Scene { "BM_StillTickCathedral", BM_StillTickCathedral } }) {
		benchmark::internal::Benchmark *bench = benchmark::RegisterBenchmark(scene.name, scene.body)->Unit(benchmark::kMicrosecond);
		if (ticks)
			bench->Iterations(*ticks);
	}
	int count = static_cast<int>(args.size());
	args.push_back(nullptr);
	benchmark::Initialize(&count, args.data());
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	HostShutdown();
	return 0;
}
