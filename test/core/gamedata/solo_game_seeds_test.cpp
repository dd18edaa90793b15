// The level seeds of solo games on the synthetic data folder: each new game draws its own, and a saved
// game continued in another process keeps the ones it was saved with.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "engine/random.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/datatree/text_files.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"

namespace morvellian {
namespace {

/// The dungeon's level seeds (the town's is drawn anew on every entry) as one line.
std::string DungeonSeeds()
{
	std::string line;
	for (int level = 1; level <= MaxLevelNumber; ++level)
		line += std::to_string(LevelSeeds.seeds[level]) + ' ';
	return line;
}

/// Plays the tree's hero in a process of its own until it stands in the town and writes the game's dungeon
/// seeds to `out`; `continueGame` continues the hero's saved game, `save` saves the game before the end.
void PlayAndWriteSeeds(const test::DataTree &tree, std::string_view saveFolder, bool continueGame, bool save, const std::filesystem::path &out)
{
	fresh_process::RunWithDeadline(std::chrono::seconds(120), [&] {
		unsetenv("SKARVENDEL_HOST_GAME_SEED");
		// A forked child inherits the parent's local generator: seed it as a program's start does.
		LocalRandom = SeedLocalRandom();
		std::vector<std::string> words = test::HeroArgs(tree, "warrior", saveFolder, std::string(saveFolder) + "-config").storage;
		words.erase(words.begin());
		if (continueGame)
			words.emplace_back("--host-continue");
		test::Args args(words);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		const test::ShutdownAtScopeEnd shutdown;
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		std::ofstream(out) << DungeonSeeds();
		if (save)
			GetSaveServices().SaveHeroToArchive(true);
	});
}

TEST(SoloGameSeedsTest, EveryNewGameHasLevelsOfItsOwnAndASavedGameKeepsItsOwn)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::filesystem::path runs = tree.Dir("runs");
	PlayAndWriteSeeds(tree, "save-a", false, true, runs / "first.txt");
	PlayAndWriteSeeds(tree, "save-b", false, false, runs / "second.txt");
	PlayAndWriteSeeds(tree, "save-a", true, false, runs / "continued.txt");

	const std::vector<std::string> first = test::ReadLines(runs / "first.txt");
	const std::vector<std::string> second = test::ReadLines(runs / "second.txt");
	const std::vector<std::string> continued = test::ReadLines(runs / "continued.txt");
	ASSERT_EQ(first.size(), 1u);
	ASSERT_EQ(second.size(), 1u);
	ASSERT_EQ(continued.size(), 1u);
	EXPECT_NE(first[0], second[0]) << "two new games share their levels";
	EXPECT_EQ(continued[0], first[0]) << "the continued game has other levels than it was saved with";
}

} // namespace
} // namespace morvellian
