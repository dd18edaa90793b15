// The synthetic classic data folder: deterministic per seed, and enough for the whole core to create a
// hero, play it in the town and take it down to the cathedral.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "core/gamedata/level_entry.hpp"
#include <filesystem>
#include <fstream>
#include <iterator>

#include "discovery/archive_discovery.hpp"
#include "engine/assets.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/host_interface.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

namespace morvellian {
namespace {

using test::TickUntil;

TEST(GameDataTest, OneSeedGivesTheSameArchiveAndAnotherSeedAnotherTown)
{
	const auto first = test::ClassicArchiveMembers(7);
	EXPECT_EQ(first, test::ClassicArchiveMembers(7));
	const auto other = test::ClassicArchiveMembers(8);
	ASSERT_EQ(first.size(), other.size()) << "the seed changes contents, not names";
	EXPECT_NE(first, other);

	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("a"), 7);
	test::WriteGameDataFolder(tree.Dir("b"), 7);
	auto bytes = [](const std::filesystem::path &path) {
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	};
	const std::string archive = bytes(tree.Dir("a") / "VHORDAT.MPQ");
	EXPECT_FALSE(archive.empty());
	EXPECT_EQ(archive, bytes(tree.Dir("b") / "VHORDAT.MPQ")) << "two writes of one seed are byte-equal";
}

TEST(GameDataTest, TheExpansionsArchivesOpenAndHoldItsLevels)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	tree.UseFolders("game", "save", "config");
	LoadedMpqArchives.clear();
	// Any of the three archives missing would end the program here.
	LoadAshmournArchives();
	for (const int32_t priority : { 8000, 8100, 8200, 8500 })
		EXPECT_TRUE(LoadedMpqArchives.contains(priority)) << priority;
	for (const char *name : { "nlevels\\towndata\\town.til", "nlevels\\l5data\\l5.min", "music\\dlvle.wav" })
		EXPECT_TRUE(OpenAssetFile(name).found()) << name;
	LoadedMpqArchives.clear();

	// Without the expansion the folder holds the main archive alone.
	test::WriteGameDataFolder(tree.Dir("classic"), 1, false);
	EXPECT_TRUE(std::filesystem::exists(tree.Dir("classic") / "VHORDAT.MPQ"));
	EXPECT_FALSE(std::filesystem::exists(tree.Dir("classic") / "ashmourn.mpq"));
}

TEST(GameDataTest, AHeroIsCreatedInTheTownAndGoesDownToTheCathedral)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(60), [&] {
		test::Args args = test::HeroArgs(tree, "rogue");
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();

		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		Player &hero = *LocalPlayer();
		EXPECT_STREQ(hero._pName, "Aria");
		EXPECT_EQ(CurrentLevel, 0);
		EXPECT_EQ(CurrentLevelType, DTYPE_TOWN);
		EXPECT_TRUE(test::TickUntil([] { return false; }, 40) == false && !IsGameEnded()) << "the hero stands in the town";

		StartNewLvl(hero, LevelChangeEvent::NextLevel, 1);
		ASSERT_TRUE(test::TickUntilRunning([&] { return CurrentLevel == 1 && hero.plrlevel == 1 && ModeOf(hero) == PlayerMode::Stand; })) << "ended: " << IsGameEnded() << " level " << int(CurrentLevel) << " hero level " << int(hero.plrlevel) << " mode " << int(hero._pMode);
		EXPECT_EQ(CurrentLevelType, DTYPE_CATHEDRAL);
		test::ExpectTheHeroSeesItsSurroundings(hero);
		// The generated level has both stairs, and the hero arrived on a walkable tile beside the way up.
		bool up = false;
		bool down = false;
		for (int x = 0; x < MapSize; ++x) {
			for (int y = 0; y < MapSize; ++y) {
				up = up || PieceMap[x][y] == 128;
				down = down || PieceMap[x][y] == 114;
			}
		}
		EXPECT_TRUE(up);
		EXPECT_TRUE(down);
		// The tables' monster types and objects of the first levels are on it, their art read.
		EXPECT_GT(LevelMonsterTypeCount, 0u);
		EXPECT_GT(ActiveMonsterCount, 4u) << "the hero's own slots and the level's monsters";
		EXPECT_GT(ActiveObjectCount, 0);
		EXPECT_TRUE(test::TickUntil([] { return false; }, 40) == false && !IsGameEnded()) << "the game runs on in the cathedral";
		HostShutdown();
		EXPECT_EQ(GameExitStatus(), 0);
	});
}

} // namespace
} // namespace morvellian
