// Experience and level-ups: the level difference's scale, the multiplayer cap, the table's end, the
// attribute points of a level-up, and companions raised to a level with their points spent by weights.
#include "players/player_experience.hpp"

#include <gtest/gtest.h>

#include "fixtures/players/hero_fixtures.hpp"
#include "engine/lifecycle.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/class_data.hpp"
#include "players/player_attributes.hpp"

namespace morvellian {
namespace {

using test::HeroExperienceThreshold;

class ExperienceTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		MultiplayerFlag = false;
		MyPlayerId = 0;
		ResetPlayerTable(1);
		hero = &PlayerTable[0];
		CreatePlayer(*hero, 0);
		hero->_pActive = true;
		hero->plrlevel = 1;
		SetLocalPlayer(hero);
	}
	void TearDown() override
	{
		MultiplayerFlag = false;
		SetLocalPlayer(nullptr);
		ResetPlayerTable(0);
	}

	test::HeroTables tables;
	Player *hero = nullptr;
};

TEST_F(ExperienceTest, TheLevelDifferenceScalesTheExperience)
{
	struct Case {
		uint32_t experience;
		int levelDifference;
		uint32_t gained;
	};
	const Case cases[] = {
		{ 100, 0, 100 },
		{ 100, 5, 150 }, // five levels above: one and a half
		{ 100, -5, 50 },
		{ 100, -10, 0 },  // ten or more below: nothing
		{ 100, -14, 0 },  // clamped at 0, never negative
		{ 999, 1, 1098 }, // 1.1 x 999 = 1098.9, truncated
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.levelDifference);
		hero->_pExperience = 0;
		hero->_pLevel = 1;
		AddPlayerExperience(*hero, c.experience, c.levelDifference);
		EXPECT_EQ(hero->_pExperience, c.gained);
	}
}

TEST_F(ExperienceTest, MultiplayerCapsAKillAtATwentiethOfTheThresholdAndTwoHundredPerLevel)
{
	MultiplayerFlag = true;
	AddPlayerExperience(*hero, 5000, 0);
	EXPECT_EQ(hero->_pExperience, HeroExperienceThreshold(1) / 20) << "min(1000 / 20, 1 x 200)";
	hero->_pLevel = 40;
	hero->_pExperience = HeroExperienceThreshold(39);
	AddPlayerExperience(*hero, 50000, 0);
	EXPECT_EQ(hero->_pExperience, HeroExperienceThreshold(39) + 8000) << "min(1600000 / 20, 40 x 200)";
}

TEST_F(ExperienceTest, CrossingThresholdsRaisesTheLevelWithPointsLifeAndMana)
{
	hero->_pHitPoints = 64; // wounded: a level-up fills life
	const int32_t maxLife = hero->_pMaxHP;
	const int32_t maxMana = hero->_pMaxMana;
	AddPlayerExperience(*hero, HeroExperienceThreshold(1), 0);
	EXPECT_EQ(hero->_pLevel, 2);
	EXPECT_EQ(hero->_pStatPts, 5);
	EXPECT_EQ(hero->_pMaxHP, maxLife + 128) << "lvlLife 2";
	EXPECT_EQ(hero->_pHitPoints, hero->_pMaxHP);
	EXPECT_EQ(hero->_pMaxMana, maxMana + 64) << "lvlMana 1";

	// One gain past several thresholds raises several levels: 1000, 4000 and 9000 lie below 10000.
	AddPlayerExperience(*hero, 10000 - hero->_pExperience, 0);
	EXPECT_EQ(hero->_pLevel, 4);
	EXPECT_EQ(hero->_pStatPts, 15);
}

TEST_F(ExperienceTest, LittleRoomLeftGivesOnlyThatManyPoints)
{
	// Three points below the limits in all: the next level gives those three, replacing what was there.
	hero->_pBaseStr = 250;
	hero->_pBaseMag = 50;
	hero->_pBaseDex = 59;
	hero->_pBaseVit = 98;
	hero->_pStatPts = 7;
	ASSERT_EQ(GezOzudadingAttributeRoom(*hero), 3);
	RaiseCharacterLevel(*hero);
	EXPECT_EQ(hero->_pStatPts, 3);
}

TEST_F(ExperienceTest, TheTablesEndCapsExperienceAndStopsGains)
{
	const uint8_t top = GetMaximumCharacterLevel();
	ASSERT_EQ(top, 50);
	hero->_pLevel = top - 1;
	hero->_pExperience = HeroExperienceThreshold(top - 1) - 10;
	AddPlayerExperience(*hero, 4000000000U, 0);
	EXPECT_EQ(hero->_pLevel, top);
	EXPECT_EQ(hero->_pExperience, HeroExperienceThreshold(top)) << "never beyond the last threshold";
	AddPlayerExperience(*hero, 100, 0);
	EXPECT_EQ(hero->_pExperience, HeroExperienceThreshold(top));
}

TEST_F(ExperienceTest, DeadHeroesGainNothingInTheDungeon)
{
	hero->_pHitPoints = 63;
	AddPlayerExperience(*hero, 500, 0);
	EXPECT_EQ(hero->_pExperience, 0u);
}

TEST_F(ExperienceTest, ACompanionSpendsItsPointsByItsClassWeights)
{
	Player rogue;
	CreatePlayer(rogue, 1); // weights 2, 0, 5, 3
	rogue._pStatPts = 10;
	DistributeStatPoints(rogue);
	EXPECT_EQ(rogue._pStatPts, 0);
	const int str = rogue._pBaseStr - 20, mag = rogue._pBaseMag - 15, dex = rogue._pBaseDex - 30, vit = rogue._pBaseVit - 20;
	EXPECT_EQ(str + mag + dex + vit, 10);
	EXPECT_EQ(mag, 0) << "magic has weight 0";
	EXPECT_GT(dex, str);
	EXPECT_GT(dex, vit);
	EXPECT_EQ(rogue._pMaxHPBase, 2880 + vit * 64) << "vitality's points carry chrLife";
}

TEST_F(ExperienceTest, ASorcererRaisedToALevelLearnsFireboltToMatch)
{
	struct Case {
		int level;
		int atLeast;
	};
	for (const Case c : { Case { 30, 11 }, Case { 42, 15 }, Case { 50, 15 } }) {
		SCOPED_TRACE(c.level);
		Player sorcerer;
		CreatePlayer(sorcerer, 2);
		sorcerer.plrlevel = 1;
		RaiseCharacterLevelTo(sorcerer, c.level);
		EXPECT_EQ(sorcerer._pLevel, c.level);
		EXPECT_EQ(sorcerer._pExperience, HeroExperienceThreshold(c.level - 1));
		EXPECT_GE(sorcerer._pSpellLevels[static_cast<int>(SpellID::Firebolt)], c.atLeast);
		EXPECT_LE(sorcerer._pSpellLevels[static_cast<int>(SpellID::Firebolt)], 15);
		EXPECT_EQ(sorcerer._pStatPts, 0);
		EXPECT_EQ(sorcerer._pHitPoints, sorcerer._pMaxHP);
	}
}

} // namespace
} // namespace morvellian
