// Monster combat: hit chances, the strike on a player with its floors by dungeon level, the stagger
// thresholds, a death's experience, drop and quest notice given once, the built-in AI table's one empty
// slots, and the melee fighters' choices.
#include "monsters/monster_combat.hpp"

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_ai.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleMonster;

/// A seed whose first draw below `range` is `value`.
uint32_t SeedDrawing(int value, int range)
{
	// Tries the seeds in order from 1 and sets the match again, because testing it spent its first
	// draw; the caller's next draw below the range is then the value. The value must lie in 0 to
	// range - 1, or the search has no end.
	for (uint32_t seed = 1;; ++seed) {
		SetGameRandomSeed(seed);
		if (GameRandomBelow(range) == value) {
			SetGameRandomSeed(seed);
			return seed;
		}
	}
}

/// Counts what a death asks of the item drops, the quests and the corpses.
struct CountingMonsterServices : MonsterServices {
	void SpawnMonsterDrop(Monster &, Point, bool) override { ++drops; }
	void CheckQuestKill(Monster &, bool) override { ++questChecks; }
	void AddCorpse(Point, uint8_t) override { ++corpses; }
	int drops = 0;
	int questChecks = 0;
	int corpses = 0;
};

// Two monster types, one level 1 hero and counting services. The tests call the combat functions
// directly and pin their rolls with seeds, so the hero's level, class and blocking are fixed here.
class CombatTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The experience is set before the record is copied, so both types give 50.
		MonsterTypeTable[Sample::Walker].exp = 50;
		// The sneak type is a copy of the walker's record, so any difference in how the two behave
		// comes from the type id alone.
		MonsterTypeTable[MT_SNEAK] = MonsterTypeTable[Sample::Walker];
		InitLevelMonsters();
		(void)AddMonsterType(MT_GOLEM, PlacementSpecial);
		walker = *AddMonsterType(Sample::Walker, PlacementScatter);
		sneak = *AddMonsterType(MT_SNEAK, PlacementScatter);
		// The golem type is already in slot 0 here, and the golem records take the front of the
		// monster table; tests reach the first as Monsters[0].
		ReserveGolemRecords();
		Player &player = Hero();
		player._pLevel = 1;
		player._pClass = 0;
		player._pCanBlock = false;
		player._pMaxHPBase = player._pHPBase = player._pHitPoints = player._pMaxHP;
		// The former services are kept because the counting ones belong to the fixture and end
		// with it; TearDown puts the former back.
		previousServices = SetMonsterServices(&services);
	}
	void TearDown() override
	{
		SetMonsterServices(previousServices);
		GameDifficulty = 0;
		// The unique monsters are a global table that a test appends to, and it relies on its row
		// being number 0.
		UniqueMonsterTable.clear();
	}
	static Player &Hero() { return PlayerTable[0]; }
	Monster &Spawn(Point tile, size_t slot)
	{
		Monster *monster = SpawnMonster(tile, 0, slot, true);
		EXPECT_NE(monster, nullptr);
		// Ids from 200 on stand for players, so 200 is the one in slot 0; smaller ids are monster
		// indexes.
		SetMonsterEnemyId(*monster, 200);
		monster->enemyTile = Hero().position.future;
		monster->position.last = Hero().position.future;
		monster->alertTicks = 255;
		return *monster;
	}

	test::SampleMonsterWorld world;
	test::HeroTables tables;
	CountingMonsterServices services;
	MonsterServices *previousServices = nullptr;
	size_t walker = 0;
	size_t sneak = 0;
};

TEST_F(CombatTest, HitChancesByDifficultyUniqueAndGolem)
{
	Monster &plain = Spawn({ 31, 30 }, walker); // toHit 20
	Monster &unique = Spawn({ 32, 30 }, walker);
	UniqueMonsterRecord boss;
	boss.type = Sample::Walker;
	boss.level = 4;
	boss.customToHit = 50;
	// The unique's own chance of 50 replaces the type's 20, and the monster finds its row by
	// uniqueId, an index into this table.
	UniqueMonsterTable.push_back(boss);
	unique.uniqueId = 0;
	Monster &golem = Monsters[0];
	golem.golemHitChance = 77;
	ASSERT_TRUE(IsPlayerGolem(golem));
	struct Case {
		int difficulty;
		int plain, unique, golem;
	};
	// The second difficulty adds 85 and the third 120 to either base: 20 becomes 105 and 140, 50
	// becomes 135 and 170. A golem keeps its own chance at any difficulty.
	for (const Case c : { Case { 0, 20, 50, 77 }, Case { 1, 105, 135, 77 }, Case { 2, 140, 170, 77 } }) {
		SCOPED_TRACE(c.difficulty);
		EXPECT_EQ(GetMonsterHitChance(plain, c.difficulty), c.plain);
		EXPECT_EQ(GetMonsterHitChance(unique, c.difficulty), c.unique);
		EXPECT_EQ(GetMonsterHitChance(golem, c.difficulty), c.golem);
	}
	EXPECT_EQ(MonsterItemLevel(unique, 0), 8) << "a unique's own level, doubled";
	// The type's level 3 gains 30 on the third difficulty.
	EXPECT_EQ(MonsterItemLevel(plain, 2), 33);
}

