// The whole core on its game thread under the host contract: the host's ticks are the only clock.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "VhorakUI/error_dialog.hpp"
#include "core/game/first_level_fixture.hpp"
#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "fixtures/gamedata/interface_art.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/datatree/level_data.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/core_services.hpp"
#include "levels/level_grids.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "players/player.hpp"
#include "utils/paths.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "loadsave/save_services.hpp"
#include "automap/automap.hpp"
#include "world/world_services.hpp"

namespace morvellian {
namespace {

/// Counts the world's ticks (the game starts in the town).
struct CountingWorld : WorldServices {
	void UpdateTowners() override { ticks++; }
	int ticks = 0;
};

std::vector<test::ArchiveMember> HeroStartMembers(std::string_view leftOut = {});

TEST(EmbeddedCoreTest, TheHostsTicksDriveTheGameAtItsSpeed)
{
	// An installation with the main data archive, written by the project's own archive writer, holding the
	// data tables that the start-up loads, with the hero classes and a rogue's town sheets.
	test::DataTree tree;
	tree.WriteArchive("base/VHORDAT.MPQ", HeroStartMembers());
	tree.WriteArchive("base/morvellianz.mpq", test::CoreScriptMembers());
	const test::FirstLevelFixture firstLevel(false);
	CountingWorld world;
	SetWorldServices(&world);

	test::Args args({ "--data-dir", tree.Folder("base"), "--save-dir", tree.Folder("save"), "--config-dir", tree.Folder("config") });
	HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
	ASSERT_TRUE(HostInit(&config)) << HostLastError();

	// The host picks "Single Player" on the main menu that the core publishes; with no saved hero the hero
	// selection opens on the class choice, where the host picks the rogue, the name entry takes Return on
	// its prefilled name and the new game's difficulty is Normal. The first level then loads behind the loading screen, whose frames take
	// host ticks of their own; the world ticks once the level is in place.
	bool chosen = false;
	uint32_t answered = 0;
	for (int i = 0; i < 150 && world.ticks == 0; i++) {
		HostTick(25, nullptr);
		FrontendState menu {};
		if (!CopyFrontendState(&menu, sizeof(menu)) || menu.serial == answered)
			continue;
		if (menu.screenKind == FrontendScreenMainMenu) {
			ASSERT_GE(menu.entryCount, 1u);
			EXPECT_STREQ(menu.entries[0].text, "Single Player");
			if (SubmitFrontendCommand(menu.serial, FrontendCommandChoose, 0))
				answered = menu.serial;
		} else if (menu.screenKind == FrontendScreenHeroSelection && std::string_view(menu.title) == "Choose Difficulty") {
			// The new game's difficulty: a new hero has only Normal.
			ASSERT_EQ(menu.entryCount, 3u);
			EXPECT_EQ(menu.entries[1].enabled, 0);
			if (SubmitFrontendCommand(menu.serial, FrontendCommandChoose, 0))
				answered = menu.serial;
		} else if (menu.screenKind == FrontendScreenHeroSelection) {
			// The fixture's classes are named "Class 0" ... "Class 5": the list is the class choice all the same.
			ASSERT_EQ(menu.entryCount, 6u);
			EXPECT_EQ(menu.entries[1].value, 1);
			if (SubmitFrontendCommand(menu.serial, FrontendCommandChoose, 1))
				answered = menu.serial;
		} else if (menu.screenKind == FrontendScreenNotDrivable) {
			SDL_Event enter {};
			enter.type = SDL_KEYDOWN;
			enter.key.keysym.sym = SDLK_RETURN;
			PushHostEvent(enter);
			answered = menu.serial;
			chosen = true;
		}
	}
	EXPECT_TRUE(chosen);
	ASSERT_GT(world.ticks, 0) << HostLastError();

	// Host frames shorter and longer than a tick: 20 ticks per second of the host's time either way.
	const int before = world.ticks;
	for (int i = 0; i < 200; i++)
		HostTick(25, nullptr);
	EXPECT_NEAR(world.ticks - before, 100, 1);
	for (int i = 0; i < 50; i++)
		HostTick(100, nullptr);
	EXPECT_NEAR(world.ticks - before, 200, 1);

	// A slow host, two frames a second: each frame catches up its 10 ticks, the game keeps its speed.
	const int slow = world.ticks;
	for (int i = 0; i < 10; i++)
		HostTick(500, nullptr);
	EXPECT_EQ(world.ticks - slow, 100);
	// More than 10 ticks behind the lost time is dropped: the game ticks once, at the stall's end, and goes
	// on from there at its speed (500 ms later it stands 10 ticks on).
	const int stalled = world.ticks;
	HostTick(700, nullptr);
	EXPECT_EQ(world.ticks - stalled, 1);
	HostTick(500, nullptr);
	EXPECT_EQ(world.ticks - stalled, 10);
	EXPECT_FALSE(IsGameEnded());

	HostShutdown();
	EXPECT_TRUE(IsGameEnded());
	EXPECT_EQ(GameExitStatus(), 0);
	SetWorldServices(nullptr);
}

/// The rogue's town sheet for casting magic, the last of her sheets that the first level loads.
constexpr std::string_view RogueMagicSheet = "plrgfx\\rogue\\rlb\\rlbqm.cl2";

/// The start-up's tables with the six hero classes in place of the one, the first level's files, the
/// panels' art, and the town sheets of a rogue with her bow and a sorcerer with any weapon (CL2 sheets of
/// eight directions of one small frame each); the file `leftOut` is not written.
std::vector<test::ArchiveMember> HeroStartMembers(std::string_view leftOut)
{
	std::map<std::string, std::string> files;
	for (std::vector<test::ArchiveMember> part :
	    { test::MinimalStartupTableMembers(), test::HeroTableMembers(), test::LevelDataMembers(), test::gamedata::InterfaceArtMembers() }) {
		for (test::ArchiveMember &member : part)
			files[member.first] = std::move(member.second);
	}
	std::vector<std::string> sheets { "plrgfx\\rogue\\rlb\\rlb" };
	for (char weapon : std::string_view("nusdbamht"))
		sheets.push_back(fmt::format("plrgfx\\sorcerer\\sl{0}\\sl{0}", weapon));
	for (const std::string &sheet : sheets) {
		for (const char *suffix : { "st", "wl", "lm", "fm", "qm" })
			files[sheet + suffix + ".cl2"] = test::gamedata::Cl2Sheet(96, 4, 8, 1, 40);
	}
	files.erase(std::string(leftOut));
	return { files.begin(), files.end() };
}

/// An installation with the hero tables, the first level's files and the world's tick counter; the save
/// storage starts empty.
class HeroStartTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		tree.WriteArchive("base/VHORDAT.MPQ", HeroStartMembers());
		tree.WriteArchive("base/morvellianz.mpq", test::CoreScriptMembers());
		SetWorldServices(&world);
	}
	void TearDown() override
	{
		HostShutdown();
		SetWorldServices(nullptr);
	}
	/// Starts the core through the host interface with the hero switches.
	void StartCoreWithHero(const char *name, const char *heroClass)
	{
		test::Args args({ "--data-dir", tree.Folder("base"), "--save-dir", tree.Folder("save"), "--config-dir", tree.Folder("config"),
		    "--host-hero", name, "--host-class", heroClass });
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
	}
	/// Starts the core with the hero switches and ticks it into the town.
	void StartWithHero(const char *name, const char *heroClass)
	{
		ASSERT_NO_FATAL_FAILURE(StartCoreWithHero(name, heroClass));
		for (int i = 0; i < 100 && world.ticks == 0; i++)
			HostTick(25, nullptr);
		ASSERT_GT(world.ticks, 0);
	}

