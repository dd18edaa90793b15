// The stairs of a running game: level creation builds each level's triggers, and a hero standing on one
// takes it, from the town down to the cathedral's third level and back up to the town; on each level the
// monster map names only the monsters there, and on each dungeon level, new or visited before, the hero
// keeps its light and sees its own tile and the tiles around it once the level runs.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "core/gamedata/level_entry.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "monsters/monster.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

namespace morvellian {
namespace {

/// The current level's trigger of the kind, if it has one.
std::optional<Point> TriggerOfKind(uint8_t kind)
{
	for (int i = 0; i < TriggerCount; ++i) {
		if (TriggerList[i].kind == kind)
			return Point { TriggerList[i].x, TriggerList[i].y };
	}
	return std::nullopt;
}

/// The first cell of a dungeon level's monster map that names no active monster standing on, leaving or
/// entering it (the town's cells name towners, which are not monsters).
std::optional<Point> StaleMonsterCell()
{
	for (int x = 0; x < MonsterMapSize; ++x) {
		for (int y = 0; y < MonsterMapSize; ++y) {
			const int cell = MonsterMap[x][y];
			if (cell == 0)
				continue;
			const uint32_t index = static_cast<uint32_t>(cell > 0 ? cell - 1 : -cell - 1);
			bool active = false;
			for (size_t i = 0; i < ActiveMonsterCount; ++i)
				active = active || ActiveMonsters[i] == index;
			const Point tile { x, y };
			const ActorPosition &position = Monsters[index].position;
			const auto at = [&](WorldTilePosition p) { return Point { p.x, p.y } == tile; };
			if (index >= MaxMonsters || !active || !(at(position.tile) || at(position.future) || at(position.old)))
				return tile;
		}
	}
	return std::nullopt;
}

/// The hero, standing, is put on the trigger's tile and the game ticks until it stands on `level` and
/// that level runs. The level is read and the hero moved only while a level runs: during the transition
/// the load thread builds the next level, and the loading screen's frames hand the host its turn.
void TakeTrigger(Player &hero, uint8_t kind, int level)
{
	SCOPED_TRACE(testing::Message() << "from level " << int(CurrentLevel) << " to " << level);
	ASSERT_TRUE(test::TickUntilRunning([] { return TriggerCount > 0; }, 100)) << "level creation built the level's triggers";
	const std::optional<Point> stairs = TriggerOfKind(kind);
	ASSERT_TRUE(stairs) << "no trigger of kind " << int(kind);
	const WorldTilePosition tile { static_cast<uint8_t>(stairs->x), static_cast<uint8_t>(stairs->y) };
	hero.position.tile = hero.position.future = hero.position.old = tile;
	ASSERT_TRUE(test::TickUntilRunning([&] { return CurrentLevel == level && hero.plrlevel == level && ModeOf(hero) == PlayerMode::Stand; }))
	    << "ended: " << IsGameEnded() << " level " << int(CurrentLevel) << " hero level " << int(hero.plrlevel);
	// A monster map cell left from an earlier level blocks its tile for walking (once the stairs down).
	const std::optional<Point> stale = CurrentLevel == 0 ? std::nullopt : StaleMonsterCell();
	EXPECT_FALSE(stale) << "the monster map names a monster that is not at " << stale->x << "," << stale->y;
	// The town runs no vision pass: its flag map does not decide what is seen there.
	if (CurrentLevel != 0) {
		test::ExpectTheHeroSeesItsSurroundings(hero);
	}
}

TEST(StairsTest, TheHeroTakesTheStairsFromTheTownToTheThirdLevelAndBack)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(90), [&] {
		test::Args args = test::HeroArgs(tree);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		Player &hero = *LocalPlayer();
		ASSERT_EQ(CurrentLevel, 0);

		TakeTrigger(hero, TriggerNextLevel, 1);
		EXPECT_EQ(CurrentLevelType, DTYPE_CATHEDRAL);
		TakeTrigger(hero, TriggerNextLevel, 2);
		EXPECT_EQ(CurrentLevelType, DTYPE_CATHEDRAL);
		TakeTrigger(hero, TriggerNextLevel, 3);
		TakeTrigger(hero, TriggerPreviousLevel, 2);
		TakeTrigger(hero, TriggerPreviousLevel, 1);
		TakeTrigger(hero, TriggerPreviousLevel, 0);
		EXPECT_EQ(CurrentLevelType, DTYPE_TOWN);
		EXPECT_TRUE(test::TickUntil([] { return false; }, 20) == false && !IsGameEnded()) << "the game runs on in the town";
		HostShutdown();
		EXPECT_EQ(GameExitStatus(), 0);
	});
}

} // namespace
} // namespace morvellian
