// Summons and golems: one announcement gives the same monster everywhere, golem records are reused per
// player, a crowded place falls back to the asked-for tile, and only the level's owner summons.
#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "monster_ai_test_support.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/summons.hpp"
#include "players/player_map.hpp"

namespace morvellian {
namespace {

using test::MonsterAiTest;

/// What another machine does with an announced summon.
bool ActivateAnnounced(const SummonMessage &message)
{
	return ActivateSummonedMonster({ message.x, message.y }, message.direction, message.typeSlot, message.monster, message.randomState,
	    message.player, message.spellLevel);
}

class SummonsTest : public MonsterAiTest {
protected:
	/// Two players on the level, each with 30 points of mana.
	static void TwoPlayersOnTheLevel()
	{
		ResetPlayerTable(2);
		for (Player &player : PlayerTable) {
			player._pActive = true;
			player.plrlevel = CurrentLevel;
			player._pMaxMana = 30 * 64;
		}
	}
};

TEST_F(SummonsTest, OneAnnouncementGivesTheSameMonsterOnEveryMachine)
{
	SetGameRandomSeed(11);
	SummonMonster({ 40, 40 }, 5, walker);
	ASSERT_EQ(test::SentSummons().size(), 1u);
	const SummonMessage message = test::SentSummons()[0];
	const Monster &here = Monsters[message.monster];
	const Point tile = here.tile();
	const int life = here.maxLife;
	const uint8_t facing = here.facing;
	EXPECT_EQ(facing, 5);

	// The other machine: another random state, the summoned record dead and off the map.
	RemoveMonsterFromMap(Monsters[message.monster]);
	Monsters[message.monster] = Monster {};
	SetGameRandomSeed(987654);
	(void)GameRandomBelow(100);
	ASSERT_TRUE(ActivateAnnounced(message));
	const Monster &there = Monsters[message.monster];
	EXPECT_EQ(there.tile(), tile);
	EXPECT_EQ(there.maxLife, life);
	EXPECT_EQ(there.facing, facing);
	EXPECT_EQ(MonsterMap[tile.x][tile.y], static_cast<int16_t>(message.monster + 1));

	// A message naming a slot the level lacks or a record outside the table changes nothing.
	const size_t live = ActiveMonsterCount;
	SummonMessage bad = message;
	bad.typeSlot = static_cast<uint8_t>(LevelMonsterTypeCount);
	EXPECT_FALSE(ActivateAnnounced(bad));
	bad = message;
	bad.monster = 200;
	EXPECT_FALSE(ActivateAnnounced(bad));
	EXPECT_EQ(ActiveMonsterCount, live);
}

TEST_F(SummonsTest, ACrowdedPlaceFallsBackToTheAskedForTile)
{
	// Every tile within 18 rings of (50, 50) is taken by the hero's map.
	for (int x = 50 - 18; x <= 50 + 18; ++x)
		for (int y = 50 - 18; y <= 50 + 18; ++y)
			PlayerMap[x][y] = 1;
	SummonMonster({ 50, 50 }, 0, walker);
	ASSERT_EQ(test::SentSummons().size(), 1u);
	EXPECT_EQ(Monsters[test::SentSummons()[0].monster].tile(), (Point { 50, 50 }));
	ClearPlayerMap();

	// A free tile nearby is taken instead of an occupied one.
	Monster &blocker = Spawn({ 60, 60 }, MonsterAiId::Zombie);
	SummonMonster(blocker.tile(), 0, walker);
	const Point placed = Monsters[test::SentSummons()[1].monster].tile();
	EXPECT_NE(placed, blocker.tile());
	EXPECT_LE(std::max(std::abs(placed.x - 60), std::abs(placed.y - 60)), 1);
}

TEST_F(SummonsTest, OnlyTheLevelsOwnerSummons)
{
	ResetPlayerTable(2);
	for (Player &player : PlayerTable) {
		player._pActive = true;
		player.plrlevel = CurrentLevel;
	}
	SetLocalPlayer(&PlayerTable[1]);
	const size_t live = ActiveMonsterCount;
	SummonMonster({ 40, 40 }, 0, walker);
	EXPECT_EQ(ActiveMonsterCount, live) << "player 0 runs this level";
	EXPECT_TRUE(test::SentSummons().empty());
	SetLocalPlayer(&PlayerTable[0]);
	SummonMonster({ 40, 40 }, 0, walker);
	EXPECT_EQ(ActiveMonsterCount, live + 1);
}

TEST_F(SummonsTest, InALockstepGameEveryPeerMakesTheSameSummonAndNoneAnnouncesIt)
{
	TwoPlayersOnTheLevel();
	MultiplayerFlag = true;
	struct Made {
		std::size_t monster;
		std::size_t golemLive;
		Point tile;
		int life;
		Point golemTile;
		int golemLife;
	};
	// The same summons from the same draws on the level's owner (player 0's machine) and on player 1's.
	std::vector<Made> made;
	const std::size_t live = ActiveMonsterCount;
	for (const std::size_t local : { 0u, 1u }) {
		SCOPED_TRACE(local);
		SetLocalPlayer(&PlayerTable[local]);
		SetGameRandomSeed(11);
		SummonMonster({ 40, 40 }, 5, walker);
		ASSERT_EQ(ActiveMonsterCount, live + 1) << "every peer summons, not only the level's owner";
		const std::size_t index = ActiveMonsters[live];
		SummonGolem(PlayerTable[1], { 44, 40 }, 2);
		const Monster &golem = Monsters[1];
		made.push_back({ index, ActiveMonsterCount, Monsters[index].tile(), Monsters[index].maxLife, golem.tile(), golem.maxLife });
		EXPECT_TRUE(IsPlayerGolem(golem));
		EXPECT_TRUE(test::SentSummons().empty()) << "no announcement: it would reseed the others' generator ticks later";
		// Back to the level before the summons.
		for (const std::size_t record : { index, std::size_t { 1 } }) {
			RemoveMonsterFromMap(Monsters[record]);
			Monsters[record] = Monster {};
		}
		ActiveMonsterCount = live;
	}
	EXPECT_EQ(made[0].monster, made[1].monster);
	EXPECT_EQ(made[0].tile, made[1].tile);
	EXPECT_EQ(made[0].life, made[1].life);
	EXPECT_EQ(made[0].golemTile, made[1].golemTile);
	EXPECT_EQ(made[0].golemLife, made[1].golemLife);
}

TEST_F(SummonsTest, GolemsReuseTheirRecordsPerPlayer)
{
	TwoPlayersOnTheLevel();
	for (Player &player : PlayerTable)
		player._pLevel = 10;
	SetLocalPlayer(&PlayerTable[0]);
	SummonGolem(PlayerTable[0], { 40, 40 }, 3);
	const Monster &golem = Monsters[0];
	EXPECT_EQ(golem.tile(), (Point { 40, 40 }));
	EXPECT_TRUE(golem.hasFlag(MFLAG_GOLEM));
	EXPECT_EQ(golem.goalData3, 0);
	EXPECT_EQ(golem.maxLife, 2 * (30 * 64 / 3 + 320 * 3));
	EXPECT_EQ(golem.minDamage, 14);
	EXPECT_EQ(golem.maxDamage, 22);
	EXPECT_EQ(golem.golemHitChance, 2 * 10 + 15 + 40);
	EXPECT_EQ(golem.armorClass, 25);
	EXPECT_EQ(golem.mode, MonsterMode::SpecialStand) << "it rises";

	// Player 1's golem takes its own record although player 0's lives.
	SummonGolem(PlayerTable[1], { 44, 40 }, 1);
	EXPECT_EQ(Monsters[1].tile(), (Point { 44, 40 }));
	EXPECT_EQ(Monsters[1].goalData3, 1);
	EXPECT_EQ(Monsters[0].tile(), (Point { 40, 40 }));

	// A second golem of player 0 while the first is dead reuses record 0.
	Monsters[0].life = 0;
	SummonGolem(PlayerTable[0], { 48, 40 }, 2);
	EXPECT_EQ(Monsters[0].tile(), (Point { 48, 40 }));
	EXPECT_GT(Monsters[0].life, 0);

	// Another machine's golem waits at the holding tile.
	PrepareRemoteGolem(0, 2, 1234, 1, 4);
	EXPECT_EQ(Monsters[2].position.tile, GolemHoldingTile);
	EXPECT_EQ(Monsters[2].goalData3, 1);
	EXPECT_EQ(test::SentSummons().size(), 3u);
}

} // namespace
} // namespace morvellian