TEST_F(CombatTest, AStrikeOnAPlayerHitsBelowTheChanceWithAFloorOnTheDeepLevels)
{
	// hit = chance + (monster level 3 - player level + 15) x 2 - armour, at least the level's floor.
	struct Case {
		uint8_t dungeonLevel;
		int chance;
		uint8_t playerLevel;
		int armour;
		int hit;
	};
	// The first row is 20 + (3 - 1 + 15) x 2 - 10 = 44; at player level 10 without armour it is 20
	// + 16 = 36. Armour 80 brings the sum to -26, so the floor decides: 15 up to level 13, then
	// 20, 25 and 30. The last row gives 84, well above its floor, so the floor never lowers a
	// chance.
	const Case cases[] = {
		{ 5, 20, 1, 10, 44 },
		{ 5, 20, 10, 0, 36 },
		{ 5, 20, 1, 80, 15 },
		{ 13, 20, 1, 80, 15 },
		{ 14, 20, 1, 80, 20 },
		{ 15, 20, 1, 80, 25 },
		{ 16, 20, 1, 80, 30 },
		{ 16, 60, 1, 10, 84 },
	};
	Monster &monster = Spawn({ 31, 30 }, walker);
	Player &player = Hero();
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "level " << int(c.dungeonLevel) << " hit " << c.hit);
		CurrentLevel = c.dungeonLevel;
		// The player's own level follows the current one, so the hero counts as being where the
		// monster is.
		player.plrlevel = c.dungeonLevel;
		player._pLevel = c.playerLevel;
		player._pIAC = c.armour;
		// With the bonus armour and dexterity at 0, _pIAC is the whole armour figure of the row.
		player._pIBonusAC = 0;
		player._pDexterity = 0;
		// Each row is tried on both sides of its limit: for 44, a roll of 43 lands and a roll of
		// 44 does not.
		for (const bool lands : { true, false }) {
			// Life and mode are restored before each blow, since the one before may have wounded
			// the player or changed the mode.
			player._pHitPoints = player._pHPBase = player._pMaxHP;
			SetMode(player, PlayerMode::Stand);
			SeedDrawing(lands ? c.hit - 1 : c.hit, 100);
			// The damage is 1 to 4 whole points and life is kept in 64ths, so a blow that lands
			// costs at least 64.
			MonsterAttackPlayer(monster, player, c.chance, 1, 4);
			if (lands)
				EXPECT_LE(player._pHitPoints, player._pMaxHP - 64) << "a roll one below the chance hits";
			else
				EXPECT_EQ(player._pHitPoints, player._pMaxHP) << "a roll at the chance misses";
		}
	}
}

// The blow reaches the eight tiles around the monster only: straight or diagonal, two tiles away it
// misses whatever the roll.
TEST_F(CombatTest, AStrikeReachesTheNeighbouringTilesOnly)
{
	struct Case {
		int dx, dy;
		bool reaches;
	};
	// The rows (2, 1) and (-1, 2) are near on one axis only, which shows that both differences
	// must be at most 1.
	const Case cases[] = {
		{ 1, 0, true },
		{ 0, -1, true },
		{ 1, 1, true },
		{ -1, 1, true },
		{ 2, 0, false },
		{ 0, -2, false },
		{ 2, 2, false },
		{ -2, -2, false },
		{ 2, 1, false },
		{ -1, 2, false },
	};
	Player &player = Hero();
	CurrentLevel = player.plrlevel = 5;
	player._pIAC = player._pIBonusAC = player._pDexterity = 0;
	const Point hero { 40, 40 };
	// Both the present and the coming tile are set, so the hero is not taken to be on the way to
	// another place.
	player.position.tile = player.position.future = ToTile(hero);
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "at " << c.dx << "," << c.dy);
		Monster &monster = Spawn({ hero.x + c.dx, hero.y + c.dy }, walker);
		player._pHitPoints = player._pHPBase = player._pMaxHP;
		SetMode(player, PlayerMode::Stand);
		SeedDrawing(0, 100); // a roll that always hits
		MonsterAttackPlayer(monster, player, 100, 1, 4);
		if (c.reaches)
			EXPECT_LT(player._pHitPoints, player._pMaxHP);
		else
			EXPECT_EQ(player._pHitPoints, player._pMaxHP);
		// Clears the tile, so monsters do not gather around the hero from row to row.
		RemoveMonsterFromMap(monster);
	}
}

