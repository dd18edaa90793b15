/*
 * Drives the embedded game core from the host's side: a start that runs it up to its first frame,
 * ticks that each give it a turn, and a shutdown that takes it down. A test usually installs a
 * core script, starts through TestHost and then compares the tick results with HostLastError,
 * Stats, the host clock and GameExitStatus. Scripts and environment switches have to be in place
 * before the start, because the core thread is already running when the start returns. A process
 * accepts one start, so tests that start a core do so in a child process and leave the test
 * process unused.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "engine/sdl_thread.hpp"
#include "game/game_ticks.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/game_thread_state.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "VhorakUI/error_dialog.hpp"
#include "players/player_modes.hpp"
#include "levels/level_grids.hpp"
#include "utils/paths.hpp"
#include "fresh_process.hpp"
#include "log_capture.hpp"
#include "fixtures/test_host/test_host.hpp"

namespace morvellian {
namespace {

using test_host::PatternCoreOptions;
using test_host::RunPatternCore;
using test_host::SetCoreScript;
using test_host::Stats;
using test_host::TestHost;

// The refusal reads the same whether the earlier start succeeded, failed or was shut down, so the
// tests compare the whole text.
constexpr const char *AlreadyRunning = "the game is already running (one HostInit per process)";

// No child process is needed here, because a refused version starts nothing. The refusals follow
// one another in the same process and each must still give the version text, not the
// already-running one.
TEST(HostInitTest, ContractVersionsOutsideOneToSevenAreRefusedWithoutStarting)
{
	struct Case {
		uint32_t version;
		const char *text;
	};
	// 0 and 8 lie just outside the two ends of the accepted range. The largest 32-bit value must
	// be printed unsigned, as 4294967295; a signed conversion would show -1.
	const Case cases[] = {
		{ 0, "contract version 0 not supported (this game implements 1..7)" },
		{ 8, "contract version 8 not supported (this game implements 1..7)" },
		{ 0xFFFFFFFF, "contract version 4294967295 not supported (this game implements 1..7)" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.version);
		LogCapture log;
		TestHost host;
		EXPECT_FALSE(host.Start({ "prog" }, 0, 0, c.version));
		EXPECT_STREQ(HostLastError(), c.text);
		EXPECT_TRUE(log.Contains(std::string("HostInit: ") + c.text));
		EXPECT_FALSE(EmbeddedFlag);
	}
	// A null configuration is refused as version 0, so a host that passes nothing gets an ordinary
	// error text instead of a crash.
	EXPECT_FALSE(HostInit(nullptr));
	EXPECT_STREQ(HostLastError(), "contract version 0 not supported (this game implements 1..7)");

	// Nothing was started: the queries give the not-embedded answers and a shutdown does nothing.
	const HostTickResult result = HostTick(16, nullptr);
	// Without a game a tick reports ended = 1 with no frames, so a host loop that runs until the
	// end stops by itself.
	EXPECT_EQ(result.frames, 0u);
	EXPECT_EQ(result.ended, 1);
	HostShutdown();
	EXPECT_FALSE(EmbeddedFlag);
}

// The accepted range is walked in full. The stack must hold at least 64 << 20 = 67108864 bytes,
// the frame count of exactly 1 shows where the start hands control back, and the caller must not
// be taken for the game thread.
TEST(HostInitTest, EveryAcceptedVersionStartsTheCoreOnItsBigStackAndReturnsAfterTheFirstFrame)
{
	for (uint32_t version = 1; version <= 7; ++version) {
		SCOPED_TRACE(version);
		// Each version needs its own process, since the second start in a shared one would be
		// refused whatever its version.
		IN_FRESH_PROCESS({
			TestHost host;
			ASSERT_TRUE(host.Start({ "prog", "--set", "a=b" }, 0, 0, version));
			EXPECT_STREQ(HostLastError(), "");
			EXPECT_TRUE(EmbeddedFlag);
			EXPECT_EQ(HostContractVersion(), version);
			EXPECT_EQ(Stats().framesPresented.load(), 1) << "HostInit returns right after the first frame";
			EXPECT_GE(Stats().stackSize.load(), size_t { 64 } << 20);
			EXPECT_FALSE(IsGameThread());
			EXPECT_EQ(test_host::CoreArguments(), (std::vector<std::string> { "prog", "--set", "a=b" }));
		});
	}
}

TEST(HostInitTest, TheHostSwitchesReachTheInterfaceAndTheRestReachesTheCore)
{
	IN_FRESH_PROCESS({
		LogCapture log;
		TestHost host;
		ASSERT_TRUE(host.Start({ "prog", "--host-assets-dir", "/srv/assets", "--host-no-hd", "--host-hide-cursor", "-n" }));
		EXPECT_EQ(test_host::CoreArguments(), (std::vector<std::string> { "prog", "-n" }));
		EXPECT_EQ(GetAssetsPath().substr(0, 12), "\\srv\\assets\\");
		EXPECT_TRUE(IsHostCursorHidden());
		EXPECT_TRUE(log.Contains("Host: HD packs explicitly disabled"));
	});
	// With no arguments passed, the core still gets a list of one entry, so code that reads the
	// program name finds one.
	IN_FRESH_PROCESS({
		const HostInitConfig config { 7, 0, nullptr, 0, 0 };
		ASSERT_TRUE(HostInit(&config));
		EXPECT_EQ(test_host::CoreArguments(), (std::vector<std::string> { "skarvendel" }));
	});
}

// The size is read back from the frame the host gets, so the test sees what the surface became and
// not merely what was stored. For example, 0 x 300 gives 640 x 300: the width falls back and the
// height is kept.
TEST(HostInitTest, TheRequestedSizeGivesTheCoreSurface)
{
	struct Case {
		int32_t width, height;
		uint32_t surfaceWidth, surfaceHeight;
	};
	// Each zero is replaced on its own when the host start stores the size.
	const Case cases[] = { { 0, 0, 640, 480 }, { 0, 300, 640, 300 }, { 800, 0, 800, 480 }, { 320, 200, 320, 200 } };
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
		IN_FRESH_PROCESS({
			ASSERT_TRUE(TestHost().Start({ "prog" }, c.width, c.height));
			const HostFrame *frame = HostGetFrame();
			EXPECT_EQ(frame->uiWidth, c.surfaceWidth);
			EXPECT_EQ(frame->uiHeight, c.surfaceHeight);
		});
	}
}

TEST(HostInitTest, ASecondStartInTheProcessIsRefused)
{
	struct Case {
		const char *name;
		// Returns void because the ASSERT macros leave their function with a plain return. A
		// failed one leaves just this step, and the caller goes on with its own checks.
		void (*before)();
	};
	// The step runs inside the child, so the process has already used its one start when the test
	// tries again.
	const Case cases[] = {
		{ "after a successful start", [] { ASSERT_TRUE(TestHost().Start({ "prog" })); } },
		{ "after a failed start", [] {
		     // Returning 2 before any frame makes the start fail, and even that failed start uses
		     // up the process.
		     SetCoreScript([](int, char **) { return 2; });
		     ASSERT_FALSE(TestHost().Start({ "prog" }));
		 } },
		{ "after a shutdown", [] {
		     ASSERT_TRUE(TestHost().Start({ "prog" }));
		     HostShutdown();
		 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The script is cleared before the second attempt. Otherwise the failing script of the
		// second case would still be installed, and a wrongly started core would present no frame
		// for the unchanged count to reveal.
		IN_FRESH_PROCESS({
			c.before();
			SetCoreScript(nullptr);
			const int presented = Stats().framesPresented;
			EXPECT_FALSE(TestHost().Start({ "prog" }));
			EXPECT_STREQ(HostLastError(), AlreadyRunning);
			EXPECT_EQ(Stats().framesPresented.load(), presented) << "no second core runs";
		});
	}
}

// The start itself returns just false; the reason comes from HostLastError and the number from
// GameExitStatus. A tick and a shutdown after the failure must still be possible, so a host can
// use one clean-up path.
TEST(HostInitTest, AFailureBeforeTheFirstFrameBecomesOneErrorTextAndExitStatus)
{
	struct Case {
		const char *name;
		test_host::CoreScript script;
		const char *text;
		int32_t status;
	};
	// The three ways out are a plain return, the exit path and a fatal error. The last two never
	// reach a return statement, so their lambdas name the int result themselves; otherwise it
	// would be deduced as void and not fit the script type. A fatal error replaces the standard
	// text with its own and counts as status 1.
	const Case cases[] = {
		{ "CoreMain returns", [](int, char **) { return 3; }, "the game stopped before its first frame (exit status 3)", 3 },
		{ "exit path", [](int, char **) -> int { CleanupAndExit(4); }, "the game stopped before its first frame (exit status 4)", 4 },
		{ "fatal error", [](int, char **) -> int { FatalError("Unable to open main data archive"); },
		    "Error: Unable to open main data archive", 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		IN_FRESH_PROCESS({
			SetCoreScript(c.script);
			EXPECT_FALSE(TestHost().Start({ "prog" }));
			EXPECT_STREQ(HostLastError(), c.text);
			EXPECT_EQ(GameExitStatus(), c.status);
			EXPECT_FALSE(EmbeddedFlag);
			EXPECT_EQ(HostTick(16, nullptr).ended, 1);
			HostShutdown();
		});
	}
}

TEST(HostTickTest, EachTickRunsOnePresentedFrameOnTheHostClock)
{
	// The counts trace as follows: the start presents frame 1 at clock 0, the 16 ms tick frame 2,
	// the 0 ms tick frame 3, and five 33 ms ticks bring the total to 8. The clock then stands at
	// 16 + 165 = 181. A tick reports the frames counted since the last report, so the first one
	// gives 2 and the next 1.
	IN_FRESH_PROCESS({
		TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		EXPECT_EQ(HostClockMs(), 0);

		HostTickResult stored {};
		HostTickResult result = HostTick(16, &stored);
		EXPECT_EQ(Stats().framesPresented.load(), 2);
		EXPECT_EQ(Stats().clockAtLastFrame.load(), 16) << "the core sees the clock the host granted";
		EXPECT_EQ(result.frames, 2u) << "the first tick also takes the frame counted during the start";
		EXPECT_EQ(result.ended, 0);
		EXPECT_EQ(result.running, 0) << "no level runs in the pattern core";
		EXPECT_EQ(std::memcmp(&stored, &result, sizeof(result)), 0) << "the result is also stored through the pointer";

		result = host.Tick(0);
		EXPECT_EQ(result.frames, 1u);
		EXPECT_EQ(Stats().framesPresented.load(), 3) << "a tick of 0 ms still runs one frame";
		EXPECT_EQ(Stats().clockAtLastFrame.load(), 16);

		for (int i = 0; i < 5; ++i)
			host.Tick(33);
		EXPECT_EQ(Stats().framesPresented.load(), 8);
		EXPECT_EQ(HostClockMs(), 16 + 5 * 33);
		EXPECT_EQ(TotalGameFrames(), 8u);
	});
}

// The two cases leave the core thread in different states, returned or parked in the exit path,
// and the host must see the same results for both.
TEST(HostTickTest, TheTickThatEndsTheGameReportsItAndLaterTicksReturnAtOnce)
{
	struct Case {
		const char *name;
		test_host::CoreScript script;
		int32_t status;
	};
	const Case cases[] = {
		{ "CoreMain returns", [](int, char **) { return RunPatternCore({ .endAfterFrames = 2, .endStatus = 5 }); }, 5 },
		{ "exit path", [](int, char **) -> int {
		     // The pattern core returns here after its two frames, so the exit is taken on the
		     // game thread itself between two hand-offs.
		     RunPatternCore({ .endAfterFrames = 2 });
		     CleanupAndExit(6);
		 },
		    6 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// With an end after two frames, the start shows the first and the first tick the second.
		// The next tick finds no further frame, so it reports the end with a count of 0. The clock
		// is read after that to show that later ticks do not advance it.
		IN_FRESH_PROCESS({
			SetCoreScript(c.script);
			TestHost host;
			ASSERT_TRUE(host.Start({ "prog" }));
			EXPECT_EQ(host.Tick().ended, 0);
			const HostTickResult last = host.Tick(16);
			EXPECT_EQ(last.ended, 1);
			EXPECT_EQ(last.frames, 0u);
			EXPECT_EQ(GameExitStatus(), c.status);
			const int32_t clock = HostClockMs();
			const HostTickResult after = host.Tick(16);
			EXPECT_EQ(after.ended, 1);
			EXPECT_EQ(after.frames, 0u);
			EXPECT_EQ(HostClockMs(), clock) << "nothing runs after the end";
			HostShutdown(); // joins the returned thread, lets the parked one be
			EXPECT_FALSE(EmbeddedFlag);
		});
	}
}

/// True once a core thread other than the game thread has taken the exit path while the game thread runs.
bool EndIsPending()
{
	GameThreadState &state = GameThread();
	// The flag is changed by another thread, so it is read under the state's own mutex. The answer
	// can be old by the time the caller uses it, which does no harm to a loop that waits for it to
	// become true.
	const std::lock_guard lock(state.mutex);
	return state.endPending;
}

// The order of events is forced by waiting on flags, not by timing: EndIsPending holds the game
// thread back, hostHasTurn holds the failing thread back, and IsGameEnded holds the host back.
TEST(HostTickTest, AFatalErrorOnAnotherCoreThreadEndsTheGameWhereTheGameThreadHandsOff)
{
	// A thread of the core's own (as the level load is) fails fatally. While the game thread goes on
	// working, the host learns of the end only once the game thread has stopped at its next frame: before
	// the first frame as the start's failure, after it as the end of the game, with the error dialog. While
	// the host has the turn, its next tick reports the end. The process ends normally with both threads
	// blocked.
	struct Case {
		const char *name;
		int framesBefore; ///< frames the game thread presents before it starts the failing thread
		bool gameWorks;   ///< the game thread works on until the failing thread has taken the exit path
		// When set, the start returns false with the error as its text; otherwise the start
		// succeeds and the first tick reports the end.
		bool failsStart;
		bool whileHostHasTurn = false; ///< the thread fails once the host has the turn after the first frame
	};
	const Case cases[] = {
		{ "before the first frame", 0, true, true },
		{ "after the first frame", 1, true, false },
		{ "while the host has the turn", 0, false, false, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The deadline turns a hand-off that never comes into a failed test after 30 seconds
		// instead of a run that hangs.
		fresh_process::RunWithDeadline(std::chrono::seconds(30), [&] {
			// These locals are static because the presenter and the script are lambdas without
			// captures, and because core threads still blocked at the end of the body may refer to
			// them.
			static std::mutex dialogMutex;
			static std::string dialog;
			SetErrorDialogPresenter([](std::string_view caption, std::string_view message) {
				const std::lock_guard lock(dialogMutex);
				// The text is appended and not assigned, so a dialog shown twice would make the
				// comparison at the end fail.
				dialog.append(caption).append(": ").append(message);
			});
			static Case current;
			current = c;
			// Atomic because the host thread writes it while the failing thread polls it.
			static std::atomic<bool> hostHasTurn { false };
			SetCoreScript([](int, char **) -> int {
				if (current.framesBefore > 0)
					RunPatternCore({ .endAfterFrames = current.framesBefore });
				// Static, so the handle is not destroyed with the script's stack frame while its
				// thread is still blocked in FatalError.
				static SdlThread loader;
				loader = SdlThread([] {
					// In the first two cases the condition is false at once and the thread fails
					// without waiting.
					while (current.whileHostHasTurn && !hostHasTurn)
						SDL_Delay(1);
					FatalError("Unable to load the level");
				});
				// Presents nothing while it waits, so the end is already pending when the game
				// thread comes to its next frame. The third case skips the wait and presents its
				// first frame normally.
				while (current.gameWorks && !EndIsPending())
					SDL_Delay(1);
				return RunPatternCore({});
			});
			TestHost host;
			if (c.failsStart) {
				EXPECT_FALSE(host.Start({ "prog" }));
				EXPECT_STREQ(HostLastError(), "Error: Unable to load the level");
			} else {
				ASSERT_TRUE(host.Start({ "prog" }));
				hostHasTurn = true;
				// The failing thread ends the game while the host has the turn; the next tick reports it.
				if (c.whileHostHasTurn) {
					// Polls without ticking, which shows that the game can end while the host
					// keeps the turn.
					while (!IsGameEnded())
						std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}
				EXPECT_EQ(host.Tick().ended, 1);
			}
			EXPECT_TRUE(IsGameEnded());
			EXPECT_EQ(GameExitStatus(), 1);
			const int frames = Stats().framesPresented.load();
			// Gives a game thread that wrongly went on 300 ms to present something; the frame
			// count taken before the pause must not move.
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			EXPECT_EQ(Stats().framesPresented.load(), frames) << "the game thread ran on after the host was told of the end";
			{
				const std::lock_guard lock(dialogMutex);
				// A failed start reports through HostLastError alone, so no dialog text is
				// expected there.
				EXPECT_EQ(dialog, c.failsStart ? "" : "Error: Unable to load the level") << "the error dialog shows it after the first frame";
			}
			HostShutdown();
			SetErrorDialogPresenter(nullptr);
		});
	}
}

TEST(HostShutdownTest, ACoreThatQuitsOnTheFirstQuitEventStopsAtOnce)
{
	// The clock shows the cost of the shutdown: 16 ms from the one tick plus a single 50 ms
	// hand-off, in which the core takes the quit event and returns.
	IN_FRESH_PROCESS({
		TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		host.Tick();
		HostShutdown();
		EXPECT_EQ(Stats().quitEvents.load(), 1);
		EXPECT_TRUE(IsGameEnded());
		EXPECT_EQ(GameExitStatus(), 0);
		EXPECT_EQ(HostClockMs(), 16 + 50);
		EXPECT_FALSE(EmbeddedFlag);
		EXPECT_EQ(host.Tick().ended, 1);
		HostShutdown(); // a second shutdown only repeats the release steps
		EXPECT_FALSE(TestHost().Start({ "prog" }));
		EXPECT_STREQ(HostLastError(), AlreadyRunning);
	});
}

TEST(HostShutdownTest, ACoreThatIgnoresQuitIsAbandonedAfter600HandOffs)
{
	// The numbers hang together: 600 hand-offs of 50 ms give 30000 ms on a clock that started at
	// 0, 12 quit events mean one for every 50 hand-offs, and the frame from the start makes 601.
	IN_FRESH_PROCESS({
		SetCoreScript([](int, char **) { return RunPatternCore({ .ignoreQuit = true }); });
		LogCapture log;
		TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		HostShutdown();
		EXPECT_EQ(Stats().framesPresented.load(), 1 + 600);
		EXPECT_EQ(Stats().quitEvents.load(), 12);
		EXPECT_EQ(HostClockMs(), 30000);
		EXPECT_TRUE(log.Contains("HostShutdown: the game did not quit; abandoning its thread"));
		EXPECT_FALSE(EmbeddedFlag);
		EXPECT_EQ(host.Tick().ended, 1);
	});
}

TEST(HostShutdownTest, TheProcessEndsNormallyWithAnAbandonedOrParkedThread)
{
	// The threadsafe style runs the test program anew for each child instead of carrying on from a
	// bare fork, which matters for code that starts threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The core ignores quit, so its thread still exists when std::exit runs the static
	// destructors. Exit code 0 is the proof that they get along; the empty pattern accepts
	// whatever was printed.
	EXPECT_EXIT(
	    {
		    SetCoreScript([](int, char **) { return RunPatternCore({ .ignoreQuit = true }); });
		    TestHost().Start({ "prog" });
		    HostShutdown();
		    std::exit(0);
	    },
	    testing::ExitedWithCode(0), "");
	// One frame is shown by the start, and the tick then lets the core reach the exit path and
	// park. The child's exit code carries IsGameEnded out, so a game that did not end gives 1 and
	// fails the test.
	EXPECT_EXIT(
	    {
		    SetCoreScript([](int, char **) -> int { RunPatternCore({ .endAfterFrames = 1 }); CleanupAndExit(0); });
		    TestHost host;
		    host.Start({ "prog" });
		    host.Tick();
		    HostShutdown();
		    std::exit(IsGameEnded() ? 0 : 1);
	    },
	    testing::ExitedWithCode(0), "");
}

TEST(HostTickTest, DiagnosticSwitchesJumpToTheStartLevelOnceAndKeepTheHeroAlive)
{
	// The start counts frame 1 and the 29 ticks of the loop bring it to 30, so the next tick is
	// the 31st and makes the jump. In the life part, a loss of 9 * 64 = 576 takes 640 down to 64,
	// and the hook must add the same 576 to the life and to the base.
	IN_FRESH_PROCESS({
		setenv("SKARVENDEL_HOST_START_LEVEL", "40", 1);
		setenv("SKARVENDEL_HOST_LEVEL_SEED", "7", 1);
		setenv("SKARVENDEL_HOST_GOD", "1", 1);
		SetCoreScript([](int, char **) { return RunPatternCore({ .runGame = true, .queueSounds = false }); });
		LogCapture log;
		TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		for (int tick = 1; tick < 30; ++tick)
			ASSERT_EQ(host.Tick().running, 1);
		EXPECT_EQ(TotalGameFrames(), 30u);
		EXPECT_EQ(LocalPlayer()->plrlevel, 0) << "no jump before the 31st counted frame";
		host.Tick();
		EXPECT_EQ(LocalPlayer()->plrlevel, 16) << "the level is clamped to 16";
		EXPECT_EQ(LocalPlayer()->_pMode, static_cast<int8_t>(PlayerMode::NewLevel)) << "the level change to the next level started";
		// The pattern core loads no level; its arrival is what the level load does.
		LocalPlayer()->_pChangingLevel = false;
		EXPECT_TRUE(log.Contains("SKARVENDEL_HOST_START_LEVEL: going to level 16"));
		for (uint32_t i = 0; i < 24; ++i) {
			// The sum wraps in 32 bits. For the first level, 7 * 0x9E3779B1 leaves 1401181143, and
			// adding 0x9E37 * 1 = 40503 gives 1401221646; each further level is 40503 higher.
			EXPECT_EQ(LevelSeeds.seeds[i], 7U * 0x9E3779B1U + 0x9E37U * (i + 1));
			EXPECT_FALSE(LevelSeeds.generated[i]);
		}
		for (int tick = 0; tick < 80; ++tick)
			host.Tick();
		EXPECT_EQ(log.Count("SKARVENDEL_HOST_START_LEVEL: going to level 16"), 1u) << "the jump is made once";

		LocalPlayer()->_pHitPoints = 64;
		host.Tick();
		EXPECT_EQ(LocalPlayer()->_pHitPoints, 640) << "god mode restores the life every tick";

		// The ticks a host frame catches up on each restore it too: the switch runs after every advancing
		// tick's world update, not only between host frames.
		const AdvancingTickHook hook = GetAdvancingTickHook();
		ASSERT_NE(hook, nullptr) << "the life switch is not run by the game's ticks";
		LocalPlayer()->_pHitPoints = 64;
		hook();
		EXPECT_EQ(LocalPlayer()->_pHitPoints, 640);
		// Hits lower the base life with the life; the base comes back with it, or the life worked out again
		// from the base when the hero's items are counted (a save loading) would leave the hero dead.
		Player &hero = *LocalPlayer();
		const int32_t fullBase = hero._pHPBase;
		hero._pHitPoints -= 9 * 64;
		hero._pHPBase -= 9 * 64;
		hook();
		EXPECT_EQ(hero._pHitPoints, 640);
		EXPECT_EQ(hero._pHPBase, fullBase) << "the base life is raised with the life";
		LocalPlayer()->_pHitPoints = 0;
		hook();
		EXPECT_EQ(LocalPlayer()->_pHitPoints, 0) << "a dead hero stays dead";
	});
}

// The value is the largest 64-bit number, so the switch must be read unsigned and at full width.
// The script copies the generator as its first action, through a static pointer because it cannot
// capture the local.
TEST(HostInitTest, TheLocalSeedSwitchFixesTheLocalGeneratorBeforeTheCoreStarts)
{
	// The switch's value stands in for the clock of the process-start seed, with no random-device part.
	IN_FRESH_PROCESS({
		setenv("SKARVENDEL_HOST_LOCAL_SEED", "18446744073709551615", 1);
		Xoshiro128 seen;
		static Xoshiro128 *atStart = &seen;
		SetCoreScript([](int, char **) {
			*atStart = LocalRandom;
			// The copy above is taken before this call, so numbers drawn during the run cannot
			// change what is compared.
			return RunPatternCore({ .runGame = true, .queueSounds = false });
		});
		LogCapture log;
		TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		host.Tick();
		EXPECT_EQ(seen, SeedXoshiro128(UINT64_MAX, {}));
		EXPECT_TRUE(log.Contains("SKARVENDEL_HOST_LOCAL_SEED: local random generator seeded with 18446744073709551615"));
	});
	// Empty, it is not set: the process-start seed stays.
	IN_FRESH_PROCESS({
		setenv("SKARVENDEL_HOST_LOCAL_SEED", "", 1);
		const Xoshiro128 before = LocalRandom;
		SetCoreScript([](int, char **) { return RunPatternCore({ .runGame = true, .queueSounds = false }); });
		TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		EXPECT_EQ(LocalRandom, before);
		EXPECT_NE(before, SeedXoshiro128(0, {}));
	});
}

TEST(HostTickTest, StartLevelsBelowOneMakeNoJump)
{
	// Forty ticks and the start make 41 counted frames, well past the 31st, at which a valid level
	// would have caused the jump.
	IN_FRESH_PROCESS({
		setenv("SKARVENDEL_HOST_START_LEVEL", "-3", 1);
		SetCoreScript([](int, char **) { return RunPatternCore({ .runGame = true, .queueSounds = false }); });
		TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		for (int tick = 0; tick < 40; ++tick)
			host.Tick();
		EXPECT_EQ(LocalPlayer()->plrlevel, 0);
		EXPECT_NE(LocalPlayer()->_pMode, static_cast<int8_t>(PlayerMode::NewLevel));
		EXPECT_EQ(GetAdvancingTickHook(), nullptr) << "no life switch without SKARVENDEL_HOST_GOD";
	});
}

} // namespace
} // namespace morvellian
