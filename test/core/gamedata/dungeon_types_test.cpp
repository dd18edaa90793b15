// Every classic dungeon type in a running game on the synthetic data folder: the hero is sent to one
// level of each type and to a quest set level, and level loading builds each with the generator or the set level
// builder of its type through the game's own services; on each the hero sees the tiles around it.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/gamedata/level_entry.hpp"
#include "core/host_interface/host_ticks.hpp"
#include "core/game/game_test_support.hpp"
#include "core/host_interface/fresh_process.hpp"
#include "fixtures/datatree/data_tree.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "host_interface/host_api.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/host_interface.hpp"
#include "levels/level_grids.hpp"
#include "levels/triggers.hpp"
#include "player_actions/level_changes.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

bool StandsOn(const Player &hero, int level)
{
	return CurrentLevel == level && hero.plrlevel == level && ModeOf(hero) == PlayerMode::Stand;
}

/// The monsters of the deep levels see the new hero and would kill it before the last level change; each
/// level entry clears the flag, so it is set again between ticks.
bool Unhurt(Player &hero)
{
	hero._pInvincible = true;
	return true;
}

TEST(DungeonTypesTest, TheHeroEntersALevelOfEveryTypeAndAQuestSetLevel)
{
	test::DataTree tree;
	test::WriteGameDataFolder(tree.Dir("game"), 1);
	fresh_process::RunWithDeadline(std::chrono::seconds(120), [&] {
		test::Args args = test::HeroArgs(tree);
		HostInitConfig config { 7, args.argc(), args.argv(), 640, 480 };
		ASSERT_TRUE(HostInit(&config)) << HostLastError();
		ASSERT_TRUE(test::TickUntilRunning(test::LocalHeroStands));
		Player &hero = *LocalPlayer();

		const struct {
			int level;
			int8_t type;
		} levels[] = { { 5, DTYPE_CATACOMBS }, { 9, DTYPE_CAVES }, { 13, DTYPE_HELL }, { 16, DTYPE_HELL } };
		for (const auto &level : levels) {
			SCOPED_TRACE(testing::Message() << "level " << level.level);
			// A town warp under the hero's feet: the game takes it on its next tick, as it takes a trigger.
			TriggerList[TriggerCount++] = { hero.position.tile.x, hero.position.tile.y, TriggerTownWarpDown, level.level };
			ASSERT_TRUE(test::TickUntilRunning([&] { return Unhurt(hero) && StandsOn(hero, level.level); })) << "level " << int(CurrentLevel);
			EXPECT_EQ(CurrentLevelType, level.type);
			EXPECT_EQ(LayoutAttemptSeeds[level.level].valid, 1) << "the type's generator built the level";
			test::ExpectTheHeroSeesItsSurroundings(hero);
			if (level.level != 16) {
				// The hero arrives beside the level's own town warp: on the first free tile of the arrival's
				// search, which reaches 2 tiles from where it enters (each run builds other levels, and in
				// about one in 20 the nearer tiles were taken).
				EXPECT_LE(std::abs(hero.position.tile.x - LevelViewStart.x), 2);
				EXPECT_LE(std::abs(hero.position.tile.y - LevelViewStart.y), 2);
			}
		}

		// The poisoned water's cave, built from its map by the set level builder. The change starts between
		// ticks, as the host's own start-level jump does, once the arrival has settled.
		for (int i = 0; i < 40; ++i)
			HostTick(50, nullptr);
		SetLevelType = DTYPE_CAVES; // as the quest's entrance sets it
		StartNewLvl(hero, LevelChangeEvent::SetLevel, SL_POISONWATER);
		ASSERT_TRUE(test::TickUntilRunning([&] { return Unhurt(hero) && OnSetLevel && SetLevelId == SL_POISONWATER && ModeOf(hero) == PlayerMode::Stand; }));
		EXPECT_EQ(LevelViewStart, (Point { 31, 83 }));
		EXPECT_EQ(MegaTileGrid[1][1], 7) << "the map's floor";
		test::ExpectTheHeroSeesItsSurroundings(hero);
		HostShutdown();
		EXPECT_EQ(GameExitStatus(), 0);
	});
}

} // namespace
} // namespace morvellian