	test::DataTree tree;
	const test::FirstLevelFixture firstLevel { false };
	CountingWorld world;
};

std::string_view NameOf(const HeroSummary &hero)
{
	return { hero.name, strnlen(hero.name, sizeof(hero.name)) };
}

/// The heroes of the save storage in use.
std::vector<HeroSummary> StoredHeroes()
{
	std::vector<HeroSummary> heroes;
	ListHeroes([&](const HeroSummary &hero) { heroes.push_back(hero); });
	return heroes;
}

TEST_F(HeroStartTest, TheHostsHeroRequestCreatesTheHeroAndPlaysItInTheTown)
{
	StartWithHero("Aria", "rogue");
	const Player *hero = LocalPlayer();
	ASSERT_NE(hero, nullptr);
	EXPECT_STREQ(hero->_pName, "Aria");
	EXPECT_EQ(hero->_pClass, 1);
	EXPECT_TRUE(hero->_pActive);
	EXPECT_FALSE(MultiplayerFlag);
	EXPECT_EQ(hero->plrlevel, 0);
	EXPECT_EQ(CurrentLevel, 0) << "the game starts in the town";
	EXPECT_EQ(hero->_pLevel, 1);
	EXPECT_EQ(hero->_pEquipment[static_cast<int>(BodySlot::LeftHand)].IDidx, test::HeroItem::Bow) << "the class's loadout";
	EXPECT_EQ(PlayerMap[hero->position.tile.x][hero->position.tile.y], 1) << "the hero stands on the town's grid";
	EXPECT_EQ(ModeOf(*hero), PlayerMode::Stand);
	// The hero was not there, so it was created in the first free slot with the requested class.
	const std::vector<HeroSummary> stored = StoredHeroes();
	ASSERT_EQ(stored.size(), 1u);
	EXPECT_EQ(NameOf(stored[0]), "Aria");
	EXPECT_EQ(stored[0].heroClass, 1);
	EXPECT_EQ(stored[0].saveNumber, 0u);

	// The game ticks on with the hero in it.
	const int before = world.ticks;
	for (int i = 0; i < 40; i++)
		HostTick(50, nullptr);
	EXPECT_NEAR(world.ticks - before, 40, 1);
	EXPECT_EQ(LocalPlayer(), hero);
	EXPECT_FALSE(IsGameEnded());
}

