// Monster movement: the tile and step tests, the straight-line test, walking with sidesteps and around
// the enemy, the leash, knock-back, the teleport, and finishing a step.
#include "monsters/monster_movement.hpp"

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "engine/movement_geometry.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/level_monster_types.hpp"
#include "options/options.hpp"
#include "players/player_map.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleMonster;

class MovementTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Clears the level's types and monsters, then registers the golem and the sample walker.
		// The walker's index is kept in slot because SpawnMonster takes that index and not a type
		// id.
		InitLevelMonsters();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		slot = *AddMonsterType(Sample::Walker, PlacementScatter);
	}
	// Places a monster of the type in slot, so a test that rebuilds the level's types must set
	// slot again before calling this.
	Monster &Spawn(Point tile, int direction = 0)
	{
		Monster *monster = SpawnMonster(tile, direction, slot, true);
		EXPECT_NE(monster, nullptr);
		return *monster;
	}

	test::SampleMonsterWorld world;
	size_t slot = 0;
};

TEST(LineClear, OnlyTheTilesBetweenTheEndpointsMustPass)
{
	// Copies the tiles into a vector that the returned test owns, because the storage behind an
	// initializer_list does not outlive the call.
	const auto blockedAt = [](std::initializer_list<Point> blocked) {
		std::vector<Point> tiles(blocked);
		return [tiles](Point tile) { return std::find(tiles.begin(), tiles.end(), tile) == tiles.end(); };
	};
	const auto never = [](Point) { return false; };
	// The end tiles may be blocked, as they are usually occupied by the two parties. In the steep
	// case x moves by 1 while y moves by 4, so at y = 11 the line is still at x = 10 and misses
	// (11, 11).
	const struct {
		const char *name;
		Point start;
		Point end;
		std::function<bool(Point)> clear;
		bool expected;
	} cases[] = {
		{ "adjacent, whatever the test says", { 10, 10 }, { 11, 11 }, never, true },
		{ "the same tile", { 10, 10 }, { 10, 10 }, never, true },
		{ "a blocked end tile", { 10, 10 }, { 14, 10 }, blockedAt({ { 14, 10 } }), true },
		{ "a blocked start tile", { 10, 10 }, { 14, 10 }, blockedAt({ { 10, 10 } }), true },
		{ "a blocked tile between", { 10, 10 }, { 14, 10 }, blockedAt({ { 12, 10 } }), false },
		{ "backwards along x", { 14, 10 }, { 10, 10 }, blockedAt({ { 12, 10 } }), false },
		{ "backwards, blocked ends", { 14, 10 }, { 10, 10 }, blockedAt({ { 14, 10 }, { 10, 10 } }), true },
		{ "a steep line misses the tile beside it", { 10, 10 }, { 11, 14 }, blockedAt({ { 11, 11 } }), true },
		{ "a diagonal through the blocked middle", { 10, 10 }, { 14, 14 }, blockedAt({ { 12, 12 } }), false },
		{ "upwards", { 10, 14 }, { 10, 10 }, blockedAt({ { 10, 11 } }), false },
	};
	for (const auto &c : cases)
		EXPECT_EQ(LineClear(c.clear, c.start, c.end), c.expected) << c.name;

	// The Bresenham walk visits each tile between once, in order along the major axis.
	std::vector<Point> visited;
	EXPECT_TRUE(LineClear([&](Point tile) { visited.push_back(tile); return true; }, { 0, 0 }, { 5, 2 }));
	// The start is not visited but the end is, although its answer does not count. The y values
	// follow 2/5 per step, rounded: 0.4, 0.8, 1.2, 1.6 and 2 give 0, 1, 1, 2 and 2.
	EXPECT_EQ(visited, (std::vector<Point> { { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 5, 2 } }));
}

