// Monster records and the monster map: handing out and taking back indices, the map cells, the fields of
// a new monster by difficulty and game kind, enemy ids and the removal of finished monsters.
#include "monsters/monster.hpp"

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "view/lighting.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "engine/lifecycle.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_services.hpp"
#include "players/player.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleMonster;

class MonsterRecordTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Clears the type list, then adds the golem before the walker. No golem records are
		// reserved, so the first monster a test spawns gets index 0.
		InitLevelMonsters();
		ASSERT_TRUE(AddMonsterType(MT_GOLEM, PlacementSpecial).has_value());
		walker = *AddMonsterType(Sample::Walker, PlacementScatter);
	}
	void TearDown() override
	{
		// These globals choose how a new monster's values are scaled, so a test that stopped early
		// must not pass them on to the next one.
		GameDifficulty = 0;
		MultiplayerFlag = false;
		AshmournActive = false;
	}

	test::SampleMonsterWorld world;
	size_t walker = 0;
};

TEST_F(MonsterRecordTest, TheMapNamesStandingAndArrivingMonsters)
{
	Monster *first = SpawnMonster({ 20, 20 }, 0, walker, true);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(MonsterIndexOf(*first), 0u);
	EXPECT_EQ(MonsterMap[20][20], 1) << "standing: index + 1";
	// An arriving monster is stored as the negative of its standing value, so index 0 gives 1 and
	// -1. The sign lets a lookup leave out arrivals, which is what the second argument of
	// FindMonsterAtTile asks for.
	SetMonsterMapCell(*first, { 21, 20 }, true);
	EXPECT_EQ(MonsterMap[21][20], -1) << "walking in: the complement of the index";
	EXPECT_EQ(FindMonsterAtTile({ 21, 20 }), first);
	EXPECT_EQ(FindMonsterAtTile({ 21, 20 }, true), nullptr);
	EXPECT_EQ(FindMonsterAtTile({ 20, 20 }, true), first);
	// A tile left of the map or past its last row gives null, so callers may pass a tile without
	// checking its range first.
	for (const Point outside : { Point { -1, 5 }, Point { 5, 112 } })
		EXPECT_EQ(FindMonsterAtTile(outside), nullptr);

	// The removal clears the 3 x 3 block around the old position, which covers both the standing
	// and the arriving cell. The cell at (22, 22) carries this monster's value too but lies
	// outside the block and stays.
	first->position.old = { 20, 20 };
	MonsterMap[22][22] = 1; // two tiles away: outside the 3 x 3 block
	RemoveMonsterFromMap(*first);
	EXPECT_EQ(MonsterMap[20][20], 0);
	EXPECT_EQ(MonsterMap[21][20], 0);
	EXPECT_EQ(MonsterMap[22][22], 1);
	MonsterMap[22][22] = 0;
}