TEST_F(HeroStartTest, AHeroOfTheRequestedNameIsFoundWithItsOwnClass)
{
	// An earlier start left these heroes in the save storage.
	const std::string previous = GetPrefPath();
	SetPrefPath(tree.Folder("save"));
	test::WriteSavedHero(0, test::MakeHeroPack("Bryn", 0, test::HeroItem::Sword), false);
	// The table's staff is a row the classic data lacks, so the saved sorcerer carries a sword.
	test::WriteSavedHero(4, test::MakeHeroPack("Aria", 2, test::HeroItem::Sword), false);
	SetPrefPath(previous);

	StartWithHero("Aria", "rogue");
	const Player *hero = LocalPlayer();
	ASSERT_NE(hero, nullptr);
	EXPECT_STREQ(hero->_pName, "Aria");
	EXPECT_EQ(hero->_pClass, 2) << "the saved hero's class, not the requested one";
	EXPECT_EQ(hero->_pEquipment[static_cast<int>(BodySlot::LeftHand)].IDidx, test::HeroItem::Sword) << "the saved hero's items";
	EXPECT_EQ(StoredHeroes().size(), 2u) << "nothing was created";
	EXPECT_EQ(hero->plrlevel, 0);
}

TEST_F(HeroStartTest, ASavedGameIsContinuedWithTheHeroAndItsItems)
{
	// A first run plays a new hero, changes it and saves the game as the in-game menu does; a second run
	// asks for the hero and its game and finds both.
	fresh_process::RunWithDeadline(std::chrono::seconds(30), [&] {
		ASSERT_NO_FATAL_FAILURE(StartWithHero("Aria", "rogue"));
		Player &hero = *LocalPlayer();
		hero._pStatPts = 3;
		AutomapScale = 77;
		GetSaveServices().SaveHeroToArchive(true);
		HostShutdown();
	});
	AutomapScale = 50;
	fresh_process::RunWithDeadline(std::chrono::seconds(30), [&] {
		test::Args args({ "--data-dir", tree.Folder("base"), "--save-dir", tree.Folder("save"), "--config-dir", tree.Folder("config"),
		    "--host-hero", "Aria", "--host-continue" });
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		for (int i = 0; i < 100 && world.ticks == 0; i++)
			HostTick(25, nullptr);
		ASSERT_GT(world.ticks, 0);
		const Player *hero = LocalPlayer();
		ASSERT_NE(hero, nullptr);
		EXPECT_STREQ(hero->_pName, "Aria");
		EXPECT_EQ(hero->_pClass, 1);
		EXPECT_EQ(hero->_pStatPts, 3) << "the saved hero, not a new one";
		EXPECT_EQ(hero->_pEquipment[static_cast<int>(BodySlot::LeftHand)].IDidx, test::HeroItem::Bow) << "with its items";
		EXPECT_EQ(AutomapScale, 77) << "the saved game was loaded";
		EXPECT_EQ(StoredHeroes().size(), 1u) << "nothing was created";
		HostShutdown();
	});
}