TEST_F(CombatTest, APlayerWhoBlocksTakesNoDamage)
{
	Monster &monster = Spawn({ 31, 30 }, walker);
	Player &player = Hero();
	// The fixture turns blocking off so that other tests take their blows; here it is the point.
	player._pCanBlock = true;
	player._pIAC = 0;
	player._pDexterity = 0;
	// Block = 30 (class bonus) + (1 - 3) x 2 = 26: the first draw hits (0), the block draw 25 blocks.
	for (uint32_t seed = 1;; ++seed) {
		SetGameRandomSeed(seed);
		// Two rolls in a row must fit, which SeedDrawing cannot arrange. Their order is that of
		// the strike itself: first whether it hits, then whether it is blocked. 25 is the highest
		// roll that still blocks at 26.
		const int roll = GameRandomBelow(100);
		const int block = GameRandomBelow(100);
		if (roll == 0 && block == 25) {
			SetGameRandomSeed(seed);
			break;
		}
	}
	// The chance is 20 + 34 = 54, so the roll of 0 would have hurt the player if not for the
	// block.
	MonsterAttackPlayer(monster, player, 20, 1, 4);
	EXPECT_EQ(player._pHitPoints, player._pMaxHP);
	EXPECT_EQ(ModeOf(player), PlayerMode::Block);
}

TEST_F(CombatTest, AMonsterStaggersOnlyFromItsLevelPlusThreeWholePoints)
{
	struct Case {
		int difficulty;
		bool sneaking;
		int damage;
		bool staggers;
	};
	// Only whole points count: 6 x 64 - 1 = 383 makes 5 whole points and falls short of 3 + 3,
	// while 384 makes 6. On the second difficulty the level rises by 15, so the limit becomes 18 +
	// 3 = 21.
	const Case cases[] = {
		{ 0, false, 6 * 64 - 1, false }, // level 3: 6 whole points
		{ 0, false, 6 * 64, true },
		{ 1, false, 21 * 64 - 1, false }, // level 18 on the second difficulty
		{ 1, false, 21 * 64, true },
		{ 0, true, 64, true }, // the sneaking types stagger from any hit
	};
	int x = 32;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "difficulty " << c.difficulty << " damage " << c.damage);
		GameDifficulty = c.difficulty;
		// The monsters of earlier rows stay on the map, so each row takes the next tile.
		Monster &monster = Spawn({ x++, 36 }, c.sneaking ? sneak : walker);
		// The monster starts out fighting another monster, number 0, so a change of enemy to
		// player 200 can be told from having had that enemy all along.
		SetMonsterEnemyId(monster, 0);
		monster.flags |= MFLAG_TARGETS_MONSTER;
		StartMonsterHitByPlayer(monster, Hero(), c.damage);
		EXPECT_EQ(monster.mode == MonsterMode::HitRecovery, c.staggers);
		EXPECT_EQ(GetMonsterEnemyId(monster) == 200, c.staggers) << "only a big hit turns the monster on the player";
		EXPECT_EQ(monster.hitByPlayers, 1) << "every hit tags the player";
	}
}

TEST_F(CombatTest, ADeathGivesExperienceDropAndQuestNoticeOnce)
{
	Monster &monster = Spawn({ 31, 30 }, walker);
	// The kill counts are global, so the test compares with the count before the blow instead of
	// expecting 1.
	const int32_t kills = MonsterKillCounts[Sample::Walker];
	KillMonsterByPlayer(monster, Hero(), true);
	EXPECT_EQ(monster.life, 0);
	EXPECT_EQ(monster.mode, MonsterMode::Death);
	// The monster is still on the map while its death plays, but it can no longer be struck, so it
	// cannot be killed for a second reward.
	EXPECT_FALSE(CanMonsterBeHit(monster));
	EXPECT_EQ(Hero()._pExperience, 60u) << "50 at two levels above the player: 1.2 times";
	EXPECT_EQ(services.drops, 1);
	EXPECT_EQ(services.questChecks, 1);
	EXPECT_EQ(MonsterKillCounts[Sample::Walker], kills + 1);

	// A death the network reports again changes nothing, nor do the ticks of the death animation.
	SyncMonsterDeathAt(monster, { 31, 30 }, Hero());
	// Forty ticks outlast the death animation; at its end the corpse is laid and the map cell is
	// freed, as checked below.
	for (int tick = 0; tick < 40; ++tick)
		ProcessMonsters();
	EXPECT_EQ(Hero()._pExperience, 60u);
	EXPECT_EQ(services.drops, 1);
	EXPECT_EQ(services.questChecks, 1);
	EXPECT_EQ(services.corpses, 1) << "the corpse is laid once, at the end of the animation";
	EXPECT_EQ(MonsterKillCounts[Sample::Walker], kills + 1);
	EXPECT_EQ(MonsterMap[31][30], 0);
}

