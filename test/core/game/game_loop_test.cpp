#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/game/first_level_fixture.hpp"
#include "core/game/game_test_support.hpp"
#include "core/game/recording_services.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "game/game_loop.hpp"
#include "game/game_ticks.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

class GameLoopTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		EmbeddedFlag = true;
		MultiplayerFlag = false;
		PauseMode = 0;
		CurrentLevelType = DTYPE_TOWN;
		ClearHostEvents();
		OptionsInstance().Gameplay.tickRate.SetValue(20);
		OptionsInstance().Graphics.colorCycling.SetValue(true);
		// The host's clock only moves once the game has started, as it does between host ticks.
		core.lua.onEvent = [this] { startClock = HostClockMs(); started = true; };
	}
	void TearDown() override
	{
		core.multiplayer.NetClose();
		EmbeddedFlag = false;
		PauseMode = 0;
		CurrentLevelType = DTYPE_TOWN;
	}
	/// The log entries of the world updates and the checks of one tick, in order.
	std::vector<std::string> TickEntries() const
	{
		std::vector<std::string> entries;
		for (const std::string &entry : core.log) {
			// Phase 0 is outside the world update: the level load's own light pass.
			if (entry.ends_with("@0"))
				continue;
			if (entry.find('@') != std::string::npos || entry == "ProcessHeroTriggers" || entry == "ProcessQuestLevelEvents"
			    || entry == "CyclePaletteColors" || entry.starts_with("PlaySfx"))
				entries.push_back(entry);
		}
		return entries;
	}
	/// Ends the game after the given number of frames, advancing the host's clock by one tick per frame.
	void StopAfterFrames(int frames)
	{
		core.engine.onFrame = [this, frames] {
			if (!started)
				return;
			AdvanceHostClock(50);
			if (++framesSeen >= frames)
				GameRunning = false;
		};
	}

	test::ExitGuard exitGuard;
	test::FirstLevelFixture firstLevel;
	test::RecordingCore core;
	int32_t startClock = 0;
	bool started = false;
	int framesSeen = 0;
};

TEST_F(GameLoopTest, EachTickUpdatesTheWorldInItsFixedOrder)
{
	const std::vector<std::string> dungeonTick = { "UpdatePlayers@1", "UpdateMonsters@2", "UpdateObjects@3", "UpdateMissiles@4",
		"UpdateGroundItems@5", "ProcessLightList@5", "ProcessVisionList@5", "ProcessHeroTriggers", "ProcessQuestLevelEvents" };
	const std::vector<std::string> townTick = { "UpdatePlayers@1", "UpdateTowners@6", "UpdateGroundItems@7", "UpdateMissiles@8",
		"ProcessHeroTriggers", "ProcessQuestLevelEvents" };
	const std::vector<std::string> cavesTick = { "UpdatePlayers@1", "UpdateMonsters@2", "UpdateObjects@3", "UpdateMissiles@4",
		"UpdateGroundItems@5", "ProcessLightList@5", "ProcessVisionList@5", "ProcessHeroTriggers", "ProcessQuestLevelEvents",
		"CyclePaletteColors" };
	std::vector<std::string> finalQuestDone = { "PlaySfx 803" };
	for (int i = 0; i < 3; i++) {
		finalQuestDone.insert(finalQuestDone.end(), dungeonTick.begin() + 1, dungeonTick.end());
	}

	const struct {
		const char *name;
		uint8_t levelType;
		bool finalQuestDone;
		std::vector<std::string> perTick;
		std::vector<std::string> whole; // when not the tick repeated
	} cases[] = {
		{ "cathedral", 1, false, dungeonTick, {} },
		{ "town", 0, false, townTick, {} },
		{ "caves with colour cycling", 3, false, cavesTick, {} },
		{ "final quest done", 1, true, {}, finalQuestDone },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		core.log.clear();
		started = false;
		framesSeen = 0;
		CurrentLevelType = static_cast<int8_t>(c.levelType);
		core.world.InitQuests();
		if (c.finalQuestDone)
			core.world.SetQuestState(QuestVhorak, QuestStateDone);
		StopAfterFrames(3);

		RunGameLoop(WM_NEW_GAME);

		std::vector<std::string> expected = c.whole;
		if (expected.empty()) {
			for (int i = 0; i < 3; i++)
				expected.insert(expected.end(), c.perTick.begin(), c.perTick.end());
		}
		EXPECT_EQ(TickEntries(), expected);
		EXPECT_EQ(GameLogicPhase, 0);
		EXPECT_EQ(GameTickCount, 3u);
		EXPECT_FALSE(GameRunning);
		EXPECT_TRUE(KeepRunningAfterGame);
	}
}