TEST_F(MonsterRecordTest, IndicesAreHandedOutInOrderAndReusedAfterRemoval)
{
	for (size_t i = 0; i < 6; ++i) {
		Monster *monster = SpawnMonster({ 20 + static_cast<int>(i), 30 }, 0, walker, true);
		ASSERT_NE(monster, nullptr);
		EXPECT_EQ(MonsterIndexOf(*monster), i);
	}
	Monsters[5].flags |= MFLAG_BERSERK;
	Monsters[5].lightId = static_cast<int8_t>(AddLight({ 25, 30 }, 3));
	GetItemServices().targets.monster = 5;
	// Monster 4 hunts record 5 and the cursor points at it, two references that would name a
	// stranger once the index is reused. The no-enemy flag is cleared by hand so that finding it
	// set later proves the removal did it.
	SetMonsterEnemyId(Monsters[4], 5);
	Monsters[4].flags &= ~uint32_t { MFLAG_NO_ENEMY };
	Monsters[5].finished = 1;
	Monsters[2].finished = 1; // a golem record: parked, not removed
	DeleteMonsterList();
	// Two records are finished but just one leaves the list, since an index below 4 is a golem's.
	// Record 2 goes back to its holding tile with the finished mark cleared.
	EXPECT_EQ(ActiveMonsterCount, 5u);
	EXPECT_EQ(GetItemServices().targets.monster, -1);
	EXPECT_TRUE(Monsters[4].hasFlag(MFLAG_NO_ENEMY)) << "its enemy is gone";
	EXPECT_EQ(Monsters[2].position.tile, GolemHoldingTile);
	EXPECT_EQ(Monsters[2].finished, 0);
	// The index freed by the removal is the next one handed out, so 5 comes back at once.
	Monster *next = SpawnMonster({ 40, 40 }, 0, walker, false);
	ASSERT_NE(next, nullptr);
	EXPECT_EQ(MonsterIndexOf(*next), 5u);
	EXPECT_EQ(MonsterMap[40][40], 0) << "not added to the map";

	// Runs until the 200 records are used up. The monsters are kept off the map, so the same tile
	// serves for each of them, and the failed spawn afterwards must not write a map cell either.
	while (SpawnMonster({ 40, 40 }, 0, walker, false) != nullptr) { }
	EXPECT_EQ(ActiveMonsterCount, 200u);
	EXPECT_EQ(SpawnMonster({ 41, 40 }, 0, walker, true), nullptr);
	EXPECT_EQ(MonsterMap[41][40], 0);
}

TEST_F(MonsterRecordTest, ResettingTheLevelDrawsTwiceForEveryRecord)
{
	SetGameRandomSeed(1234);
	InitLevelMonsters();
	const uint32_t after = GetGameRandomState();
	SetGameRandomSeed(1234);
	// 200 records at two draws each make 400. Level generation shares this random sequence, so one
	// draw more or fewer would change whatever is rolled after the reset.
	DiscardGameRandom(400);
	EXPECT_EQ(GetGameRandomState(), after);
	EXPECT_EQ(ActiveMonsterCount, 0u);
	EXPECT_EQ(MonsterLimit, 200u);
	EXPECT_EQ(LevelMonsterTypeCount, 0u);
	EXPECT_TRUE(Monsters[17].hasFlag(MFLAG_NO_ENEMY));
	EXPECT_EQ(ActiveMonsters[17], 17u);
}