TEST_F(CombatTest, EveryAiIdButFireManHasARoutineAndAFireManStaysIdle)
{
	// The table is indexed by AI id, and an empty entry is a null pointer that must be expected
	// for this one id.
	const auto table = BuiltInMonsterAi();
	for (int id = 0; id < MonsterAiCount; ++id) {
		if (id == static_cast<int>(MonsterAiId::FireMan))
			EXPECT_EQ(table[static_cast<size_t>(id)], nullptr);
		else
			EXPECT_NE(table[static_cast<size_t>(id)], nullptr) << id;
	}

	// Puts the built-in table in use, so the ticks below meet its empty entry while running the
	// game's own loop.
	ResetMonsterAiTable();
	// Sight is marked first, so that standing idle cannot be put down to the monster not being
	// seen.
	world.MarkSight();
	Monster &fireMan = Spawn({ 34, 32 }, walker);
	fireMan.ai = static_cast<uint8_t>(MonsterAiId::FireMan);
	for (int tick = 0; tick < 100; ++tick)
		ProcessMonsters();
	EXPECT_EQ(fireMan.mode, MonsterMode::Stand);
	EXPECT_EQ(fireMan.tile(), Point(34, 32));
}

TEST_F(CombatTest, MeleeFightersChooseByTheirDraws)
{
	// A zombie that no player sees never moves.
	Monster &zombie = Spawn({ 31, 30 }, walker);
	// Nothing marks the tiles as seen in this test, so fifty thinks in a row must leave the zombie
	// standing.
	for (int i = 0; i < 50; ++i)
		ZombieAi(zombie);
	EXPECT_EQ(zombie.mode, MonsterMode::Stand);

	// A skeleton of intelligence 3 beside its enemy attacks on a draw below 26 or right after a delay,
	// else waits 4 to 13 ticks.
	Monster &skeleton = Spawn({ 30, 31 }, walker);
	skeleton.intelligence = 3;
	struct Case {
		int draw;
		MonsterMode previous;
		MonsterMode mode;
	};
	// 25 and 26 lie on either side of the limit. 99 would mean waiting, but a monster that has
	// just waited attacks whatever it draws, so it does not wait twice in a row.
	for (const Case c : { Case { 25, MonsterMode::Stand, MonsterMode::MeleeAttack }, Case { 26, MonsterMode::Stand, MonsterMode::Delay },
	         Case { 99, MonsterMode::Delay, MonsterMode::MeleeAttack } }) {
		SCOPED_TRACE(c.draw);
		skeleton.mode = MonsterMode::Stand;
		// modeData1 tells the routine which mode came before, and that is how it knows of a
		// finished delay.
		skeleton.modeData1 = static_cast<int16_t>(c.previous);
		SeedDrawing(c.draw, 100);
		SkeletonMeleeAi(skeleton);
		EXPECT_EQ(skeleton.mode, c.mode);
		if (c.mode == MonsterMode::Delay) {
			// In Delay mode modeData2 holds the ticks still to wait.
			EXPECT_GE(skeleton.modeData2, 4);
			EXPECT_LE(skeleton.modeData2, 13);
		}
	}
}

TEST_F(CombatTest, MonstersChooseAmongEveryPlayerOfTheTable)
{
	// Three players (a solo party): the nearest in the monster's room is its enemy, whatever its slot.
	ResetPlayerTable(3);
	for (int i = 0; i < 3; ++i) {
		Player &player = PlayerTable[i];
		player._pActive = true;
		player.plrlevel = CurrentLevel;
		player._pHitPoints = player._pMaxHP = 50 * 64;
		// The players stand at x = 20, 30 and 40, which is 21, 11 and 1 tiles from the monster at
		// x = 41. The nearest is in the last slot, so a search that stopped at the first player
		// would fail.
		player.position.tile = player.position.future = ToTile({ 20 + 10 * i, 40 });
	}
	// The local player is a pointer into the table, so it is set once the table has been rebuilt.
	SetLocalPlayer(&PlayerTable[0]);
	Monster &monster = Spawn({ 41, 40 }, walker);
	// Spawn gave the monster player 200 as its enemy, so the search has to replace that with 200 +
	// 2.
	FindMonsterEnemy(monster);
	EXPECT_EQ(GetMonsterEnemyId(monster), 202);
}

} // namespace
} // namespace morvellian