TEST_F(MovementTest, WallTilesAreUnsafeForThoseWhoFearThem)
{
	Monster &monster = Spawn({ 30, 30 });
	// Two neighbours get different wall flags. Fire immunity opens the tile with 0x10 but not the
	// one with 0x20, so each flag is tested against its own resistance.
	DungeonFlagMap[31][30] |= 0x10;
	DungeonFlagMap[30][31] |= 0x20;
	EXPECT_FALSE(IsTileSafeForMonster(monster, { 31, 30 }));
	monster.resistances = IMMUNE_FIRE;
	EXPECT_TRUE(IsTileSafeForMonster(monster, { 31, 30 }));
	EXPECT_FALSE(IsTileSafeForMonster(monster, { 30, 31 }));
	// The type is looked up through the level's type list on each call, so changing the entry
	// changes the monster already spawned. Fire immunity is still set and no longer helps.
	LevelMonsterTypes[slot].typeId = MT_VHORAK;
	EXPECT_FALSE(IsTileSafeForMonster(monster, { 31, 30 })) << "the final boss fears both";
	LevelMonsterTypes[slot].typeId = Sample::Walker;
	// A tile off the map counts as unsafe, which has to be decided before the coordinate is used
	// as an index.
	EXPECT_FALSE(IsTileSafeForMonster(monster, { -1, 30 }));
	DungeonFlagMap[31][30] = 0;
	DungeonFlagMap[30][31] = 0;
}

TEST_F(MovementTest, StepsNeedAFreeTileAndCutNoSolidCorner)
{
	Monster &corner = Spawn({ 55, test::SampleDoorY - 1 });
	// Direction 0 moves by (+1, +1). The target is the open doorway, but a diagonal step also
	// needs the tiles beside it to be free of solid pieces.
	EXPECT_FALSE(IsStepClear(corner, corner.tile(), 0)) << "south into the doorway cuts the wall's corner";
	EXPECT_TRUE(IsStepClear(corner, corner.tile(), 1));
	Monster &monster = Spawn({ 55, 30 });
	EXPECT_FALSE(IsStepClear(monster, monster.tile(), 7)) << "the wall";
	EXPECT_TRUE(IsStepClear(monster, monster.tile(), 1));
	Spawn({ 55, 31 });
	EXPECT_FALSE(IsStepClear(monster, monster.tile(), 1)) << "another monster";
	// The player map is global, so the mark is taken away again, which also proves that it alone
	// blocked the step.
	PlayerMap[54][30] = 1;
	EXPECT_FALSE(IsStepClear(monster, monster.tile(), 3)) << "a player";
	PlayerMap[54][30] = 0;
	EXPECT_TRUE(IsStepClear(monster, monster.tile(), 3));
}

TEST_F(MovementTest, AStepHoldsBothTilesUntilItsLastFrame)
{
	Monster &monster = Spawn({ 30, 40 });
	// Direction 7 is (+1, 0). The tile being left keeps the positive number and the tile being
	// entered gets the negative one, so neither can be taken by another monster during the step.
	StartMonsterWalk(monster, 7);
	EXPECT_EQ(monster.mode, MonsterMode::WalkSouth);
	EXPECT_EQ(MonsterMap[30][40], 1);
	EXPECT_EQ(MonsterMap[31][40], -1);
	EXPECT_EQ(monster.position.future, (WorldTilePosition { 31, 40 }));
	EXPECT_EQ(monster.modeData3, 7);
	int ticks = 0;
	// FinishMonsterStep returns false until the walk's last frame, so the animation has to be
	// advanced between calls. The tick limit turns a walk that never ends into a failure instead
	// of a hang.
	while (!FinishMonsterStep(monster)) {
		monster.anim.ProcessAnimation();
		ASSERT_LT(++ticks, 100);
	}
	EXPECT_EQ(monster.position.tile, (WorldTilePosition { 31, 40 }));
	EXPECT_EQ(MonsterMap[30][40], 0);
	EXPECT_EQ(MonsterMap[31][40], 1);
	EXPECT_EQ(monster.mode, MonsterMode::Stand);
	EXPECT_EQ(monster.modeData1, static_cast<int16_t>(MonsterMode::WalkSouth)) << "the stand remembers the walk";
	for (const auto &[mode, direction] : { std::pair { MonsterMode::WalkNorth, 4 }, std::pair { MonsterMode::WalkSideways, 2 } }) {
		StartMonsterWalk(monster, direction);
		EXPECT_EQ(monster.mode, mode);
		// Cancels the unfinished step by hand: both cells are released, the target is set back to
		// the current tile and that tile is claimed again. Without this the next walk would start
		// from a half-made step.
		RemoveMonsterFromMap(monster);
		monster.position.future = monster.position.tile;
		SetMonsterMapCell(monster, monster.tile(), false);
	}
}

