// The theme rooms of the game's own levels on the synthetic data folder: over 200 level seeds of each
// dungeon type the rooms get their items and monsters, each in a room's region or beside it (a camp's
// skeleton, or an item dropped beside a taken tile), and the same seeds build the same rooms again.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/gamedata/level_from_seed.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/datatree/text_files.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "floor/floor_items.hpp"
#include "game/level_loading.hpp"
#include "host_interface/host_api.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"
#include "levels/themes.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"

namespace morvellian {
namespace {

constexpr int SeedsPerType = 200;

struct RoomTally {
	uint64_t hash = 0xCBF29CE484222325ULL;
	int rooms = 0;
	int monsters = 0;
	int items = 0;

	void Mix(uint64_t value)
	{
		for (int i = 0; i < 8; ++i) {
			hash ^= (value >> (i * 8)) & 0xFF;
			hash *= 0x100000001B3ULL;
		}
	}
};

/// The regions of the layout the rooms are furnished on (hell merges them once its rooms are furnished).
uint8_t Regions[MapSize][MapSize];

std::set<int> ThemeRegions()
{
	std::set<int> regions;
	for (int i = 0; i < ThemeCount; ++i)
		regions.insert(ThemeList[i].region);
	return regions;
}

/// In a theme room's region, or beside one.
bool InOrBesideRoom(Point tile, const std::set<int> &regions)
{
	for (int dy = -1; dy <= 1; ++dy) {
		for (int dx = -1; dx <= 1; ++dx) {
			const int x = tile.x + dx;
			const int y = tile.y + dy;
			if (x >= 0 && y >= 0 && x < MapSize && y < MapSize && regions.contains(Regions[x][y]))
				return true;
		}
	}
	return false;
}

/// Builds the level for each seed, then furnishes its theme rooms once more on the level's layout as it
/// was built (hell merges its regions once its rooms are furnished), and tallies what that furnishing
/// placed: the game's own monster and item placement, seen apart from the level's other monsters.
RoomTally BuildLevels(int level)
{
	RoomTally tally;
	for (int seed = 0; seed < SeedsPerType; ++seed) {
		const uint32_t levelSeed = 0x7E3E0000U + static_cast<uint32_t>(seed) * 7919U;
		const std::expected<void, std::string> loaded = test::BuildLevelFromSeed(level, levelSeed);
		if (!loaded) {
			ADD_FAILURE() << "level " << level << " seed " << seed << ": " << loaded.error();
			return tally;
		}
		tally.rooms += ThemeCount;
		tally.Mix(ActiveMonsterCount);
		tally.Mix(static_cast<uint64_t>(FloorItems.ActiveFloorItemCount));

		// The second furnishing starts from the built layout without floor items, so that none it places
		// has to move off a tile the first one took.
		GenerateLevelLayout(levelSeed, EntryFromAbove);
		while (FloorItems.ActiveFloorItemCount > 0)
			RemoveFloorItem(FloorItems.ActiveFloorItems[0]);
		const std::set<int> regions = ThemeRegions();
		std::memcpy(Regions, TransparencyMap, sizeof(Regions));
		const size_t monstersBefore = ActiveMonsterCount;
		SetGameRandomSeed(levelSeed);
		PopulateThemeRooms();
		for (size_t i = monstersBefore; i < ActiveMonsterCount; ++i) {
			const Monster &monster = Monsters[ActiveMonsters[i]];
			const Point tile = monster.tile();
			EXPECT_TRUE(InOrBesideRoom(tile, regions)) << "level " << level << " seed " << seed << " monster at " << tile.x << "," << tile.y;
			++tally.monsters;
			tally.Mix(static_cast<uint64_t>(monster.type().typeId) << 16 | static_cast<uint64_t>(tile.x) << 8 | tile.y);
		}
		for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
			const Item &item = ActiveFloorItem(i);
			EXPECT_TRUE(InOrBesideRoom(item.position, regions))
			    << "level " << level << " seed " << seed << " item at " << item.position.x << "," << item.position.y;
			++tally.items;
			tally.Mix(static_cast<uint64_t>(static_cast<uint16_t>(item.IDidx)) << 16 | static_cast<uint64_t>(item.position.x) << 8 | item.position.y);
		}
	}
	return tally;
}

/// One run in a process of its own: the tally of every dungeon type, one line each.
void RunInFreshProcess(test::DataTree &tree, const std::filesystem::path &out)
{
	fresh_process::RunWithDeadline(std::chrono::seconds(600), [&] {
		// The game's quests change what the levels hold (with most game seeds level 13 made 10 rooms from its
		// 200 seeds): every run plays the quests of one game seed.
		test::FixSoloGameSeed();
		test::Args args = test::HeroArgs(tree);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		const test::ShutdownAtScopeEnd shutdown;
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		const int town = CurrentLevel;
		const int8_t townType = CurrentLevelType;
		std::ofstream lines(out);
		for (const int level : { 1, 5, 9, 13 }) {
			SCOPED_TRACE(testing::Message() << "level " << level);
			const RoomTally tally = BuildLevels(level);
			// The synthetic cathedral has no region that a theme room fits.
			if (level != 1) {
				EXPECT_GT(tally.rooms, SeedsPerType / 2);
				EXPECT_GT(tally.monsters, 0) << "the rooms get monsters";
				EXPECT_GT(tally.items, 0) << "the rooms get items";
			}
			lines << "level " << level << ": " << tally.rooms << " rooms, " << tally.monsters << " monsters, " << tally.items << " items, hash " << tally.hash
			      << '\n';
		}
		CurrentLevel = static_cast<uint8_t>(town);
		CurrentLevelType = townType;
	});
}

TEST(ThemeRoomsTest, EveryDungeonTypesRoomsHoldTheirItemsAndMonstersAlikeInTwoRuns)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	const std::filesystem::path first = tree.Dir("runs") / "first.txt";
	const std::filesystem::path second = tree.Dir("runs") / "second.txt";
	RunInFreshProcess(tree, first);
	RunInFreshProcess(tree, second);
	const std::vector<std::string> firstLines = test::ReadLines(first);
	EXPECT_EQ(firstLines.size(), 4u);
	EXPECT_EQ(test::ReadLines(second), firstLines);
	for (const std::string &line : firstLines)
		std::printf("%s\n", line.c_str());
}

} // namespace
} // namespace morvellian