TEST_F(MonsterRecordTest, NewMonstersTakeTheirValuesFromTheTypeAndTheDifficulty)
{
	MonsterTypeRecord &type = MonsterTypeTable[Sample::Walker];
	// Life is in 64ths: 60 * 64 = 3840, halved to 1920 in single player, where 1 point would drop
	// to 32 but is raised to 64. Nightmare gives 3 * 640 + 6400 = 8320 and hell 4 * 640 + 12800 =
	// 15360, with half of either outside multiplayer. Damage goes from 3 to 2 * 3 + 4 = 10 and
	// then 4 * 3 + 6 = 18; armor gains 50 and then 80.
	const struct {
		const char *name;
		int difficulty;
		bool multiplayer;
		bool expansion;
		uint16_t hitPoints;
		int32_t maxLife;
		uint8_t minDamage;
		uint8_t maxDamage;
		uint8_t armorClass;
		uint16_t resistances;
	} cases[] = {
		{ "single player halves", 0, false, false, 60, 1920, 3, 7, 5, 0x2 },
		{ "single player keeps one point", 0, false, false, 1, 64, 3, 7, 5, 0x2 },
		{ "multiplayer", 0, true, false, 60, 3840, 3, 7, 5, 0x2 },
		{ "nightmare", 1, true, false, 10, 3 * 640 + 6400, 10, 18, 55, 0x2 },
		{ "nightmare with the expansion alone", 1, false, true, 10, 3 * 320 + 3200, 10, 18, 55, 0x2 },
		{ "hell", 2, true, false, 10, 4 * 640 + 12800, 18, 34, 85, 0x12 },
		{ "hell with the expansion alone", 2, false, true, 10, 4 * 320 + 6400, 18, 34, 85, 0x12 },
	};
	type.minDamage = 3;
	type.maxDamage = 7;
	type.resistance = RESIST_FIRE;
	// Hell swaps in its own resistance set instead of adding to the normal one, so the expected
	// value grows from 0x2 to 0x12 there alone.
	type.resistanceHell = RESIST_FIRE | IMMUNE_FIRE;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		GameDifficulty = c.difficulty;
		MultiplayerFlag = c.multiplayer;
		AshmournActive = c.expansion;
		// Changed after the type was added to the level and still effective, because the hit
		// points are read when the monster is set up. Equal bounds make the roll exact.
		type.hitPointsMinimum = type.hitPointsMaximum = c.hitPoints;
		Monster &monster = Monsters[10];
		// What a record held from an earlier level never reaches the new monster (the world snapshot codes
		// the pack count, so peers with different histories would code different records).
		monster.packCount = 7;
		InitMonster(monster, 3, walker, { 30, 40 });
		EXPECT_EQ(monster.packCount, 0);
		EXPECT_EQ(monster.maxLife, c.maxLife);
		EXPECT_EQ(monster.life, c.maxLife);
		EXPECT_EQ(monster.minDamage, c.minDamage);
		EXPECT_EQ(monster.maxDamage, c.maxDamage);
		EXPECT_EQ(monster.armorClass, c.armorClass);
		EXPECT_EQ(monster.resistances, c.resistances);
		EXPECT_EQ(monster.facing, 3);
		EXPECT_EQ(monster.mode, MonsterMode::Stand);
		EXPECT_EQ(monster.goal, MonsterGoal::Normal);
		// 255 means none in both the unique id and the leader index, while the light uses -1;
		// index 0 would be a real entry.
		EXPECT_EQ(monster.uniqueId, 255);
		EXPECT_EQ(monster.leader, 255);
		EXPECT_EQ(monster.lightId, -1);
	}
}

TEST_F(MonsterRecordTest, AGargoyleStartsInItsStonePose)
{
	// The routine is changed before the type is added and the monster spawned, since the stone
	// pose is chosen while the monster is set up.
	MonsterTypeTable[Sample::Rover].ai = MonsterAiId::Gargoyle;
	MonsterTypeTable[Sample::Rover].toHitSpecial = 30;
	const size_t slot = *AddMonsterType(Sample::Rover, PlacementScatter);
	Monster *gargoyle = SpawnMonster({ 30, 30 }, 2, slot, true);
	ASSERT_NE(gargoyle, nullptr);
	EXPECT_EQ(gargoyle->mode, MonsterMode::SpecialMeleeAttack);
	EXPECT_TRUE(gargoyle->hasFlag(MFLAG_ALLOW_SPECIAL));
	EXPECT_EQ(gargoyle->anim.frame, 0);
	// At difficulty 2 the type's 30 gains 120.
	EXPECT_EQ(MonsterSpecialHitChance(*gargoyle, 2), 150);
	// Waking clears the flag that marks the stone pose, so it succeeds once. A monster with
	// another routine cannot be woken this way at all.
	EXPECT_TRUE(WakeGargoyle(*gargoyle));
	EXPECT_FALSE(gargoyle->hasFlag(MFLAG_ALLOW_SPECIAL));
	EXPECT_FALSE(WakeGargoyle(*gargoyle)) << "awake already";
	Monster *other = SpawnMonster({ 31, 30 }, 2, walker, true);
	EXPECT_FALSE(WakeGargoyle(*other));
}

