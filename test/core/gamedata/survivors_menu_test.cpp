// A solo Survivors hunt started from the main menu of the embedded core on the synthetic game data: the
// host picks "Survivors Mode" and the Campfire's "Start hunt" through the front-end record, the hunt plays
// a minute of game time (the first offer of each draft taken), the game is left back to the Campfire, which shows the recorded hunt, the camp
// shop opens and is left, and the menu exits; the profile file holds the hunt.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/hostinterface/fresh_process.hpp"
#include "core/hostinterface/host_ticks.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "game/game_menu.hpp"
#include "game/hero_choice.hpp"
#include "hostinterface/host_api.hpp"
#include "hostinterface/host_interface.hpp"
#include "players/player.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace morvellian {
namespace {

/// The front end's record as the host copies it.
FrontendState Frontend()
{
	FrontendState state {};
	EXPECT_TRUE(CopyFrontendState(&state, sizeof(state)));
	return state;
}

/// Waits for the screen kind and picks the entry of that text, as the host's front end does.
void ChooseOn(uint32_t kind, uint32_t index, std::string_view text)
{
	ASSERT_TRUE(test::TickUntil([&] { return Frontend().screenKind == kind; })) << "screen " << kind << ": " << GameEndErrorText();
	const FrontendState screen = Frontend();
	ASSERT_GT(screen.entryCount, index);
	EXPECT_EQ(std::string_view(screen.entries[index].text), text);
	ASSERT_TRUE(SubmitFrontendCommand(screen.serial, FrontendCommandChoose, index));
}

TEST(SurvivorsMenuTest, TheMainMenuAndTheCampfireStartASoloHuntThatTheProfileRecords)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(240), [&] {
		// No hero is named, so the main menu shows. The hunt's hero selection (tested on its own) is left to
		// the least dialogs, so the Survivors hero takes the requested class.
		HeroSelectionDialogs leastDialogs;
		HeroSelectionDialogs *const listDialogs = SetHeroSelectionDialogs(&leastDialogs);
		test::Args args({ "--ashmourn", "--data-dir", tree.Folder("game"), "--save-dir", tree.Folder("save"), "--config-dir", tree.Folder("config"), "--host-class",
		    "rogue", "--host-assets-dir", test::ShippedAssetsFolder().string() });
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		test::ShutdownAtScopeEnd shutdown;
		struct RestoreDialogs {
			HeroSelectionDialogs *dialogs;
			~RestoreDialogs() { SetHeroSelectionDialogs(dialogs); }
		} restoreDialogs { listDialogs };

		ASSERT_NO_FATAL_FAILURE(ChooseOn(FrontendScreenMainMenu, 1, "Survivors Mode"));
		ASSERT_NO_FATAL_FAILURE(ChooseOn(FrontendScreenSurvivorsCamp, 0, "Start hunt - Normal"));
		ASSERT_TRUE(test::TickUntilRunning([] { return GetSurvivorsRun().started && test::LocalHeroStands(); })) << GameEndErrorText();
		EXPECT_STREQ(LocalPlayer()->_pName, "Hunter");
		EXPECT_EQ(LocalPlayer()->_pClass, 1);
		const uint32_t start = GetSurvivorsRun().runTick;
		// A minute of the hunt, taking the first offer of every draft (the hunt waits while one is open).
		test::TickUntil(
		    [&] {
			    if (GetSurvivorsServices().IsSurvivorsDraftPending())
				    GetSurvivorsRunServices()->SurvivorsDraftPick(0);
			    return GetSurvivorsRun().runTick >= start + 20 * 60 || GetSurvivorsRun().runOver;
		    },
		    20 * 60 + 400);
		EXPECT_TRUE(GetSurvivorsRun().runTick >= start + 20 * 60 || GetSurvivorsRun().runOver) << GetSurvivorsRun().runTick;

		LeaveToMainMenu();
		ASSERT_TRUE(test::TickUntil([] { return Frontend().screenKind == FrontendScreenSurvivorsCamp; })) << GameEndErrorText();
		EXPECT_NE(std::string_view(Frontend().body).find("Hunts: 1"), std::string_view::npos) << Frontend().body;
		EXPECT_FALSE(IsSurvivorsMode());

		ASSERT_NO_FATAL_FAILURE(ChooseOn(FrontendScreenSurvivorsCamp, 2, "Shop gear - select hero"));
		ASSERT_TRUE(test::TickUntilRunning([] { return GetSurvivorsServices().IsSurvivorsCampMode(); })) << GameEndErrorText();
		LeaveToMainMenu();
		ASSERT_NO_FATAL_FAILURE(ChooseOn(FrontendScreenSurvivorsCamp, 9, "Back to main menu"));
		ASSERT_NO_FATAL_FAILURE(ChooseOn(FrontendScreenMainMenu, 6, "Exit Ashmourn"));
		test::TickUntil([] { return IsGameEnded(); }, 100);
		EXPECT_TRUE(IsGameEnded());

		const std::optional<SurvivorsProfile> profile = ReadSurvivorsProfileFile(SurvivorsProfilePath());
		ASSERT_TRUE(profile) << SurvivorsProfilePath();
		EXPECT_EQ(profile->hunts, 1u);
		EXPECT_GE(profile->bestSeconds, 60u);
	});
}

} // namespace
} // namespace morvellian
