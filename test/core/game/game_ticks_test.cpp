/*
 * Runs the loop's tick, pause, focus and cursor-action functions against recording fakes and
 * checks what they leave in globals and recorded calls. The fixture owns a RecordingCore, scripted
 * turns and a fake video, and installs the last two before each test. A test sets inputs such as
 * turns.turnsThere or video.playing, calls the function, then reads core.log, core.gameplay,
 * core.items or turns.queuedCommands. The game state is global, so SetUp gives it known values and
 * TearDown puts idle ones back. A test that installs a local hero or local services must take them
 * out again before its body ends.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/game/recording_services.hpp"
#include "game/game_interface.hpp"
#include "game/game_loop.hpp"
#include "game/game_ticks.hpp"
#include "host_interface/core_services.hpp"
#include "levels/level_grids.hpp"
#include "sound/sound_video_services.hpp"
#include "utils/utf8.hpp"

namespace morvellian {
namespace {

/// Turns that arrive only when the test says so.
struct ScriptedTurns : MultiplayerServices {
	bool ProcessNetworkTurn() override { return turnsThere; }
	bool IsGameTickDue(bool &drawFrame) override
	{
		// The answer is fixed, so no test depends on the clock: a frame is asked for, but no tick
		// is reported as due.
		drawFrame = true;
		return false;
	}
	bool turnsThere = false;
};

struct FakeVideo : SoundVideoServices {
	explicit FakeVideo(test::CallLog &log)
	    : log(log)
	{
	}
	bool IsVideoPlaying() override { return playing; }
	void PauseVideoSound() override { log.push_back("PauseVideoSound"); }
	void ResumeVideoSound() override { log.push_back("ResumeVideoSound"); }
	// A reference, so its entries fall in call order among those of the other recording services.
	test::CallLog &log;
	bool playing = false;
};

/// Names the player in a slot of a four-player table.
void NamePlayer(int id, const char *name)
{
	// Resizing to the same size keeps the entries, so naming slots 0, 1 and 2 in turn does not
	// wipe the earlier names.
	PlayerTable.resize(MaxPlrs);
	CopyUtf8Truncated(PlayerTable[id]._pName, name, sizeof(PlayerTable[id]._pName));
}

class GameTicksTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		SetMultiplayerServices(&turns);
		SetSoundVideoServices(&video);
		MultiplayerFlag = false;
		PauseMode = 0;
		MouseButtonHeld = false;
		GameRunning = true;
		ReturnToMainMenu = false;
		CurrentLevelType = DTYPE_TOWN;
		// The tests expect the overlay on the first missing turn only, so one still showing from
		// an earlier test would change their message counts.
		ClearTimeoutOverlay();
	}
	void TearDown() override
	{
		PlayerTable.clear();
		// The fakes are members of the fixture and die with it, so their registration has to go
		// first.
		SetMultiplayerServices(nullptr);
		SetSoundVideoServices(nullptr);
		MultiplayerFlag = false;
		PauseMode = 0;
		GameRunning = false;
		// Ends a focus loss that a test may have left open. This can write the remembered pause
		// back into PauseMode, which is why PauseMode is cleared once more afterwards.
		ResumeOnFocusGained();
		PauseMode = 0;
	}
	test::RecordingCore core;
	ScriptedTurns turns;
	// Must stay below core: members are built in declaration order and destroyed in reverse, so
	// core.log exists for as long as the fake refers to it.
	FakeVideo video { core.log };
};

TEST_F(GameTicksTest, MissingTurnsShowTheTimeoutOverlayOnce)
{
	MultiplayerFlag = true;
	turns.PlayerNetStatus[0] = PlayerStatusConnected;
	turns.PlayerNetStatus[1] = PlayerStatusConnected;
	// Cy is connected but leaving. Only two messages are expected below, so a leaving player is
	// not reported as timing out.
	turns.PlayerNetStatus[2] = PlayerStatusConnected | PlayerStatusLeaving;
	NamePlayer(0, "Ana");
	NamePlayer(1, "Bob");
	NamePlayer(2, "Cy");
	// With the third value false, Ana's message has no provider line at all, and so no relay note
	// either, although the last two values are true.
	core.lobby.connections[0] = { 5, 0, false, true, true };  // relayed, provider latency unknown
	core.lobby.connections[1] = { 12, 30, true, true, true }; // relayed, known
	// A cursor other than the hand, so that finding it again at the end proves it was restored and
	// not replaced by a default.
	core.items.ChangeCursor(CursorRepair);

	EXPECT_FALSE(RunGameTicks(false));
	const std::vector<std::string> lines = { "-- Network timeout --", "-- Waiting for players --" };
	EXPECT_EQ(core.players.infoLines, lines);
	ASSERT_EQ(core.gameplay.playerMessages.size(), 2u);
	EXPECT_EQ(core.gameplay.playerMessages[0].text, "Player Ana is timing out!\n  Echo latency: 5 ms");
	EXPECT_EQ(core.gameplay.playerMessages[1].text, "Player Bob is timing out!\n  Echo latency: 12 ms\n  Provider latency: 30 ms (Relayed)");
	EXPECT_EQ(core.gameplay.playerMessages[1].flags, TextFlagColorWhitegold);
	EXPECT_EQ(core.items.CurrentCursor(), CursorHourglass);
	EXPECT_EQ(core.engine.modalFrames, 1);

	// Later missing turns only draw the screen again.
	EXPECT_FALSE(RunGameTicks(false));
	EXPECT_EQ(core.gameplay.playerMessages.size(), 2u);
	EXPECT_EQ(core.engine.modalFrames, 2);

	// The turns arrive: the overlay goes and the cursor that was active comes back.
	turns.turnsThere = true;
	EXPECT_TRUE(RunGameTicks(false));
	EXPECT_EQ(core.items.CurrentCursor(), CursorRepair);
	EXPECT_TRUE(core.players.infoLines.empty());
	EXPECT_FALSE(IsTimeoutOverlayShown());
}

// A held mouse button puts the overlay off without stopping the drawing: the first call draws a
// frame and sends no message, and the second, with the button up, sends it.
TEST_F(GameTicksTest, ProviderLatencyWithoutRelayStateAndAHeldMouseButton)
{
	MultiplayerFlag = true;
	turns.PlayerNetStatus[1] = PlayerStatusConnected;
	NamePlayer(1, "Bob");
	core.lobby.connections[1] = { 7, 40, true, true, false }; // relay state unknown: not shown as relayed

	MouseButtonHeld = true;
	EXPECT_FALSE(RunGameTicks(false));
	EXPECT_TRUE(core.gameplay.playerMessages.empty());
	EXPECT_EQ(core.engine.modalFrames, 1);

	MouseButtonHeld = false;
	EXPECT_FALSE(RunGameTicks(false));
	ASSERT_EQ(core.gameplay.playerMessages.size(), 1u);
	EXPECT_EQ(core.gameplay.playerMessages[0].text, "Player Bob is timing out!\n  Echo latency: 7 ms\n  Provider latency: 40 ms");
}

// The tick still returns true, because its turn did arrive. The failure shows in the message, in
// the two flags that end the run, and in the store and monster calls that must not follow.
TEST_F(GameTicksTest, AFailedSurvivorsGearSaveEndsTheRunToTheMainMenu)
{
	struct Camp : test::RecordingSurvivors {
		using RecordingSurvivors::RecordingSurvivors;
		bool IsSurvivorsCampMode() override { return true; }
	} camp(core.log);
	struct StoreWatch : test::RecordingItems {
		using RecordingItems::RecordingItems;
		void OpenVisualStore(int tab) override { log.push_back("OpenVisualStore " + std::to_string(tab)); }
	} items(core.log);
	SetSurvivorsServices(&camp);
	SetItemServices(&items);
	Player hero;
	SetLocalPlayer(&hero);
	turns.turnsThere = true;

	EXPECT_TRUE(RunGameTicks(false));
	ASSERT_EQ(core.gameplay.playerMessages.size(), 1u);
	EXPECT_EQ(core.gameplay.playerMessages[0].text, "Survivors gear could not be saved. Check the save files before shopping.");
	EXPECT_TRUE(ReturnToMainMenu);
	EXPECT_FALSE(GameRunning);
	// The count matches whole entries, so these strings must stay in step with what StoreWatch and
	// the recording core write.
	EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "OpenVisualStore 0"), 0);
	EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "UpdateMonsters@2"), 0);

	// The hero and both local services die at the end of this body, before TearDown runs, so the
	// globals are pointed away from them here.
	SetLocalPlayer(nullptr);
	SetSurvivorsServices(&core.survivors);
	SetItemServices(&core.items);
}

TEST_F(GameTicksTest, PauseToggle)
{
	MultiplayerFlag = true;
	TogglePause();
	EXPECT_EQ(PauseMode, 0);

	MultiplayerFlag = false;
	// Starts nonzero so that the 0 below shows that pausing clears the command.
	LastMouseCommand = 1;
	TogglePause();
	EXPECT_EQ(PauseMode, 2);
	EXPECT_EQ(LastMouseCommand, 0);
	// The whole log is compared: pausing makes this one recorded call, and the ignored multiplayer
	// toggle before it made none.
	EXPECT_EQ(core.log, test::CallLog { "StopAllEffects" });
	TogglePause();
	EXPECT_EQ(PauseMode, 0);
}

TEST_F(GameTicksTest, FocusLossPausesAndTheReturnRestores)
{
	const struct {
		const char *name;
		bool multiplayer;
		bool video;
		// PauseMode runs from pauseBefore through pausedWhileAway to pauseAfter. A running game
		// goes 0, 2, 0, while one that was already paused goes 2, 2, 2, so the return must not
		// unpause it.
		int pauseBefore;
		int lossCalls;
		int pausedWhileAway;
		int pauseAfter;
	} cases[] = {
		{ "single player running", false, false, 0, 1, 2, 0 },
		{ "single player already paused", false, false, 2, 1, 2, 2 },
		{ "multiplayer without video", true, false, 0, 1, 0, 0 },
		{ "multiplayer with video", true, true, 0, 1, 2, 0 },
		// The window events and the video player both report the same loss.
		{ "loss reported twice", false, true, 0, 2, 2, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The rows share one log, so old entries would add to the counts of 1 below.
		core.log.clear();
		MultiplayerFlag = c.multiplayer;
		video.playing = c.video;
		PauseMode = c.pauseBefore;
		for (int i = 0; i < c.lossCalls; i++)
			PauseOnFocusLost();
		EXPECT_EQ(PauseMode, c.pausedWhileAway);
		// False only for multiplayer without a video, where the loss must do nothing. With two
		// reports the counts are still 1, so the second one neither mutes again nor replaces the
		// remembered pause of 0 with 2.
		const bool acted = !(c.multiplayer && !c.video);
		EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "MuteMusic"), acted ? 1 : 0);
		EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "PauseVideoSound"), acted ? 1 : 0);
		ResumeOnFocusGained();
		EXPECT_EQ(PauseMode, c.pauseAfter);
		// Expected in each row, also in the multiplayer one where nothing was muted.
		EXPECT_EQ(std::count(core.log.begin(), core.log.end(), "UnmuteMusic"), 1);
	}
}

TEST_F(GameTicksTest, CursorActionsOnTheirTargets)
{
	Player hero;
	hero.position.tile = { 10, 10 };
	SetLocalPlayer(&hero);
	CurrentLevelType = DTYPE_CATHEDRAL;

	const struct {
		const char *name;
		int32_t cursor;
		CursorTargets targets;
		int32_t spell;
		// True does not mean that a command was sent: "disarm nothing" and "identify" return true
		// without one. In the rows with false, the cursor stays as it was.
		bool result;
		int32_t cursorAfter;
		int command; // -1: none sent
		// What comes first depends on the command: the player for resurrect (2), the monster for a
		// spell at one (7), the spell for a wall (6).
		int32_t firstParam;
	} cases[] = {
		{ "resurrect without a player", CursorResurrect, {}, 0, false, CursorResurrect, -1, 0 },
		{ "resurrect a player", CursorResurrect, { .player = 2 }, 0, true, CursorHand, CmdResurrect, 2 },
		{ "heal a player", CursorHealOther, { .player = 1 }, 0, true, CursorHand, CmdHealOther, 1 },
		{ "telekinesis on an object", CursorTelekinesis, { .object = 4, .tileX = 3, .tileY = 5 }, 0, true, CursorHand, CmdTelekinesis, 0 },
		{ "disarm an object", CursorDisarm, { .object = 4 }, 0, false, CursorDisarm, -1, 0 },
		{ "disarm nothing", CursorDisarm, {}, 0, true, CursorHand, -1, 0 },
		{ "oil that does not apply", CursorOil, { .inventorySlot = 3 }, 0, true, CursorOil, -1, 0 },
		{ "identify", CursorIdentify, { .inventorySlot = 3 }, 0, true, CursorHand, -1, 0 },
		{ "wall spell", CursorTargetedSpell, { .tileX = 14, .tileY = 10 }, 6, true, CursorHand, CmdWallSpell, 6 },
		{ "spell at a monster", CursorTargetedSpell, { .monster = 7 }, 1, true, CursorHand, CmdSpellAtMonster, 7 },
		{ "spell at a tile", CursorTargetedSpell, { .tileX = 1, .tileY = 2 }, 1, true, CursorHand, CmdSpellAtTile, 1 },
		{ "hand cursor", CursorHand, {}, 0, false, CursorHand, -1, 0 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		turns.queuedCommands.clear();
		core.items.ChangeCursor(c.cursor);
		core.items.targets = c.targets;
		core.items.cursorSpell = c.spell;
		EXPECT_EQ(UseCursorActionOnTarget(), c.result);
		EXPECT_EQ(core.items.CurrentCursor(), c.cursorAfter);
		if (c.command < 0) {
			EXPECT_TRUE(turns.queuedCommands.empty());
		} else {
			// ASSERT stops here when the queue is empty, since the next lines index element 0.
			ASSERT_EQ(turns.queuedCommands.size(), 1u);
			EXPECT_EQ(turns.queuedCommands[0].id, c.command);
			EXPECT_EQ(turns.queuedCommands[0].params[0], c.firstParam);
		}
	}
	// The wall spell carries the direction from the hero to the target: east of the hero.
	core.items.ChangeCursor(CursorTargetedSpell);
	core.items.targets = { .tileX = 14, .tileY = 10 };
	core.items.cursorSpell = 40;
	turns.queuedCommands.clear();
	UseCursorActionOnTarget();
	ASSERT_EQ(turns.queuedCommands.size(), 1u);
	// The expected value comes from GetDirection itself, so this checks that the hero's tile (10,
	// 10) goes in as the start and the target (14, 10) as the end, not how directions are
	// numbered.
	EXPECT_EQ(turns.queuedCommands[0].params[2], GetDirection(10, 10, 14, 10));
	SetLocalPlayer(nullptr);
}

} // namespace
} // namespace morvellian
