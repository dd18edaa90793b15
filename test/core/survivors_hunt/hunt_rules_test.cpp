// The Survivors hunt's numbers: the act clock, waves and spawn cadence, Soul Reaper arming, the monster
// scaling, the ring size and the hit grace (the soul need and the weapon cooldowns are in the draft's table,
// survivors_run_test.cpp).
#include "survivors_hunt/hunt_rules.hpp"

#include <gtest/gtest.h>

namespace morvellian {
namespace {

TEST(HuntRulesTest, ActClockWavesAndGuardian)
{
	EXPECT_EQ(HuntTickRate(0), 1U);
	EXPECT_EQ(HuntTickRate(20), 20U);
	EXPECT_FALSE(IsHuntGuardianDue(4799, 20));
	EXPECT_TRUE(IsHuntGuardianDue(4800, 20));
	for (uint32_t act = 0; act < HuntActs; ++act) {
		SCOPED_TRACE(act);
		EXPECT_EQ(HuntWave(0, 20, act), 4 * act + 1);
		EXPECT_EQ(HuntWave(59 * 20, 20, act), 4 * act + 1);
		EXPECT_EQ(HuntWave(60 * 20, 20, act), 4 * act + 2);
		EXPECT_EQ(HuntWave(239 * 20, 20, act), 4 * act + 4);
		// The guardian phase goes on in the act's last wave.
		EXPECT_EQ(HuntWave(400 * 20, 20, act), 4 * act + 4);
	}
	EXPECT_EQ(HuntWave(UINT32_MAX, 1, 200), HuntMaxWave);
}

TEST(HuntRulesTest, SpawnCadenceAndSoulReapers)
{
	EXPECT_EQ(HuntSpawnInterval(1, 20), 14U);
	EXPECT_EQ(HuntSpawnInterval(20, 20), 4U);
	EXPECT_EQ(HuntSpawnInterval(1, 1), 1U);
	EXPECT_EQ(HuntSpawnInterval(99, 20), 4U);
	// Nothing spawns in the act's first five seconds, whatever the run clock says.
	for (uint32_t tick = 0; tick < 100; ++tick)
		EXPECT_FALSE(IsOrdinarySpawnTick(tick, tick + 14 * 1000, 20, 1)) << tick;
	EXPECT_TRUE(IsOrdinarySpawnTick(100, 14 * 10, 20, 1));
	EXPECT_FALSE(IsOrdinarySpawnTick(100, 14 * 10 + 1, 20, 1));
	EXPECT_EQ(OrdinarySpawnsPerTick(1), 1U);
	EXPECT_EQ(OrdinarySpawnsPerTick(5), 1U);
	EXPECT_EQ(OrdinarySpawnsPerTick(6), 2U);
	EXPECT_EQ(OrdinarySpawnsPerTick(20), 4U);
	EXPECT_EQ(OrdinarySpawnsPerTick(0), 1U);
	std::vector<uint32_t> armed;
	for (uint32_t tick = 0; tick <= 100 * 20; ++tick) {
		if (ArmsSoulReaper(tick, 20))
			armed.push_back(tick / 20);
	}
	EXPECT_EQ(armed, (std::vector<uint32_t> { 30, 60, 90 }));
}

TEST(HuntRulesTest, MonsterScaling)
{
	const HuntMonsterScale first = ScaleHuntMonster(false, false, 1, 0, 0, 1);
	EXPECT_EQ(first.life, 1152);
	const HuntMonsterScale guardian = ScaleHuntMonster(true, false, 20, 4, 2, 4);
	EXPECT_EQ(guardian.life, 37'440'000);
	// (200 + 120 + 64 + 12) x 30 = 11880 whole points, one hunter.
	const HuntMonsterScale reaper = ScaleHuntMonster(false, true, 20, 4, 2, 1);
	EXPECT_EQ(reaper.life, 11880 * 64);
	EXPECT_EQ(reaper.hitChance, 48);
	EXPECT_EQ(reaper.damage, 96);
	EXPECT_EQ(ScaleHuntMonster(false, false, 20, 4, 9, 1).hitChance, 100);
	EXPECT_EQ(ScaleHuntMonster(false, false, 20, 4, 9, 1).damage, 160);
	// Two hunters: party factor 160.
	EXPECT_EQ(ScaleHuntMonster(false, false, 1, 0, 0, 2).life, 18 * 64 * 160 / 100);
}

TEST(HuntRulesTest, RingSizeAndSchedule)
{
	EXPECT_EQ(RingSize(0, 0, 1, 0, 0), 16U);
	EXPECT_EQ(RingSize(2, 3, 4, 4, 0), 36U);
	EXPECT_EQ(RingSize(0, 0, 1, 0, 176), 0U);
	EXPECT_EQ(RingSize(0, 0, 1, 0, 200), 0U);
	EXPECT_EQ(RingSize(0, 0, 1, 0, 170), 0U);
	EXPECT_EQ(RingSize(0, 0, 1, 0, 160), 16U);
	EXPECT_EQ(RingSize(0, 0, 1, 0, 164), 12U);
	for (uint32_t seed : { 0U, 1U, 0xDEADBEEFU }) {
		EXPECT_GE(FirstRingSecond(0, seed), 103U);
		EXPECT_LE(FirstRingSecond(0, seed), 127U);
		for (uint32_t act = 1; act < HuntActs; ++act) {
			EXPECT_GE(FirstRingSecond(act, seed), 33U);
			EXPECT_LE(FirstRingSecond(act, seed), 57U);
		}
		for (uint32_t rings = 1; rings < 5; ++rings) {
			EXPECT_GE(NextRingSecond(4, seed, rings, 100), 145U);
			EXPECT_LE(NextRingSecond(0, seed, rings, 100), 220U);
		}
		const RingChoice choice = ChooseRing(0, seed, 0, 0, 3, 5);
		EXPECT_LT(choice.centreHunter, 3U);
		EXPECT_LT(choice.monsterType, 5U);
		EXPECT_GE(choice.phase, 0.0);
		EXPECT_LT(choice.phase, 1.0);
	}
}

TEST(HuntRulesTest, HitGrace)
{
	EXPECT_EQ(HitGraceTicks(20), 6U);
	EXPECT_EQ(HitGraceTicks(0), 1U);
}

} // namespace
} // namespace morvellian