TEST_F(MonsterRecordTest, EnemyIdsNameMonstersAndPlayers)
{
	Monster &monster = *SpawnMonster({ 30, 30 }, 0, walker, true);
	Monster &other = *SpawnMonster({ 32, 30 }, 0, walker, true);
	// The stored target tile is the one the enemy is heading for, so (33, 30) is expected although
	// the other monster was spawned at (32, 30).
	other.position.future = { 33, 30 };
	SetMonsterEnemyId(monster, static_cast<int>(MonsterIndexOf(other)));
	EXPECT_TRUE(monster.hasFlag(MFLAG_TARGETS_MONSTER));
	EXPECT_EQ(monster.enemyTile, (WorldTilePosition { 33, 30 }));
	EXPECT_EQ(GetMonsterEnemyId(monster), 1);
	ResetPlayerTable(3);
	PlayerTable[2].position.future = { 40, 41 };
	// Ids below 200 are monster indices and players follow from 200, so 202 is player 2. The flag
	// tells the two apart, as the enemy field holds the plain index in both cases.
	SetMonsterEnemyId(monster, 202);
	EXPECT_FALSE(monster.hasFlag(MFLAG_TARGETS_MONSTER));
	EXPECT_EQ(monster.enemy, 2);
	EXPECT_EQ(monster.enemyTile, (WorldTilePosition { 40, 41 }));
	EXPECT_EQ(GetMonsterEnemyId(monster), 202);

	// Another player on this level loses its hunters; the local player does not, whose level is left with
	// it, except in a lockstep game, where every peer running the level takes any hero off them alike.
	PlayerTable[2]._pActive = true;
	PlayerTable[2].plrlevel = CurrentLevel;
	const bool wasMultiplayer = MultiplayerFlag;
	// Four combinations run, and the hunter keeps its target in just one: outside lockstep, with
	// player 2 as the local player.
	for (const bool lockstep : { false, true }) {
		MultiplayerFlag = lockstep;
		for (const int local : { 0, 2 }) {
			SCOPED_TRACE(testing::Message() << "lockstep " << lockstep << ", local player " << local);
			monster.flags &= ~uint32_t { MFLAG_NO_ENEMY };
			SetLocalPlayer(&PlayerTable[local]);
			ClearMonsterTargetsOn(PlayerTable[2]);
			EXPECT_EQ(monster.hasFlag(MFLAG_NO_ENEMY), lockstep || local != 2);
		}
	}
	MultiplayerFlag = wasMultiplayer;
	SetLocalPlayer(&PlayerTable[0]);
	TagMonsterHitBy(monster, PlayerTable[2]);
	// One bit for each player: slot 2 sets 1 << 2 = 4.
	EXPECT_EQ(monster.hitByPlayers, 4);
}

// Stands in for the game's answer to which mode a petrified monster had before. It knows one
// cursed monster and gives nothing for the rest, which then count as simply petrified.
struct StoneCurse : MonsterServices {
	std::optional<MonsterMode> PetrifiedMonsterMode(size_t monster) override
	{
		return monster == cursed ? std::optional(MonsterMode::WalkSouth) : std::nullopt;
	}
	size_t cursed = 0;
};

TEST_F(MonsterRecordTest, APetrifiedMonstersModeIsTheOneItsCurseKeeps)
{
	StoneCurse curse;
	SetMonsterServices(&curse);
	Monster &monster = *SpawnMonster({ 30, 30 }, 0, walker, true);
	Monster &other = *SpawnMonster({ 31, 30 }, 0, walker, true);
	curse.cursed = MonsterIndexOf(monster);
	PetrifyMonster(monster);
	PetrifyMonster(other);
	EXPECT_EQ(GetMonsterMode(monster), MonsterMode::WalkSouth);
	EXPECT_TRUE(IsMonsterWalking(monster));
	EXPECT_EQ(GetMonsterMode(other), MonsterMode::Petrified) << "no missile holds it";
	EXPECT_TRUE(other.anim.frozen);
	// The services are a local object, so the pointer has to be dropped before the test returns.
	SetMonsterServices(nullptr);
}

} // namespace
} // namespace morvellian
