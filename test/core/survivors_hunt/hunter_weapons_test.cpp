// A hunter's weapons on the sample level with the game's missile tables: the cap on the hero's own live
// missiles, a weapon without a target keeping its timer, the cooldown after a shot, the melee edge that
// needs the camp's auto-melee and an adjacent monster, and the order in which targets are taken.
#include "survivors_hunt/hunter_weapons.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/missiles/game_missile_tables.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "missiles/missile.hpp"
#include "monsters/level_monster_types.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/hunt_rules.hpp"
#include "survivors_hunt/hunter_build.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace morvellian {
namespace {

// The members are built before SetUp runs, so the hero tables and the sample level already exist
// when it fills in hero 0. Each test then starts with no missiles and no weapon ranks, and grants
// just the rank it is about.
class HunterWeaponsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		test::InstallGameMissileTables();
		InitLevelMonsters();
		AddMonsterType(MT_GOLEM, PlacementSpecial);
		// The type's place in the level's table, which every SpawnMonster call below passes on;
		// the golem type is added ahead of it.
		slot = *AddMonsterType(test::SampleMonster::Walker, PlacementScatter);
		Missiles.clear();
		Player &hero = PlayerTable[0];
		hero._pClass = 2;
		hero._pHitPoints = hero._pMaxHP = hero._pHPBase = hero._pMaxHPBase = 64 * 50;
		ResetAllHunterBuilds(0);
		BeginHunterBuild(hero, {}, 99);
		// A new build can come with a starting weapon (a warrior's has rank 1 in weapon 9).
		// Without this reset that weapon could fire too and blur the missile and timer checks.
		SelectedHunterBuild().shared.weaponRanks = {};
	}
	void TearDown() override
	{
		Missiles.clear();
		ResetAllHunterBuilds(0);
		// The act boss and the mode flag are globals that outlive the fixture; left set, they
		// would change the target order in later tests.
		GetSurvivorsRun().actBoss = -1;
		SurvivorsModeActive = false;
	}
	Point Hero() const { return { PlayerTable[0].position.tile.x, PlayerTable[0].position.tile.y }; }

	test::HeroTables tables;
	test::SampleMonsterWorld world;
	size_t slot = 0;
};

TEST_F(HunterWeaponsTest, TheOldestOwnMissileGivesWayAtTheCap)
{
	const Point hero = Hero();
	for (size_t i = 0; i < HeroMissileCap; ++i)
		ASSERT_NE(SpawnWeaponMissile(1, hero, { hero.x + 5, hero.y }, 3, 1), nullptr) << i;
	// Reaching the cap exactly evicts nothing; the next shot does.
	EXPECT_FALSE(Missiles.front().deleteFlag);
	EXPECT_NE(SpawnWeaponMissile(1, hero, { hero.x + 5, hero.y + 1 }, 3, 1), nullptr);
	EXPECT_TRUE(Missiles.front().deleteFlag);
	// An evicted missile is only flagged and stays in the list, so the live count has to skip
	// flagged entries; the list's size would be one too high.
	EXPECT_EQ(std::count_if(Missiles.begin(), Missiles.end(), [](const Missile &m) { return !m.deleteFlag; }), static_cast<long>(HeroMissileCap));
	// Map columns run from 0 to 111, so 112 is just off the map and no missile is made.
	EXPECT_EQ(SpawnWeaponMissile(1, hero, { 112, hero.y }, 3, 1), nullptr);
}

TEST_F(HunterWeaponsTest, AWeaponWithoutATargetWaitsAndFiresOnTheFirstTickThatHasOne)
{
	HunterBuild &build = SelectedHunterBuild();
	build.shared.weaponRanks[0] = 1; // Ember
	ProcessHunterWeapons(40, 20, 1);
	EXPECT_TRUE(Missiles.empty());
	// Had the idle tick started the cooldown, the shot at tick 41 would not come.
	EXPECT_EQ(build.nextFireTick[0], 0U);
	const Point hero = Hero();
	ASSERT_NE(SpawnMonster({ hero.x + 4, hero.y }, 0, slot, true), nullptr);
	ProcessHunterWeapons(41, 20, 1);
	EXPECT_FALSE(Missiles.empty());
	EXPECT_EQ(build.nextFireTick[0], 41 + WeaponCooldownTicks(650, 1, 0, 20));
	// 650 ms at 20 ticks a second is 13 ticks, and 41 + 13 = 54. Tick 53 below is therefore the
	// last one on which the weapon must stay silent.
	EXPECT_EQ(build.nextFireTick[0], 54U);
	const size_t fired = Missiles.size();
	ProcessHunterWeapons(53, 20, 1);
	EXPECT_EQ(Missiles.size(), fired);
}