/// The context switches of the threads named "game": the game thread and the level's load thread, which
/// inherits the name. A thread that stays blocked adds none.
uint64_t GameThreadSwitches()
{
	uint64_t total = 0;
	for (const std::filesystem::directory_entry &task : std::filesystem::directory_iterator("/proc/self/task")) {
		std::string name;
		std::getline(std::ifstream(task.path() / "comm"), name);
		if (name != "game")
			continue;
		std::ifstream status(task.path() / "status");
		for (std::string line; std::getline(status, line);) {
			if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
				total += std::stoull(line.substr(line.find(':') + 1));
		}
	}
	return total;
}

struct ShownDialog {
	std::mutex mutex;
	int count = 0;
	std::string caption;
	std::string message;
};

ShownDialog &Dialog()
{
	static ShownDialog dialog;
	return dialog;
}

TEST_F(HeroStartTest, AFatalErrorOnTheLoadThreadAfterTheFirstFrameEndsTheRunWithItsMessage)
{
	// Without the rogue's magic sheet the first level's load, on its own thread, fails fatally after the
	// start has returned to the host. The run must end in the child within the deadline, its process too.
	tree.WriteArchive("base/VHORDAT.MPQ", HeroStartMembers(RogueMagicSheet));
	tree.WriteArchive("base/morvellianz.mpq", test::CoreScriptMembers());
	fresh_process::RunWithDeadline(std::chrono::seconds(60), [&] {
		SetErrorDialogPresenter([](std::string_view caption, std::string_view message) {
			const std::lock_guard lock(Dialog().mutex);
			++Dialog().count;
			Dialog().caption = caption;
			Dialog().message = message;
		});
		ASSERT_NO_FATAL_FAILURE(StartCoreWithHero("Aria", "rogue"));
		HostTickResult result {};
		// The load thread fails in its own time: keep ticking until the host is told, giving it a moment
		// between ticks, bounded by the run's deadline rather than by a count of ticks that a busy machine
		// can spend before the load thread gets as far.
		for (int i = 0; i < 5000 && result.ended == 0; i++) {
			result = HostTick(25, nullptr);
			if (result.ended == 0)
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		ASSERT_EQ(result.ended, 1) << "the host learns that the game has ended";
		EXPECT_EQ(GameExitStatus(), 1);
		EXPECT_EQ(world.ticks, 0) << "no level came to run";
		{
			const std::lock_guard lock(Dialog().mutex);
			EXPECT_EQ(Dialog().count, 1);
			EXPECT_EQ(Dialog().caption, "Error");
			EXPECT_NE(Dialog().message.find(RogueMagicSheet), std::string::npos) << Dialog().message;
		}

		// Once the host is told, no core thread runs on beside it: the game thread stopped as well as the
		// load thread.
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		const uint64_t switches = GameThreadSwitches();
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		EXPECT_EQ(GameThreadSwitches(), switches) << "a core thread still runs after the end";

		EXPECT_EQ(HostTick(25, nullptr).ended, 1);
		HostShutdown();
		SetErrorDialogPresenter(nullptr);
		// The child's end, through std::exit, destroys the core's objects with both threads still blocked.
	});
}

} // namespace
} // namespace morvellian