TEST_F(MovementTest, WalkingTowardABlockedDirectionSidestepsOrGivesUp)
{
	Monster &monster = Spawn({ 30, 50 });
	SetGameRandomSeed(42);
	const uint32_t before = GetGameRandomState();
	ASSERT_TRUE(WalkMonsterToward(monster, 3));
	EXPECT_EQ(monster.modeData3, 3) << "the direction itself when open";
	// Returns to the state before the walk and skips two draws, which gives the state that any
	// call making exactly two draws must leave behind.
	SetGameRandomSeed(before);
	DiscardGameRandom(2);
	const uint32_t afterTwoFlips = GetGameRandomState();

	Monster &boxed = Spawn({ 40, 60 });
	// Puts a solid piece on the eight neighbours, so neither the wanted direction nor a sidestep
	// is open.
	for (int d = 0; d < 8; ++d) {
		const Point around { 40 + DirectionOffset(d).x, 60 + DirectionOffset(d).y };
		PieceMap[around.x][around.y] = 1;
	}
	SetGameRandomSeed(before);
	const MonsterMode mode = boxed.mode;
	EXPECT_FALSE(WalkMonsterToward(boxed, 0));
	EXPECT_EQ(GetGameRandomState(), afterTwoFlips) << "two coin flips all the same";
	EXPECT_EQ(boxed.mode, mode);
	EXPECT_EQ(boxed.position.future, boxed.position.tile);
	// One way out: the sidestep finds it.
	PieceMap[39][60] = 0;
	// Direction 4 is blocked, and the cleared tile (39, 60) lies in direction 3, one turn to the
	// side.
	EXPECT_TRUE(WalkMonsterToward(boxed, 4));
	EXPECT_EQ(boxed.modeData3, 3);
	// The pieces were changed in the shared level, so it is rebuilt for the tests that follow.
	test::SampleMonsterWorld::BuildLevel();
}

TEST_F(MovementTest, WalkingAroundTurnsTheOtherWayWhenItMust)
{
	Monster &monster = Spawn({ 55, 40 });
	int8_t sense = 0;
	// East is the wall: the sense-0 turns (+2, +1) from south-east are north-east and ... open.
	ASSERT_TRUE(WalkMonsterAround(monster, 7, sense));
	// Directions wrap at 8, so 7 + 2 = 9 becomes 1. The first turn tried is open, so sense, which
	// the call could change, stays 0.
	EXPECT_EQ(monster.modeData3, 1) << "direction 7 + 2";
	EXPECT_EQ(sense, 0);
}

TEST_F(MovementTest, ALeashedMemberStaysWithinThreeTilesOfItsLeader)
{
	Monster &leader = Spawn({ 30, 70 });
	Monster &member = Spawn({ 33, 70 });
	member.leader = static_cast<uint8_t>(MonsterIndexOf(leader));
	member.leaderBond = LeaderBond::Leashed;
	// The step would lead to (34, 70), while the leader stands at (30, 70). Direction 1 leads to
	// (33, 71), where the larger of the two differences is still 3.
	EXPECT_FALSE(IsDirectionOpenForMonster(member, 7)) << "four tiles from the leader's next tile";
	EXPECT_TRUE(IsDirectionOpenForMonster(member, 3));
	EXPECT_TRUE(IsDirectionOpenForMonster(member, 1)) << "still three away";

	// A leashed unique only steps where its whole pack stands around the target tile.
	UniqueMonsterRecord unique;
	// uniqueId is an index into UniqueMonsterTable, so the record must be in place before the
	// leader refers to it. packCount tells how many members have to be found near the target.
	unique.monsterPack = UniqueMonsterPack::Leashed;
	UniqueMonsterTable = { unique };
	leader.uniqueId = 0;
	leader.packCount = 1;
	// Moves the member without a walk, so the position and both map cells are updated together.
	// From (31, 73) it is 2 rows from the leader's target (30, 71) but 4 rows from (30, 69).
	member.position.tile = { 31, 73 };
	MonsterMap[33][70] = 0;
	SetMonsterMapCell(member, member.tile(), false);
	EXPECT_TRUE(IsDirectionOpenForMonster(leader, 1));
	EXPECT_FALSE(IsDirectionOpenForMonster(leader, 5)) << "the member would be left outside the 7 x 7 block";
	UniqueMonsterTable.clear();
}