TEST_F(HunterWeaponsTest, TheEdgeNeedsAutoMeleeAndAnAdjacentMonster)
{
	HunterBuild &build = SelectedHunterBuild();
	build.shared.weaponRanks[9] = 1;
	const Point hero = Hero();
	ASSERT_NE(SpawnMonster({ hero.x + 3, hero.y }, 0, slot, true), nullptr);
	EXPECT_FALSE(FireHunterWeapon(9, 1, 20)) << "nothing adjacent";
	build.camp.autoMelee = false;
	// With a monster now one tile away, distance no longer explains a missing swing; only the
	// auto-melee switch does.
	ASSERT_NE(SpawnMonster({ hero.x + 1, hero.y }, 0, slot, true), nullptr);
	ProcessHunterWeapons(10, 20, 1);
	EXPECT_EQ(build.nextFireTick[9], 0U) << "no auto-melee: the edge does not swing";
}

TEST_F(HunterWeaponsTest, TargetsGoActBossWithinNineTilesFirstThenNearerThenLowerIndex)
{
	const Point hero = Hero();
	auto spawn = [&](int dx, int dy) {
		Monster *monster = SpawnMonster({ hero.x + dx, hero.y + dy }, 0, slot, true);
		return monster != nullptr ? static_cast<uint32_t>(MonsterIndexOf(*monster)) : UINT32_MAX;
	};
	// Spawned first although it stands farther out, so that sorting by index alone would give a
	// different order from sorting by distance.
	const uint32_t farther = spawn(6, 0);
	const uint32_t nearFirst = spawn(2, 0);
	const uint32_t nearSecond = spawn(2, 1);
	const uint32_t boss = spawn(9, 0);
	for (uint32_t index : { farther, nearFirst, nearSecond, boss })
		ASSERT_NE(index, UINT32_MAX);
	// Offsets (2, 0) and (2, 1) are both 2 tiles by the larger axis difference, so the index has
	// to break the tie; this makes sure which one is lower.
	ASSERT_LT(nearFirst, nearSecond);

	EXPECT_EQ(CollectWeaponTargets(false), (std::vector<uint32_t> { nearFirst, nearSecond, farther, boss })) << "no act boss";
	GetSurvivorsRun().actBoss = static_cast<int32_t>(boss);
	EXPECT_EQ(GetSurvivorsActBoss(), -1) << "no run is active: a stale boss index is no boss";
	EXPECT_EQ(CollectWeaponTargets(false), (std::vector<uint32_t> { nearFirst, nearSecond, farther, boss }));
	SurvivorsModeActive = true;
	EXPECT_EQ(GetSurvivorsActBoss(), static_cast<int32_t>(boss));
	// Nine tiles is still inside the limit: the farthest of the four moves to the front, and the
	// rest keep their order.
	EXPECT_EQ(CollectWeaponTargets(false), (std::vector<uint32_t> { boss, nearFirst, nearSecond, farther })) << "boss at 9 tiles";
	const uint32_t outer = spawn(10, 0);
	ASSERT_NE(outer, UINT32_MAX);
	GetSurvivorsRun().actBoss = static_cast<int32_t>(outer);
	// At 10 tiles the new act boss gets no priority but stays in the list, sorted by distance, and
	// the former boss drops back to its place at 9.
	EXPECT_EQ(CollectWeaponTargets(false), (std::vector<uint32_t> { nearFirst, nearSecond, farther, boss, outer })) << "boss at 10 tiles";
}

} // namespace
} // namespace morvellian
