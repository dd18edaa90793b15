// The casters' AI: the plain ranged routine's wait after a shot and its alertness rule, the special ranged
// routine's extra draw and the final boss's missile, the counselor's fades and bolts, and the inferno
// breather's circling.
#include <gtest/gtest.h>

#include "levels/level_grids.hpp"
#include "monster_ai_test_support.hpp"
#include "monsters/monster_ai.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "world/spell_data.hpp"

namespace morvellian {
namespace {

using test::MonsterAiTest;
using test::SeedWhere;

constexpr int Missile(MissileID id)
{
	return static_cast<int>(id);
}

class CasterAiTest : public MonsterAiTest { };

TEST_F(CasterAiTest, ARangedShooterWaitsAfterItsShotAndShootsOnlyWhenAlertOrHunting)
{
	// "GoatRanged" that has just shot waits r(20) ticks; a draw of 0 means no wait and the next shot.
	const struct {
		int wait;
		MonsterMode mode;
	} waits[] = { { 7, MonsterMode::Delay }, { 0, MonsterMode::RangedAttack } };
	for (const auto &row : waits) {
		SCOPED_TRACE(row.wait);
		Monster &goat = Spawn({ 30, 40 }, MonsterAiId::GoatRanged);
		goat.modeData1 = static_cast<int16_t>(MonsterMode::RangedAttack);
		SeedWhere([&] { return GameRandomBelow(20) == row.wait; });
		RangedAi(goat);
		EXPECT_EQ(goat.mode, row.mode);
		if (row.mode == MonsterMode::Delay)
			EXPECT_EQ(goat.modeData2, row.wait);
		else
			EXPECT_EQ(goat.modeData1, Missile(MissileID::Arrow));
		RemoveMonsterFromMap(goat);
		goat.mode = MonsterMode::Death;
		goat.life = 0;
	}

	// A "Lich" shoots its flare when fully alert or hunting a monster, else walks toward the last known tile.
	const struct {
		uint8_t alert;
		bool hunting;
		MonsterMode mode;
	} liches[] = { { 255, false, MonsterMode::RangedAttack }, { 100, true, MonsterMode::RangedAttack }, { 100, false, MonsterMode::WalkSouth } };
	int x = 40;
	for (const auto &row : liches) {
		SCOPED_TRACE(static_cast<int>(row.alert));
		Monster &lich = Spawn({ x, 40 }, MonsterAiId::Lich);
		x += 4;
		lich.alertTicks = row.alert;
		if (row.hunting)
			lich.flags |= MFLAG_TARGETS_MONSTER;
		SeedWhere([] { return GameRandomBelow(100) >= 10 * 0 + 70; });
		RangedAi(lich);
		EXPECT_EQ(lich.mode == MonsterMode::RangedAttack, row.mode == MonsterMode::RangedAttack);
		if (row.mode == MonsterMode::RangedAttack)
			EXPECT_EQ(lich.modeData1, Missile(MissileID::OrangeFlare));
		else
			EXPECT_TRUE(IsMonsterWalking(lich)) << "it walks toward the tile where it last knew its enemy";
	}
}

TEST_F(CasterAiTest, TheSpecialRangedRoutineWalksWithoutALineButStillDrawsItsExtraNumber)
{
	// An acid spitter two tiles from the hero with a missile-blocking piece between them.
	MoveHero({ 30, 30 });
	Monster &spitter = Spawn({ 32, 30 }, MonsterAiId::Acid);
	PieceMap[31][30] = 1;
	const Monster before = spitter;
	const uint32_t seed = SeedWhere([] { return true; });
	RangedSpecialAi(spitter);
	const uint32_t after = GetGameRandomState();
	EXPECT_TRUE(IsMonsterWalking(spitter));

	// The same walk from the same record after the routine's two draws (v and the unused one).
	Monster replay = before;
	RemoveMonsterFromMap(spitter);
	SetMonsterMapCell(replay, replay.tile(), false);
	SetGameRandomSeed(seed);
	(void)GameRandomBelow(10000);
	(void)GameRandomBelow(100);
	Monsters[MonsterIndexOf(spitter)] = replay;
	WalkMonsterTowardEnemy(Monsters[MonsterIndexOf(spitter)], DirectionTo(replay.tile(), ToPoint(replay.position.last)));
	EXPECT_EQ(GetGameRandomState(), after);
	PieceMap[31][30] = 0;

	// The final boss's special attack is his apocalypse with special damage 40.
	MoveHero({ 30, 60 });
	Monster &vhorak = Spawn({ 31, 60 }, MonsterAiId::Vhorak);
	SeedWhere([] { return GameRandomBelow(10000) < 500; });
	RangedSpecialAi(vhorak);
	EXPECT_EQ(vhorak.mode, MonsterMode::SpecialRangedAttack);
	EXPECT_EQ(vhorak.modeData1, Missile(MissileID::VhorakApocalypse));
	EXPECT_EQ(vhorak.modeData3, 40);
}

TEST_F(CasterAiTest, ACounselorFadesOutWoundedAndBackInAfterFourRetreatSteps)
{
	MoveHero({ 30, 40 });
	Monster &counselor = Spawn({ 31, 40 }, MonsterAiId::Counselor);
	counselor.life = counselor.maxLife / 2 - 1;
	SetGameRandomSeed(3);
	CounselorAi(counselor);
	EXPECT_EQ(counselor.mode, MonsterMode::FadeOut);
	EXPECT_EQ(counselor.goal, MonsterGoal::Retreat);
	const Point tile = counselor.tile();
	for (int step = 1; step <= 5; ++step) {
		SCOPED_TRACE(step);
		// Each think starts from a standing counselor on its tile (the walk away is undone).
		RemoveMonsterFromMap(counselor);
		counselor.position.tile = counselor.position.future = counselor.position.old = ToTile(tile);
		SetMonsterMapCell(counselor, tile, false);
		counselor.mode = MonsterMode::Stand;
		CounselorAi(counselor);
		if (step <= 4) {
			EXPECT_EQ(counselor.goal, MonsterGoal::Retreat);
			EXPECT_NE(counselor.mode, MonsterMode::FadeIn);
		} else {
			EXPECT_EQ(counselor.mode, MonsterMode::FadeIn);
			EXPECT_EQ(counselor.goal, MonsterGoal::Normal);
			EXPECT_TRUE(counselor.hasFlag(MFLAG_LOCK_ANIMATION)) << "the fade in plays backwards";
		}
	}
}

TEST_F(CasterAiTest, ACounselorsBoltFollowsItsIntelligenceAndStopsAtTheLastOne)
{
	MoveHero({ 30, 40 });
	const struct {
		uint8_t intelligence;
		MissileID bolt;
	} rows[] = { { 0, MissileID::Firebolt }, { 1, MissileID::ChargedBolt }, { 2, MissileID::LightningControl }, { 3, MissileID::Fireball },
		{ 7, MissileID::Fireball } };
	int x = 34;
	for (const auto &row : rows) {
		SCOPED_TRACE(static_cast<int>(row.intelligence));
		Monster &counselor = Spawn({ x, 40 }, MonsterAiId::Counselor);
		x += 3;
		counselor.intelligence = row.intelligence;
		counselor.minDamage = 10;
		counselor.maxDamage = 20;
		SeedWhere([] { return GameRandomBelow(100) < 50; });
		CounselorAi(counselor);
		ASSERT_EQ(counselor.mode, MonsterMode::RangedAttack);
		EXPECT_EQ(counselor.modeData1, Missile(row.bolt));
		EXPECT_GE(counselor.modeData2, 10);
		EXPECT_LE(counselor.modeData2, 20);
	}
}

TEST_F(CasterAiTest, TheInfernoBreatherKeepsBreathingAfterCircling)
{
	MoveHero({ 30, 40 });
	Monster &mega = Spawn({ 33, 40 }, MonsterAiId::Mega);
	mega.goal = MonsterGoal::Normal;
	mega.goalData3 = 4;
	// Outside the room the circling ends at once; a high draw would not breathe but for goalData3.
	TransparencyMap[33][40] = 7;
	SeedWhere([] { return GameRandomBelow(100) >= 50; });
	MegaAi(mega);
	EXPECT_EQ(mega.mode, MonsterMode::SpecialRangedAttack);
	EXPECT_EQ(mega.modeData1, Missile(MissileID::InfernoControl));
	EXPECT_EQ(mega.goalData3, 1);
	TransparencyMap[33][40] = 1;

	// From five tiles away it fights as a skeleton.
	Monster &far = Spawn({ 36, 40 }, MonsterAiId::Mega);
	far.goalData3 = 4;
	SeedWhere([] { return GameRandomBelow(100) < 35; });
	MegaAi(far);
	EXPECT_NE(far.mode, MonsterMode::SpecialRangedAttack);
}

TEST(MonsterAiMissiles, EveryCasterIdHasItsMissile)
{
	const struct {
		MonsterAiId ai;
		MissileID missile;
	} rows[] = { { MonsterAiId::Magma, MissileID::MagmaBall }, { MonsterAiId::Succubus, MissileID::BloodStar },
		{ MonsterAiId::VadavazSuccubus, MissileID::BloodStar }, { MonsterAiId::Storm, MissileID::ThinLightningControl },
		{ MonsterAiId::Acid, MissileID::Acid }, { MonsterAiId::AcidUnique, MissileID::Acid }, { MonsterAiId::Vhorak, MissileID::VhorakApocalypse },
		{ MonsterAiId::FireBat, MissileID::Firebolt }, { MonsterAiId::Torchant, MissileID::Fireball }, { MonsterAiId::Lich, MissileID::OrangeFlare },
		{ MonsterAiId::ArchLich, MissileID::YellowFlare }, { MonsterAiId::Psychorb, MissileID::BlueFlare },
		{ MonsterAiId::Necromorb, MissileID::RedFlare }, { MonsterAiId::BoneDemon, MissileID::BlueFlare2 },
		{ MonsterAiId::GoatRanged, MissileID::Arrow }, { MonsterAiId::Zombie, MissileID::Arrow } };
	for (const auto &row : rows)
		EXPECT_EQ(GetAiMissile(row.ai), Missile(row.missile)) << static_cast<int>(row.ai);
	// The numbers the missile table gives them.
	EXPECT_EQ(Missile(MissileID::MagmaBall), 21);
	EXPECT_EQ(Missile(MissileID::VhorakApocalypse), 67);
	EXPECT_EQ(Missile(MissileID::OrangeFlare), 98);
	EXPECT_EQ(Missile(MissileID::BlueFlare2), 102);
	EXPECT_EQ(Missile(MissileID::InfernoControl), 49);
}

} // namespace
} // namespace morvellian