TEST_F(MovementTest, KnockBackPushesOneTileAwayWhenThereIsRoom)
{
	Monster &monster = Spawn({ 40, 40 });
	// The second argument is where the blow comes from. From (39, 40) the push goes on in the +x
	// direction, to (41, 40).
	KnockMonsterBack(monster, { 39, 40 });
	EXPECT_EQ(monster.position.tile, (WorldTilePosition { 41, 40 }));
	EXPECT_EQ(monster.mode, MonsterMode::HitRecovery);
	EXPECT_EQ(MonsterMap[40][40], 0);
	EXPECT_EQ(MonsterMap[41][40], 1);

	Monster &walled = Spawn({ 55, 45 });
	KnockMonsterBack(walled, { 54, 45 });
	EXPECT_EQ(walled.position.tile, (WorldTilePosition { 55, 45 })) << "the wall stops it";
	// With no room the call has no effect at all, so the monster does not enter hit recovery
	// either.
	EXPECT_EQ(walled.mode, MonsterMode::Stand);
}

TEST_F(MovementTest, ATeleportLandsBesideTheEnemyOffTheMonstersRowAndColumn)
{
	// The landing tile is drawn at random, so many seeds are tried. The level is rebuilt for each
	// one so that no earlier monster occupies a tile.
	for (uint32_t seed = 0; seed < 32; ++seed) {
		InitLevelMonsters();
		ClearMonsterMap();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		slot = *AddMonsterType(Sample::Walker, PlacementScatter);
		Monster &monster = Spawn({ 40, 40 });
		monster.enemyTile = { 41, 44 };
		SetGameRandomSeed(seed);
		TeleportMonster(monster);
		StartMonsterHitRecovery(monster);
		const Point tile = monster.tile();
		// The enemy is at (41, 44), so its neighbours have x from 40 to 42. Column 40 is the
		// monster's own and is ruled out, which leaves 41 and 42.
		EXPECT_NE(tile.x, 40);
		EXPECT_NE(tile.y, 40);
		EXPECT_LE(std::abs(tile.x - 41), 1);
		EXPECT_LE(std::abs(tile.y - 44), 1);
		EXPECT_EQ(MonsterMap[40][40], 0);
		EXPECT_EQ(MonsterMap[tile.x][tile.y], 1);
		// The facing is worked out from the landing tile, not from the tile the monster left.
		EXPECT_EQ(monster.facing, GetDirection(tile.x, tile.y, 41, 44));
	}
	Monster &stone = Spawn({ 60, 60 });
	stone.enemyTile = { 62, 62 };
	PetrifyMonster(stone);
	TeleportMonster(stone);
	EXPECT_EQ(stone.position.old, (WorldTilePosition { 60, 60 })) << "a petrified monster stays";
}

TEST_F(MovementTest, WanderingMonstersNeverEnterASolidTile)
{
	for (const bool smooth : { false, true }) {
		// Runs the same walk with both settings of the option, since either way of moving must
		// respect solid tiles.
		OptionsInstance().Gameplay.smoothMovement.SetValue(smooth);
		ASSERT_TRUE(world.Populate(17));
		SetGameRandomSeed(99);
		for (int tick = 0; tick < 300; ++tick) {
			// Starts at the fifth active entry and leaves the first four alone.
			for (size_t i = 4; i < ActiveMonsterCount; ++i) {
				Monster &monster = Monsters[ActiveMonsters[i]];
				if (monster.mode == MonsterMode::Stand)
					WalkMonsterToward(monster, GameRandomBelow(8));
				else if (IsMonsterWalking(monster))
					FinishMonsterStep(monster);
				monster.anim.ProcessAnimation();
				ASSERT_FALSE(IsTileSolid(monster.tile())) << "monster " << ActiveMonsters[i];
				// The target is checked as well as the current tile, so a step into a wall is
				// caught when it begins.
				ASSERT_FALSE(IsTileSolid(ToPoint(monster.position.future)));
			}
		}
	}
	// The options are global, so the setting is put back for later tests.
	OptionsInstance().Gameplay.smoothMovement.SetValue(true);
}

} // namespace
} // namespace morvellian
