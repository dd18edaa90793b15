#pragma once
// What the benches of whole embedded ticks share: the core started on the synthetic data folder at the
// host's 1280 x 720 in the 3D view, the way down to the cathedral's first level with the monsters that
// would come for the hero slain, one host tick with its frame record, and the instruction count of a run
// of this program under callgrind (the whole process, all its threads).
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

#include "core/host_interface/host_ticks.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_tick.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "run_status.hpp"

namespace morvellian::bench {

/// One tick of the host with nothing pressed, and its frame record.
[[gnu::noinline]] inline void HostTickWithFrame()
{
	HostTick(50, nullptr);
	benchmark::DoNotOptimize(HostGetFrame());
}

/// Starts the core on a synthetic data folder (kept for the process's life) at the given screen size and
/// ticks until the hero stands in the town; false when it did not get there (the reason on stderr). Call
/// it once per process. A bench sends no usage statistics, so the start does not ask about them; its game
/// has a fixed seed, so that every run (the counting runs among them) plays the same levels.
inline bool StartHostOnSyntheticData(int width, int height)
{
	setenv("SKARVENDEL_USAGE_STATS", "0", 1);
	test::FixSoloGameSeed();
	static test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	static test::Args args = test::HeroArgs(tree);
	HostInitConfig config { 7, args.argc(), args.argv(), width, height };
	if (!HostInit(&config)) {
		std::fprintf(stderr, "the core did not start: %s\n", HostLastError());
		return false;
	}
	if (test::TickUntilRunning(test::LocalHeroStands))
		return true;
	static FrontendState screen {};
	if (CopyFrontendState(&screen, sizeof(screen)) && screen.screenKind != FrontendScreenNone)
		std::fprintf(stderr, "the start stays on the front end's screen \"%s\"\n", screen.title);
	return false;
}

/// Starts the core once per process with the hero standing in the town; false when it did not start.
inline bool StartTownGame()
{
	static bool started = [] {
		ApplyRenderMode(0);
		return StartHostOnSyntheticData(1280, 720);
	}();
	return started;
}

/// The monsters that see the hero, or already go for it, would come and fight: they are slain on arrival
/// (their deaths played out), so that every monster left on the level stands idle out of the hero's sight.
inline void SlayWatchingMonsters()
{
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (ActiveMonsters[i] < MaxPlrs || monster.life < 64 || monster.mode == MonsterMode::Death)
			continue;
		if (IsMonsterSeen(monster) || monster.alertTicks != 0 || monster.mode != MonsterMode::Stand)
			KillMonster(monster, 0, false);
	}
}

/// Takes the hero down to the cathedral's first level once per process, the watching monsters slain and
/// 100 ticks played; false when it did not get there.
inline bool EnterCathedral()
{
	static bool entered = [] {
		Player &hero = *LocalPlayer();
		TriggerList[TriggerCount++] = { hero.position.tile.x, hero.position.tile.y, TriggerTownWarpDown, 1 };
		if (!test::TickUntilRunning([&] { return CurrentLevel == 1 && ModeOf(hero) == PlayerMode::Stand; }))
			return false;
		SlayWatchingMonsters();
		for (int i = 0; i < 100; ++i)
			HostTickWithFrame();
		return CurrentLevel == 1 && ModeOf(hero) == PlayerMode::Stand;
	}();
	return entered;
}

/// The total Ir of a callgrind output file (its `totals:` or `summary:` line), if it has one.
inline std::optional<long long> CallgrindTotal(const std::string &path)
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

/// Runs this program under callgrind with the benchmark filter and the tick count argument (`--NAME=N`,
/// which the program reads as the number of iterations); the whole process's Ir.
inline std::optional<long long> CountRun(const char *self, const std::string &filter, const char *ticksOption, int ticks)
{
	const std::string out = "/tmp/embedded_tick_count." + std::to_string(getpid()) + "." + std::to_string(ticks);
	const std::string outArg = "--callgrind-out-file=" + out;
	const std::string filterArg = "--benchmark_filter=" + filter;
	const std::string ticksArg = std::string(ticksOption) + "=" + std::to_string(ticks);
	std::fflush(nullptr);
	const pid_t child = fork();
	if (child < 0)
		return std::nullopt;
	if (child == 0) {
		if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
			_exit(127);
		execlp("valgrind", "valgrind", "--tool=callgrind", outArg.c_str(), self, filterArg.c_str(), ticksArg.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	int status = 0;
	if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return std::nullopt;
	const std::optional<long long> total = CallgrindTotal(out);
	std::remove(out.c_str());
	return total;
}

/// Instructions per tick of one scene: the Ir of a long run less that of a short one, over their ticks'
/// difference, which leaves out the start, the way to the scene and whatever is built once. None when a
/// run failed, or when the long run did not cost more than the short one (a tick costs something: the
/// runs then did not play their ticks).
inline std::optional<long long> CountPerTick(const char *self, const std::string &filter, const char *ticksOption, int shortRun, int longRun)
{
	const std::optional<long long> shortTotal = CountRun(self, filter, ticksOption, shortRun);
	const std::optional<long long> longTotal = CountRun(self, filter, ticksOption, longRun);
	if (!shortTotal || !longTotal || *longTotal <= *shortTotal)
		return std::nullopt;
	return (*longTotal - *shortTotal) / (longRun - shortRun);
}

/// The arguments of a bench program: whether it is to count instructions, the tick count given as
/// `TICKSOPTION=N`, and the rest for the benchmark library (the program's name first).
struct BenchArgs {
	bool countInstructions = false;
	std::optional<int> ticks;
	std::vector<char *> rest;
};

inline BenchArgs ParseBenchArgs(int argc, char **argv, const char *ticksOption)
{
	BenchArgs parsed;
	const std::string prefix = std::string(ticksOption) + "=";
	for (int i = 0; i < argc; ++i) {
		if (std::strcmp(argv[i], "--count-instructions") == 0) {
			parsed.countInstructions = true;
			return parsed;
		}
		if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
			parsed.ticks = std::atoi(argv[i] + prefix.size());
		else
			parsed.rest.push_back(argv[i]);
	}
	return parsed;
}

/// Runs the registered benchmarks with the given arguments, then shuts the core down; the program's exit
/// status (`RunBenchmarksForStatus`).
inline int RunBenchmarksAndShutdown(std::vector<char *> args)
{
	int count = static_cast<int>(args.size());
	args.push_back(nullptr);
	benchmark::Initialize(&count, args.data());
	const int status = RunBenchmarksForStatus();
	benchmark::Shutdown();
	HostShutdown();
	return status;
}

} // namespace morvellian::bench
