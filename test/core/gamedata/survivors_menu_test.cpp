// A solo Survivors hunt started from the main menu of the embedded core on the synthetic game data: the
// host picks "Survivors Mode" and the Campfire's "Start hunt" through the front-end record, the hunt plays
// a minute of game time (the first offer of each draft taken), the game is left back to the Campfire, which shows the recorded hunt, the camp
// shop opens and is left, and the menu exits; the profile file holds the hunt.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/host_interface/fresh_process.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "objects/object.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "game/game_menu.hpp"
#include "game/hero_choice.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "players/player.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "survivors_hunt/survivors_sectors.hpp"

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

/// The host on the tree's game with no hero named, so that the main menu shows, and a rogue for the hunts.
/// The hunt's hero selection (tested on its own) is left to the least dialogs, so that the Survivors hero
/// takes the requested class; the list's dialogs come back when it goes.
struct RogueHost {
	explicit RogueHost(test::DataTree &tree)
	    : args({ "--ashmourn", "--data-dir", tree.Folder("game"), "--save-dir", tree.Folder("save"), "--config-dir", tree.Folder("config"), "--host-class",
	        "rogue", "--host-assets-dir", test::ShippedAssetsFolder().string() })
	{
	}
	~RogueHost() { SetHeroSelectionDialogs(listDialogs); }
	void Start()
	{
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
	}

	HeroSelectionDialogs leastDialogs;
	HeroSelectionDialogs *const listDialogs = SetHeroSelectionDialogs(&leastDialogs);
	test::Args args;
};

TEST(SurvivorsMenuTest, TheMainMenuAndTheCampfireStartASoloHuntThatTheProfileRecords)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(240), [&] {
		RogueHost host(tree);
		ASSERT_NO_FATAL_FAILURE(host.Start());
		test::ShutdownAtScopeEnd shutdown;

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

/// The hunt's level as it stands once the hunt plays: its seed, the sector map's seed and every object with
/// its type and tile.
std::string HuntLevel()
{
	std::string line = "seed " + std::to_string(LevelSeeds.seeds[std::min<int>(CurrentLevel, MaxLevelNumber)]) + " sectors "
	    + std::to_string(GetSurvivorsSectorSeed()) + " objects";
	for (int32_t i = 0; i < ActiveObjectCount; ++i) {
		const DungeonObject &object = Objects[static_cast<size_t>(ActiveObjects[static_cast<size_t>(i)])];
		line += " " + std::to_string(object.type) + "@" + std::to_string(object.position.x) + "," + std::to_string(object.position.y);
	}
	return line;
}

TEST(SurvivorsMenuTest, EverySoloHuntPlaysALevelOfItsOwnAndAHostSeedRepeatsOne)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(240), [&] {
		unsetenv("SKARVENDEL_HOST_GAME_SEED");
		// A forked child inherits the parent's local generator: seed it as a program's start does.
		LocalRandom = SeedLocalRandom();
		RogueHost host(tree);
		ASSERT_NO_FATAL_FAILURE(host.Start());
		test::ShutdownAtScopeEnd shutdown;

		// Four hunts one after the other from the Campfire: two without a seed, two with one seed.
		std::vector<std::string> levels;
		ASSERT_NO_FATAL_FAILURE(ChooseOn(FrontendScreenMainMenu, 1, "Survivors Mode"));
		for (int hunt = 0; hunt < 4; ++hunt) {
			if (hunt == 2)
				setenv("SKARVENDEL_HOST_GAME_SEED", "4242", 1);
			ASSERT_NO_FATAL_FAILURE(ChooseOn(FrontendScreenSurvivorsCamp, 0, "Start hunt - Normal"));
			ASSERT_TRUE(test::TickUntilRunning([] { return GetSurvivorsRun().started && test::LocalHeroStands(); })) << GameEndErrorText();
			levels.push_back(HuntLevel());
			LeaveToMainMenu();
			ASSERT_TRUE(test::TickUntil([] { return Frontend().screenKind == FrontendScreenSurvivorsCamp; })) << GameEndErrorText();
		}
		unsetenv("SKARVENDEL_HOST_GAME_SEED");
		EXPECT_NE(levels[0], levels[1]) << "two solo hunts played one level";
		EXPECT_EQ(levels[2], levels[3]) << "one host seed made two levels";
		EXPECT_NE(levels[2], levels[0]);
		EXPECT_NE(levels[0].find(" objects "), std::string::npos) << "the hunt's level has no objects: " << levels[0];
	});
}

} // namespace
} // namespace morvellian
