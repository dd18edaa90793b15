/*
 * Checks that the host's requests are tested when posted, kept until the core's next poll and
 * carried out there once. Each test starts a scripted game in a process of its own, opens the
 * menu, posts requests whose boolean answer tells whether they were taken, and calls host.Tick()
 * to let the core poll. The effects are then read from the options, the sound flags, the recording
 * engine or the scripted game's list of menu actions. A request that was taken can still be
 * dropped at the poll, when the menu has closed or the hero has died.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "menus/engine_services.hpp"
#include "fresh_process.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_requests.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "scripted_game.hpp"
#include "sound/music.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

using scripted_game::Game;

// Counts the music and effect calls instead of playing anything. It is installed before the game
// starts and declared before the host, so it outlives the host that calls it.
class RecordingEngine : public EngineServices {
public:
	void StopMusic() override { ++stopMusic; }
	void StartMusicStream(uint32_t track) override { startedTracks.push_back(track); }
	void StopAllEffects() override { ++stopEffects; }
	int stopMusic = 0;
	int stopEffects = 0;
	// Keeps the tracks in order, so a restart can be checked for its track number as well as for
	// happening just once.
	std::vector<uint32_t> startedTracks;
};

/// A settings folder of its own, so that saving the options never touches the user's.
void UseTemporarySettingsFolder()
{
	// The process id keeps test processes that run side by side out of each other's settings.
	const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("sk-requests-" + std::to_string(getpid()));
	std::filesystem::create_directories(folder);
	// Has to happen before the options are first used or saved, which is why the caller does it as
	// its first step.
	SetConfigPath(folder.string());
	SetPrefPath(folder.string());
}

// A percentage maps linearly onto -1600 to 0: 60 % gives -1600 + 60 * 16 = -640, and 250 is cut to
// 100 %, which is 0. Reaching 0 % also switches the sound off and stops what plays. Only the later
// of two postings for one channel counts, and a second tick must not start the track again.
TEST(HostRequests, OptionsAndVolumesApplyOnceAtTheNextPollWithTheMenuOpen)
{
	// An interface scale of 40 is stored as 16, while the fitted scale is what the 1280 x 720
	// window allows; an outline width of 1 reads back as 2. Gameplay options are refused in
	// multiplayer, and getters answer false when an output pointer is null.
	IN_FRESH_PROCESS({
		RecordingEngine engine;
		SetEngineServices(&engine);
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host, 1280, 720));
		Options &options = OptionsInstance();

		EXPECT_FALSE(HostSetVolumePercent(0, 50)) << "the menu is closed";
		EXPECT_FALSE(HostSetPendingShowFps(0));
		Game().menuOpen = true;
		EXPECT_FALSE(HostSetVolumePercent(2, 50)) << "no such channel";

		// Two postings before the poll: only the second takes effect.
		EXPECT_TRUE(HostSetVolumePercent(0, 30));
		EXPECT_TRUE(HostSetVolumePercent(0, 60));
		EXPECT_TRUE(HostSetVolumePercent(1, 250));
		host.Tick();
		EXPECT_EQ(*options.Audio.musicVolume, -640);
		EXPECT_EQ(*options.Audio.soundVolume, 0) << "clamped to 100 %";

		// 0 % turns the music off and stops it; raising it again restarts the level's track.
		CurrentLevelType = DTYPE_CAVES;
		EXPECT_TRUE(HostSetVolumePercent(0, 0));
		EXPECT_TRUE(HostSetVolumePercent(1, 0));
		host.Tick();
		EXPECT_EQ(*options.Audio.musicVolume, -1600);
		EXPECT_FALSE(MusicOn);
		EXPECT_EQ(engine.stopMusic, 1);
		EXPECT_FALSE(SoundOn);
		EXPECT_EQ(engine.stopEffects, 1);
		EXPECT_TRUE(HostSetVolumePercent(0, 40));
		host.Tick();
		EXPECT_TRUE(MusicOn);
		EXPECT_EQ(engine.startedTracks, std::vector<uint32_t> { 3 });
		host.Tick();
		EXPECT_EQ(engine.startedTracks.size(), 1u) << "applied once";

		// Closing the menu before the poll drops the request.
		EXPECT_TRUE(HostSetPendingGameplayOption(0, 0));
		Game().menuOpen = false;
		host.Tick();
		EXPECT_TRUE(*options.Gameplay.enableRun);
		Game().menuOpen = true;
		LocalPlayer()->_pRunning = true;
		EXPECT_TRUE(HostSetPendingGameplayOption(0, 0));
		host.Tick();
		EXPECT_FALSE(*options.Gameplay.enableRun);
		EXPECT_FALSE(LocalPlayer()->_pRunning) << "turning running off clears the run toggle";
		EXPECT_FALSE(HostSetPendingGameplayOption(1, 1)) << "only slots 0 and 2";
		EXPECT_TRUE(HostSetPendingGameplayOption(2, 0));
		host.Tick();
		EXPECT_FALSE(*options.Gameplay.cathedralPortal);
		MultiplayerFlag = true;
		EXPECT_FALSE(HostSetPendingGameplayOption(0, 1));
		MultiplayerFlag = false;

		// Interface scale, hover outlines and the frame counter, clamped on posting.
		int32_t option = 0;
		int32_t fitted = 0;
		EXPECT_TRUE(HostSetPendingUiScale(40));
		EXPECT_TRUE(HostSetPendingHoverOutlines(0, 1));
		EXPECT_TRUE(HostSetPendingShowFps(0));
		host.Tick();
		ASSERT_TRUE(HostGetUiScale(&option, &fitted));
		EXPECT_EQ(option, 16);
		EXPECT_EQ(fitted, 6) << "1280 x 4 / 6 = 853 and 720 x 4 / 6 = 480; 7 gives 411 rows";
		uint8_t on = 1;
		int32_t width = 0;
		ASSERT_TRUE(HostGetHoverOutlines(&on, &width));
		EXPECT_EQ(on, 0);
		EXPECT_EQ(width, 2);
		uint8_t fps = 1;
		ASSERT_TRUE(HostGetShowFps(&fps));
		EXPECT_EQ(fps, 0);
		EXPECT_FALSE(HostGetShowFps(nullptr));
		EXPECT_FALSE(HostGetUiScale(&option, nullptr));
	});
}

// Actions 0 and 6 are out of range. Action 2 saves and needs the hand cursor and a solo game, 3
// loads and needs a saved game, 5 quits. One accepted action blocks the next until the core has
// polled, which is why 4 is refused here.
TEST(HostRequests, MenuActionsAreCheckedAndRunOnceWhileBusy)
{
	// The busy flag has to be set while the action runs and cleared once the tick is over. The
	// scripted game records the flags during the action, because afterwards they can no longer be
	// seen.
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		EXPECT_FALSE(HostRequestMenuAction(1)) << "the menu is closed";
		Game().menuOpen = true;
		EXPECT_FALSE(HostRequestMenuAction(0));
		EXPECT_FALSE(HostRequestMenuAction(6));
		EXPECT_FALSE(HostRequestMenuAction(2)) << "saving needs the hand cursor";
		GetItemServices().ChangeCursor(CursorHand);
		MultiplayerFlag = true;
		EXPECT_FALSE(HostRequestMenuAction(2)) << "no saving in multiplayer";
		MultiplayerFlag = false;
		EXPECT_FALSE(HostRequestMenuAction(3)) << "no saved game to load";

		EXPECT_TRUE(HostRequestMenuAction(2));
		EXPECT_FALSE(HostRequestMenuAction(4)) << "one at a time";
		host.Tick();
		ASSERT_EQ(Game().menuActions, std::vector<GameMenuAction> { GameMenuAction::Save });
		EXPECT_EQ(Game().flagsDuringAction[0] & HostGameFlagMenuBusy, HostGameFlagMenuBusy);
		EXPECT_EQ(Game().flagsDuringAction[0] & HostGameFlagCanSave, 0u) << "no saving while an action is applied";
		HostGameStatus status;
		HostGetGameStatus(&status, sizeof(status));
		EXPECT_EQ(status.flags & HostGameFlagMenuBusy, 0u);
		host.Tick();
		EXPECT_EQ(Game().menuActions.size(), 1u);

		EXPECT_TRUE(HostRequestMenuAction(5));
		host.Tick();
		EXPECT_EQ(Game().menuActions.back(), GameMenuAction::Quit);

		// The host-menu flag is the host's until shutdown.
		EXPECT_FALSE(IsHostDrawingGameMenu());
		HostSetHostMenu(true);
		EXPECT_TRUE(IsHostDrawingGameMenu());
		ClearHostRequests();
		EXPECT_FALSE(IsHostDrawingGameMenu());
	});
}

// Saving is checked twice, at the posting and again at the poll, because the hero's state can
// change in between. A check at the posting alone would save a dead hero.
TEST(HostRequests, ASaveRequestedBeforeTheHeroDiesIsRefusedWhenItRuns)
{
	IN_FRESH_PROCESS({
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		Game().menuOpen = true;
		GetItemServices().ChangeCursor(CursorHand);
		ASSERT_TRUE(HostRequestMenuAction(2));
		// The hero dies before the core's next poll: the request is dropped there, and saving is not
		// offered again.
		Player &hero = *LocalPlayer();
		hero._pHitPoints = 0;
		hero._pMode = PlayerModeDeath;
		host.Tick();
		EXPECT_TRUE(Game().menuActions.empty()) << "the dead hero is not saved";
		HostGameStatus status;
		HostGetGameStatus(&status, sizeof(status));
		EXPECT_EQ(status.flags & HostGameFlagCanSave, 0u);
		EXPECT_FALSE(HostRequestMenuAction(2));
	});
}

// A stored binding packs the button into the high byte and the modifier into the low one: (4 << 8)
// | 10 reads back as button 4 with modifier 10. An action without a condition counts as available,
// and its index, here 3, fills the braces in its name. A wrong entry size is refused.
TEST(HostRequests, GamepadBindingsAreReadAndRebound)
{
	// The settings folder comes first, so that a rebind which saves the options writes to the
	// temporary one. A rebind shows in the list only after the tick, and 17 is the highest button
	// accepted.
	IN_FRESH_PROCESS({
		UseTemporarySettingsFolder();
		PadmapperOptions &pad = OptionsInstance().Padmapper;
		pad.AddAction("BeltItem{}", "Belt item {}", "", 4 << 8, nullptr, nullptr, nullptr, 3);
		pad.AddAction("Locked", "Locked action", "", 0, nullptr, nullptr, [] { return false; });
		pad.CommitActions();
		static_cast<PadmapperOptions::Action *>(pad.GetEntries()[0])->SetValue((4 << 8) | 10);

		EXPECT_EQ(HostKeyBindingCount(), 0u) << "not embedded";
		test_host::TestHost host;
		ASSERT_TRUE(scripted_game::StartGame(host));
		ASSERT_EQ(HostKeyBindingCount(), 2u);
		KeyBindingEntry entry;
		EXPECT_FALSE(HostGetKeyBinding(0, &entry, 139));
		EXPECT_FALSE(HostGetKeyBinding(2, &entry, sizeof(entry)));
		ASSERT_TRUE(HostGetKeyBinding(0, &entry, sizeof(entry)));
		EXPECT_STREQ(entry.name, "Belt item 3");
		EXPECT_EQ(entry.button, 4u);
		EXPECT_EQ(entry.modifier, 10u);
		EXPECT_EQ(entry.available, 1u);
		ASSERT_TRUE(HostGetKeyBinding(1, &entry, sizeof(entry)));
		EXPECT_EQ(entry.available, 0u);

		Game().menuOpen = true;
		const struct {
			// The action is an index into the list of bindings. A modifier of 0 means none, so {
			// 0, 5, 18 } fails for its modifier alone.
			uint32_t action, button, modifier;
			// False in every row: a refused rebind must not take the single waiting place either,
			// or the valid one right after the loop would be turned away.
			bool accepted;
		} cases[] = {
			{ 0, 4, 4, false },  // the modifier equals the button
			{ 0, 0, 5, false },  // no button with a modifier
			{ 0, 1, 0, false },  // the reserved button
			{ 0, 18, 0, false }, // beyond the last button
			{ 0, 5, 18, false },
			{ 1, 5, 0, false }, // not available
			{ 2, 5, 0, false }, // no such action
		};
		for (const auto &c : cases)
			EXPECT_EQ(HostRebindKey(c.action, c.button, c.modifier), c.accepted) << c.action << " " << c.button << " " << c.modifier;

		EXPECT_TRUE(HostRebindKey(0, 0, 0));
		EXPECT_FALSE(HostRebindKey(0, 6, 0)) << "one rebind at a time";
		host.Tick();
		HostGetKeyBinding(0, &entry, sizeof(entry));
		EXPECT_EQ(entry.button, 0u) << "(0, 0) clears the binding";
		EXPECT_EQ(entry.modifier, 0u);
		EXPECT_TRUE(HostRebindKey(0, 17, 2));
		host.Tick();
		HostGetKeyBinding(0, &entry, sizeof(entry));
		EXPECT_EQ(entry.button, 17u);
		EXPECT_EQ(entry.modifier, 2u);
	});
}

} // namespace
} // namespace morvellian
