// The world's side of the level deltas: leaving a level records its live monsters and explored map;
// entering the level again (made anew from the same seed) moves, hurts and kills its monsters as the
// delta says, restores the explored map and takes the items others picked up off the floor.
#include "game/level_delta_world.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "automap/automap.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "floor/floor_items.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/net_command.hpp"

namespace morvellian {
namespace {

TEST(LevelDeltaWorldTest, ALevelEnteredAgainLooksAsTheDeltaSays)
{
	test::SampleMonsterWorld world;
	ASSERT_TRUE(world.Populate(11));
	ASSERT_GE(ActiveMonsterCount, 7u);
	const uint32_t moved = ActiveMonsters[4];
	const uint32_t killed = ActiveMonsters[5];
	const uint32_t untouched = ActiveMonsters[6];
	const Point untouchedTile = Monsters[untouched].tile();
	std::memset(AutomapView, 0, sizeof(AutomapView));
	AutomapView[3][4] = 1;

	LevelDeltaStore store;
	const uint8_t level = LocalLevelDeltaIndex();
	EXPECT_EQ(level, 5);
	RecordLevelLeft(store, level);
	const DeltaMonster recorded = store.GetDeltaLevel(level).monsters[untouched];
	EXPECT_EQ(recorded.x, untouchedTile.x);
	EXPECT_EQ(recorded.hitPoints, Monsters[untouched].life);
	ASSERT_NE(store.FindLocalLevel(level), nullptr);

	// Another player moved and hurt one monster and killed another.
	Point target = Monsters[moved].tile();
	for (int dx = 1; dx < 10 && (MonsterMap[target.x][target.y] != 0); ++dx)
		target = { Monsters[moved].tile().x + dx, Monsters[moved].tile().y };
	ASSERT_EQ(MonsterMap[target.x][target.y], 0);
	DeltaMonster &entry = store.GetDeltaLevel(level).monsters[moved];
	entry.x = static_cast<uint8_t>(target.x);
	entry.y = static_cast<uint8_t>(target.y);
	entry.hitPoints = 64;
	const Point killedTile = Monsters[killed].tile();
	store.KillMonster(level, killed, static_cast<uint8_t>(killedTile.x), static_cast<uint8_t>(killedTile.y));

	// The level made anew from its seed, then its delta.
	ASSERT_TRUE(world.Populate(11));
	std::memset(AutomapView, 0, sizeof(AutomapView));
	// And picked up an item the level dropped, while another still lies there.
	FloorItems = {};
	Item taken;
	taken.IDidx = 12;
	taken.createInfo = 0x0105;
	taken.seed = 4242;
	Item kept = taken;
	kept.seed = 4343;
	(void)PlaceItemOnGround(taken, { 30, 34 });
	(void)PlaceItemOnGround(kept, { 31, 34 });
	store.AddItem(level, 30, 34, PrepareItemForNetwork(taken));
	ASSERT_TRUE(store.GetItem(level, 30, 34, PrepareItemForNetwork(taken)));
	ApplyLevelEntered(store, level);
	EXPECT_EQ(FindGroundItemIndex(4242, 12, 0x0105), -1);
	EXPECT_GE(FindGroundItemIndex(4343, 12, 0x0105), 0);
	FloorItems = {};
	EXPECT_EQ(Monsters[moved].tile(), target);
	EXPECT_EQ(Monsters[moved].life, 64);
	EXPECT_EQ(MonsterMap[target.x][target.y], static_cast<int16_t>(moved + 1));
	EXPECT_EQ(Monsters[killed].finished, 1) << "a killed monster goes";
	EXPECT_EQ(Monsters[killed].life, 0);
	EXPECT_NE(MonsterMap[killedTile.x][killedTile.y], static_cast<int16_t>(killed + 1));
	EXPECT_EQ(Monsters[untouched].tile(), untouchedTile);
	EXPECT_EQ(AutomapView[3][4], 1) << "the explored map comes back";
}

} // namespace
} // namespace morvellian
