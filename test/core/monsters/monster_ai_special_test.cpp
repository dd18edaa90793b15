// The AI of the scavenger, the fallen, the skeleton king, the gargoyle, the sneak and the golem.
#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "levels/level_grids.hpp"
#include "monster_ai_test_support.hpp"
#include "monsters/monster_ai.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_tick.hpp"

namespace morvellian {
namespace {

using test::MonsterAiTest;
using test::SeedWhere;

// Adds nothing to the shared fixture; its own name groups these tests into a separate suite.
class SpecialAiTest : public MonsterAiTest { };

// The AI is called directly, without game ticks, so each call is exactly one think and the bites
// can be counted.
TEST_F(SpecialAiTest, AWoundedScavengerLeavesItsPackOnceAndEatsForTenThinks)
{
	MoveHero({ 30, 30 });
	// The leader never thinks here; it only holds the pack count that the leashed scavenger must
	// lower from 3 to 2 once, however many thinks follow.
	Monster &leader = Spawn({ 60, 60 }, MonsterAiId::Zombie);
	leader.packCount = 3;
	Monster &scavenger = Spawn({ 50, 60 }, MonsterAiId::Scavenger);
	// The bond is kept as the leader's index among the monster records, narrowed to 8 bits, not as
	// a pointer.
	scavenger.leader = static_cast<uint8_t>(MonsterIndexOf(leader));
	scavenger.leaderBond = LeaderBond::Leashed;
	scavenger.maxLife = 100 * 64;
	// Life is counted in 64ths of a point. Ten bites of one point raise it from 20 to 30 of 100,
	// still under the 75 that would count as three quarters, so the healing goal has to outlast
	// the meal.
	scavenger.life = 20 * 64;
	// The corpse lies under the scavenger itself, so it can eat without walking first.
	CorpseMap[50][60] = 1;
	int bites = 0;
	// Fourteen thinks leave four to spare after the tenth bite, so an eleventh would show in the
	// count.
	for (int think = 0; think < 14; ++think) {
		// A bite leaves the special attack mode set and no tick runs to finish it, so the monster
		// is stood up again before each think.
		scavenger.mode = MonsterMode::Stand;
		const int life = scavenger.life;
		ScavengerAi(scavenger);
		if (scavenger.mode == MonsterMode::SpecialMeleeAttack) {
			++bites;
			EXPECT_EQ(scavenger.life, life + 64) << "the classic bite heals one point";
		}
	}
	EXPECT_EQ(leader.packCount, 2) << "the pack loses it once";
	EXPECT_EQ(scavenger.leaderBond, LeaderBond::None);
	EXPECT_EQ(bites, 10);
	EXPECT_EQ(scavenger.goal, MonsterGoal::Healing) << "still short of three quarters, but done eating";
	CorpseMap[50][60] = 0;

	// With the expansion a bite heals an eighth and the last one eats the corpse.
	AshmournActive = true;
	// An eighth of 80 points is 10, so the first bite takes the eater from 10 to 20.
	Monster &eater = Spawn({ 40, 70 }, MonsterAiId::Scavenger);
	eater.maxLife = 80 * 64;
	eater.life = 10 * 64;
	CorpseMap[40][70] = 1;
	eater.mode = MonsterMode::Stand;
	ScavengerAi(eater);
	EXPECT_EQ(eater.life, 20 * 64);
	// Six more bites of 10 points lead from 20 to the full 80. The bound of 12 ends the loop even
	// if the corpse is never eaten, and the checks below then fail instead of hanging.
	for (int think = 0; think < 12 && CorpseMap[40][70] != 0; ++think) {
		eater.mode = MonsterMode::Stand;
		ScavengerAi(eater);
	}
	EXPECT_EQ(CorpseMap[40][70], 0);
	EXPECT_EQ(eater.life, eater.maxLife);
	EXPECT_EQ(eater.goal, MonsterGoal::Normal);
}

// The rally spreads from one caller to the fallen around it, then one rallied monster is followed
// to the end of its attack.
TEST_F(SpecialAiTest, AFallenRallyReachesItsSquareAndSetsTheAttackTime)
{
	MoveHero({ 20, 20 });
	Monster &caller = Spawn({ 50, 50 }, MonsterAiId::Fallen);
	caller.intelligence = 1;
	// The caller thinks on the last of its four frames, counted from 0.
	caller.anim.frameCount = 4;
	caller.anim.frame = 3;
	// Six tiles off on both axes is the corner of the square. By straight-line distance it would
	// be about 8.5 away, so this monster shows that the reach is measured per axis.
	Monster &near = Spawn({ 56, 44 }, MonsterAiId::Fallen);
	Monster &far = Spawn({ 57, 50 }, MonsterAiId::Fallen);
	Monster &other = Spawn({ 52, 50 }, MonsterAiId::Zombie);
	// The seed makes the first one-in-four draw succeed, so the caller rallies on this very think.
	SeedWhere([] { return GameRandomOneIn(4); });
	FallenAi(caller);
	EXPECT_EQ(caller.mode, MonsterMode::SpecialStand);
	// The caller takes part in its own rally and gets the same attack time as its neighbour.
	for (const Monster *rallied : { &caller, &near }) {
		EXPECT_EQ(rallied->goal, MonsterGoal::Attack);
		EXPECT_EQ(rallied->goalData1, 135);
	}
	EXPECT_EQ(far.goal, MonsterGoal::Normal) << "7 tiles away is outside the 6 of intelligence 1";
	EXPECT_EQ(other.goal, MonsterGoal::Normal) << "only fallen rally";

	// An attack counts down each think and ends at 0.
	near.goalData1 = 1;
	// Waiting in Delay does not hold the count up: the first think takes it from 1 to 0, and the
	// next finds it spent and restores the normal goal.
	near.mode = MonsterMode::Delay;
	FallenAi(near);
	EXPECT_EQ(near.goalData1, 0);
	FallenAi(near);
	EXPECT_EQ(near.goal, MonsterGoal::Normal);
}

// With intelligence 2 the limit is 4 and it is strict: from x = 34 the enemy at x = 30 is 4 tiles
// away and the gargoyle sleeps on, from x = 33 it is 3 and it wakes.
TEST_F(SpecialAiTest, AGargoyleWakesOnlyWithinItsIntelligencePlusTwo)
{
	MoveHero({ 30, 30 });
	const struct {
		int x;
		bool wakes;
	} rows[] = { { 34, false }, { 33, true } };
	for (const auto &row : rows) {
		SCOPED_TRACE(row.x);
		Monster &gargoyle = Spawn({ row.x, 40 }, MonsterAiId::Gargoyle);
		gargoyle.intelligence = 2;
		// The flag marks a gargoyle that is still stone; waking clears it.
		gargoyle.flags |= MFLAG_ALLOW_SPECIAL;
		// The enemy tile is set by hand because Spawn aimed it at the hero, ten rows away. The
		// distance is taken from this tile, not from where the hero stands.
		gargoyle.enemyTile = ToTile({ 30, 40 });
		GargoyleAi(gargoyle);
		EXPECT_EQ(!gargoyle.hasFlag(MFLAG_ALLOW_SPECIAL), row.wakes);
		EXPECT_EQ(gargoyle.mode, MonsterMode::Stand) << "waking is all it does that think";
		// Takes the gargoyle off the map and marks it dead, so the next row's gargoyle has no
		// living neighbour.
		RemoveMonsterFromMap(gargoyle);
		gargoyle.life = 0;
		gargoyle.mode = MonsterMode::Death;
	}
}

TEST_F(SpecialAiTest, AGargoyleHealsInStoneOnceFarEnough)
{
	MoveHero({ 30, 30 });
	Monster &gargoyle = Spawn({ 30, 40 }, MonsterAiId::Gargoyle);
	gargoyle.intelligence = 1;
	// One unit below half its life makes it seek healing. The hero is ten tiles away, beyond the 3
	// of intelligence 1 plus two, so the healing starts in the same think.
	gargoyle.life = gargoyle.maxLife / 2 - 1;
	// The healing step depends on this draw: a 4 goes with the 8 in the divisor of maxLife / (16 *
	// 8) checked below.
	SeedWhere([] { return GameRandomBelow(5) == 4; });
	GargoyleAi(gargoyle);
	EXPECT_EQ(gargoyle.mode, MonsterMode::Heal);
	EXPECT_EQ(gargoyle.goal, MonsterGoal::Normal);
	EXPECT_EQ(gargoyle.modeData1, gargoyle.maxLife / (16 * 8));
	EXPECT_TRUE(gargoyle.hasFlag(MFLAG_LOCK_ANIMATION));
}

TEST_F(SpecialAiTest, AnIdleGolemFollowsItsOwnersFacing)
{
	MoveHero({ 30, 30 });
	Monster &golem = Monsters[0];
	// The golem record already exists, so it leaves its old tile before InitMonster gives it a new
	// one, and only then is the new map cell set. Type slot 0 is the golem's, because the fixture
	// adds that type first.
	RemoveMonsterFromMap(golem);
	InitMonster(golem, 0, 0, { 40, 40 });
	SetMonsterMapCell(golem, { 40, 40 }, false);
	golem.goalData3 = 0;
	golem.flags |= MFLAG_GOLEM;
	Hero()._pDir = 3;
	SetGameRandomSeed(5);
	GolemAi(golem);
	EXPECT_TRUE(golem.hasFlag(MFLAG_NO_ENEMY)) << "no monster to fight";
	EXPECT_TRUE(IsMonsterWalking(golem));
	EXPECT_EQ(ToPoint(golem.position.future), (Point { 39, 40 })) << "direction 3 is (x-1, y)";
	EXPECT_EQ(golem.stepCount, 1);

	// A parked golem does nothing.
	Monster &parked = Monsters[1];
	ASSERT_EQ(parked.position.tile, GolemHoldingTile);
	// The saved random state shows that a parked golem returns before it draws anything, not
	// merely that it stays where it is.
	const uint32_t state = GetGameRandomState();
	GolemAi(parked);
	EXPECT_EQ(parked.mode, MonsterMode::Stand);
	EXPECT_EQ(GetGameRandomState(), state);
}

TEST_F(SpecialAiTest, TheSkeletonKingRaisesASkeletonAheadWithFullQuests)
{
	// The king can raise only a type the level holds, so a skeleton type is added beside the
	// fixture's golem and walker.
	const size_t skeletons = *AddMonsterType(test::SampleMonster::Skeleton, PlacementScatter);
	MoveHero({ 30, 30 });
	Monster &king = Spawn({ 36, 30 }, MonsterAiId::SkeletonKing);
	king.goal = MonsterGoal::Normal;
	TransparencyMap[36][30] = 5; // no circling: another room
	// Live monsters are appended to the active list, so the old count is also the position of the
	// newly raised one.
	const size_t live = ActiveMonsterCount;
	SeedWhere([] { return GameRandomBelow(100) < 6; });
	SkeletonKingAi(king);
	EXPECT_EQ(king.mode, MonsterMode::SpecialStand);
	ASSERT_EQ(ActiveMonsterCount, live + 1);
	const Monster &raised = Monsters[ActiveMonsters[live]];
	EXPECT_EQ(raised.typeSlot, skeletons);
	// The hero is due west of the king, so the tile ahead of x = 36 is x = 35.
	EXPECT_EQ(raised.tile(), (Point { 35, 30 }));
	EXPECT_EQ(raised.mode, MonsterMode::SpecialStand) << "a skeleton rises";
	EXPECT_EQ(test::SentSummons().size(), 1u);
	TransparencyMap[36][30] = 1;
}

TEST_F(SpecialAiTest, ASneakComparesItsDistancesUnsigned)
{
	// Intelligence 9: "dist < 5 - int" always holds, so a hidden sneak fades in however far away.
	MoveHero({ 30, 30 });
	// The hero is 30 tiles away. 5 - 9 is -4, which read as a 32-bit unsigned number is
	// 4294967292, so 30 still counts as nearer.
	Monster &sneak = Spawn({ 60, 60 }, MonsterAiId::Sneak);
	sneak.intelligence = 9;
	sneak.flags |= MFLAG_HIDDEN;
	SneakAi(sneak);
	EXPECT_EQ(sneak.mode, MonsterMode::FadeIn);
	EXPECT_FALSE(sneak.hasFlag(MFLAG_HIDDEN));

	// Intelligence 0 far away and visible: it fades out from its last frame.
	Monster &seen = Spawn({ 60, 70 }, MonsterAiId::Sneak);
	// At intelligence 0 the limit is a plain 5 and the hero is 40 tiles away, so the comparison
	// now fails and the sneak hides.
	SneakAi(seen);
	EXPECT_EQ(seen.mode, MonsterMode::FadeOut);
	EXPECT_TRUE(seen.hasFlag(MFLAG_LOCK_ANIMATION));

	// Struck, it retreats away from the hero.
	Monster &struck = Spawn({ 31, 31 }, MonsterAiId::Sneak);
	// modeData1 holds the mode the monster has just left, so this reads as a sneak fresh from a
	// hit.
	struck.modeData1 = static_cast<int16_t>(MonsterMode::HitRecovery);
	SneakAi(struck);
	EXPECT_EQ(struck.goal, MonsterGoal::Retreat);
	EXPECT_EQ(struck.facing, 0) << "away from the hero to the north-west is direction 0";
}

} // namespace
} // namespace morvellian