TEST_F(GameLoopTest, NoColourCyclingWhenSwitchedOffOrPaused)
{
	CurrentLevelType = DTYPE_CAVES;
	OptionsInstance().Graphics.colorCycling.SetValue(false);
	StopAfterFrames(3);
	RunGameLoop(WM_NEW_GAME);
	EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "CyclePaletteColors"), 0);
	EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "UpdateMonsters@2"), 3);

	OptionsInstance().Graphics.colorCycling.SetValue(true);
	core.log.clear();
	started = false;
	framesSeen = 0;
	PauseMode = 2;
	RunGameLoop(WM_NEW_GAME);
	EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "CyclePaletteColors"), 0);
	EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "UpdateMonsters@2"), 0);
	EXPECT_EQ(GameTickCount, 0u);
}

TEST_F(GameLoopTest, TicksFollowTheHostClockAtTheGameSpeed)
{
	for (const int speed : { 20, 25, 50 }) {
		SCOPED_TRACE(speed);
		OptionsInstance().Gameplay.tickRate.SetValue(speed);
		const int32_t delay = 1000 / speed;
		core.log.clear();
		started = false;
		CurrentLevelType = DTYPE_CATHEDRAL;

		constexpr int TickTarget = 10000;
		int ticks = 0;
		int badFrames = 0;
		int ticksAtLastFrame = 0;
		uint32_t random = 12345;
		core.world.onTick = [&] {
			if (++ticks == TickTarget)
				GameRunning = false;
		};
		core.engine.onFrame = [&] {
			if (!started)
				return;
			// Whenever a frame is shown the game is exactly on time: neither ahead nor a tick behind.
			const int64_t elapsed = static_cast<int64_t>(HostClockMs()) - startClock;
			if (elapsed < static_cast<int64_t>(ticks - 1) * delay || elapsed > static_cast<int64_t>(ticks) * delay)
				badFrames++;
			ticksAtLastFrame = ticks;
			// Host frames of 1 to 130 ms: faster and slower than the game's ticks.
			random = random * 1103515245u + 12345u;
			AdvanceHostClock(static_cast<int32_t>(1 + (random >> 16) % 130));
		};
		const uint32_t framesBefore = TotalGameFrames();

		RunGameLoop(WM_NEW_GAME);

		EXPECT_EQ(ticks, TickTarget);
		EXPECT_EQ(badFrames, 0);
		// The check above covered the run to its end: the last frame shown came after the last ticks.
		EXPECT_GE(ticksAtLastFrame, TickTarget - 3);
		// The host's tick counters advanced once per tick iteration.
		EXPECT_EQ(TotalGameFrames() - framesBefore, static_cast<uint32_t>(TickTarget));
		core.world.onTick = nullptr;
	}
}

TEST_F(GameLoopTest, ALongHostStallDropsTheLostTicksInSinglePlayer)
{
	CurrentLevelType = DTYPE_CATHEDRAL;
	int ticks = 0;
	core.world.onTick = [&] { ticks++; };
	core.engine.onFrame = [&] {
		if (!started)
			return;
		framesSeen++;
		AdvanceHostClock(framesSeen == 1 ? 5000 : 50);
		if (framesSeen == 3)
			GameRunning = false;
	};
	RunGameLoop(WM_NEW_GAME);
	// The first tick at the start, then one per frame: the stall of 100 ticks is skipped, not caught up.
	EXPECT_EQ(ticks, 3);
}

TEST_F(GameLoopTest, AQuitEventEndsTheGameAndTheProgram)
{
	core.lua.onEvent = [] {
		SDL_Event quit {};
		quit.type = SDL_QUIT;
		PushHostEvent(quit);
	};
	EXPECT_FALSE(RunGameSessions(true, true));
	EXPECT_FALSE(KeepRunningAfterGame);
	EXPECT_FALSE(GameRunning);
	EXPECT_EQ(GameTickCount, 0u);
	EXPECT_FALSE(core.multiplayer.IsNetMutexHeld());
	EXPECT_EQ(core.engine.frames, 1); // the set-up's redraw only
}

TEST_F(GameLoopTest, ASinglePlayerGameLeftWithoutQuittingReturnsToTheMainMenu)
{
	// The game is left as the menu's exit and the dead hero's Escape leave it; a second game would end the
	// program, so that a loop that started the game over cannot run on.
	int games = 0;
	core.lua.onEvent = [&] {
		started = true;
		if (++games > 1)
			KeepRunningAfterGame = false;
		GameRunning = false;
	};
	EXPECT_TRUE(RunGameSessions(true, true));
	EXPECT_EQ(games, 1);
	EXPECT_TRUE(KeepRunningAfterGame);
}

TEST_F(GameLoopTest, ANetworkGameThatCannotStartReturnsToTheMenu)
{
	EXPECT_TRUE(RunGameSessions(true, false));
	EXPECT_TRUE(KeepRunningAfterGame);
	EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "RaiseEvent GameStart"), 0);
}

} // namespace
} // namespace morvellian
