// A recorded game replayed with "--timedemo" against the same game run live. The core runs embedded on the
// synthetic data folder at 640 x 480 in the classic view, each run in a child process of its own (the core
// starts once per process): a new warrior's game is saved as the game menu saves it, then the saved game is
// continued with "--record 3" while clicks on the floor are queued every 40 ticks for 400 ticks and the game
// is quit. Timed, from the first tick of the running level to the game's end:
//   BM_TimedemoReplay: "--demo 3 --timedemo", the recorded events handed out by the demo player;
//   BM_LiveRun:        the saved game continued without a demo and without rendering (no frame is drawn
//                      once the level runs: the frame renderers are taken out, so each frame is handed
//                      over undrawn), the same clicks queued at the same ticks, for as many game ticks as
//                      the replay ran, 50 ms of game time per host tick.
// Manual time per run (wall clock in the child); the counter "ticks" is the game ticks a run played.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "core/host_interface/host_ticks.hpp"
#include "engine/host_events.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "loadsave/save_services.hpp"
#include "menus/engine_services.hpp"

using namespace morvellian;

namespace {

constexpr int RecordedTicks = 400;
constexpr int ClickEvery = 40;
constexpr int TickLimit = 20000;

test::DataTree &Tree()
{
	static test::DataTree tree;
	static const bool written = (test::WriteGameDataFolder(tree.Dir("game"), 1), true);
	(void)written;
	return tree;
}

std::filesystem::path SaveFile(const char *name)
{
	return Tree().Dir("save") / name;
}

test::Args CoreArgs(const std::vector<std::string> &extra)
{
	std::vector<std::string> args = test::HeroArgs(Tree()).storage;
	args.erase(args.begin()); // the program name, which Args puts first again
	args.insert(args.end(), extra.begin(), extra.end());
	return test::Args(args);
}

bool StartCore(test::Args &args)
{
	HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
	return HostInit(&config) && test::TickUntilRunning(test::LocalHeroStands);
}

/// The scripted input of a tick: every `ClickEvery` ticks a click on the floor, alternately left and right
/// of the hero.
void PushInputOfTick(int tick)
{
	if (tick % ClickEvery != 0)
		return;
	const int x = (tick / ClickEvery) % 2 == 0 ? 200 : 440;
	const int y = 160;
	SDL_Event motion {};
	motion.type = SDL_MOUSEMOTION;
	motion.motion.x = x;
	motion.motion.y = y;
	PushHostEvent(motion);
	for (const bool down : { true, false }) {
		SDL_Event button {};
		button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		button.button.button = SDL_BUTTON_LEFT;
		button.button.state = down ? SDL_PRESSED : SDL_RELEASED;
		button.button.x = x;
		button.button.y = y;
		PushHostEvent(button);
	}
}

/// Ticks until the game ends; the game ticks it played, or -1 when it did not end within the limit.
int TickUntilEnded(int firstTick = 0, bool scripted = false)
{
	int frames = 0;
	for (int tick = firstTick; tick < TickLimit; ++tick) {
		if (scripted)
			PushInputOfTick(tick);
		const HostTickResult result = HostTick(50, nullptr);
		frames += static_cast<int>(result.frames);
		if (result.ended != 0)
			return frames;
	}
	return -1;
}

struct RunResult {
	double seconds = 0;
	int ticks = 0;
};

/// Runs `body` in a child process, which reports its result through a pipe; false when it failed.
template <typename Body>
bool InChild(Body body, RunResult &result)
{
	int fds[2];
	if (pipe(fds) != 0)
		return false;
	std::fflush(nullptr);
	const pid_t child = fork();
	if (child < 0)
		return false;
	if (child == 0) {
		close(fds[0]);
		RunResult mine;
		const bool ok = body(mine);
		HostShutdown();
		const ssize_t written = ok ? write(fds[1], &mine, sizeof mine) : 0;
		_exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
	}
	close(fds[1]);
	const ssize_t read = ::read(fds[0], &result, sizeof result);
	close(fds[0]);
	int status = 0;
	return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && read == static_cast<ssize_t>(sizeof result);
}

/// The saved hero and the recorded demo, made once per program run; what failed, empty when nothing did.
std::string PrepareRecording()
{
	static const std::string failure = []() -> std::string {
		Tree(); // written here, before the children that use it
		RunResult ignored;
		const bool saved = InChild([](RunResult &) {
			test::Args args = CoreArgs({});
			if (!StartCore(args))
				return false;
			// Saved as the game menu saves, between two ticks.
			GetSaveServices().SaveHeroToArchive(true);
			return true;
		},
		    ignored);
		if (!saved)
			return "the new hero's game did not start";
		if (!std::filesystem::exists(SaveFile("single_0.sv"))) {
			std::string names;
			for (const auto &entry : std::filesystem::directory_iterator(Tree().Dir("save")))
				names += " " + entry.path().filename().string();
			return "the save wrote no game:" + names;
		}
		std::filesystem::copy_file(SaveFile("single_0.sv"), SaveFile("start.sv"), std::filesystem::copy_options::overwrite_existing);
		const bool recorded = InChild([](RunResult &) {
			test::Args args = CoreArgs({ "--host-continue", "--record", "3" });
			if (!StartCore(args))
				return false;
			for (int tick = 0; tick < RecordedTicks; ++tick) {
				PushInputOfTick(tick);
				HostTick(50, nullptr);
			}
			SDL_Event quit {};
			quit.type = SDL_QUIT;
			PushHostEvent(quit);
			return TickUntilEnded() >= 0;
		},
		    ignored);
		if (!recorded)
			return "the recorded game did not end";
		return std::filesystem::exists(SaveFile("demo_3.dmo")) ? "" : "the recording wrote no demo file";
	}();
	return failure;
}

/// Puts the hero's save back as it was when the recording started (the recording wrote into it).
void RestoreStartSave()
{
	std::filesystem::copy_file(SaveFile("start.sv"), SaveFile("single_0.sv"), std::filesystem::copy_options::overwrite_existing);
}

int ReplayTicks = 0;

template <typename Body>
void TimeRuns(benchmark::State &state, Body body)
{
	if (const std::string failure = PrepareRecording(); !failure.empty())
		return state.SkipWithError(failure.c_str());
	int ticks = 0;
	for (auto _ : state) {
		RestoreStartSave();
		RunResult result;
		if (!InChild(body, result))
			return state.SkipWithError("the run did not end");
		state.SetIterationTime(result.seconds);
		ticks = result.ticks;
	}
	state.counters["ticks"] = ticks;
}

void BM_TimedemoReplay(benchmark::State &state)
{
	TimeRuns(state, [](RunResult &result) {
		test::Args args = CoreArgs({ "--demo", "3", "--timedemo" });
		if (!StartCore(args))
			return false;
		const auto start = std::chrono::steady_clock::now();
		result.ticks = TickUntilEnded();
		result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		return result.ticks >= 0;
	});
	ReplayTicks = static_cast<int>(state.counters["ticks"]);
}

void BM_LiveRun(benchmark::State &state)
{
	if (ReplayTicks <= 0)
		return state.SkipWithError("the replay ran first and played no ticks");
	TimeRuns(state, [](RunResult &result) {
		test::Args args = CoreArgs({ "--host-continue" });
		if (!StartCore(args))
			return false;
		// Between two host ticks the game thread waits for its turn, so the renderers change under no frame.
		SetGameFrameRenderers({});
		const auto start = std::chrono::steady_clock::now();
		int frames = 0;
		for (int tick = 0; frames < ReplayTicks && tick < TickLimit; ++tick) {
			PushInputOfTick(tick);
			frames += static_cast<int>(HostTick(50, nullptr).frames);
		}
		result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		result.ticks = frames;
		return frames >= ReplayTicks;
	});
}

} // namespace

BENCHMARK(BM_TimedemoReplay)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveRun)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
