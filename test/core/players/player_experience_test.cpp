// Experience and level-ups: the level difference's scale, the multiplayer cap, the table's end, the
// attribute points of a level-up, and companions raised to a level with their points spent by weights.
#include "players/player_experience.hpp"

#include <gtest/gtest.h>

#include "fixtures/players/hero_fixtures.hpp"
#include "engine/lifecycle.hpp"
#include "game/local_commands.hpp"
#include "levels/level_grids.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/class_data.hpp"
#include "players/player_attributes.hpp"

namespace morvellian {
namespace {

using test::HeroExperienceThreshold;

// Each test gets a one-slot player table holding a class 0 hero on dungeon level 1 in single
// player, and hero points into that table. Player table, local player and multiplayer flag are
// globals, so TearDown puts them back for the next test.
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
		// The local player is cleared first because it points into the table that the next line
		// empties.
		SetLocalPlayer(nullptr);
		ResetPlayerTable(0);
	}

	// As a member it is built before SetUp runs and destroyed after TearDown, so it outlives the
	// heroes created in between.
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
		// Gains add up on the same hero, and 1098 passes the first threshold of 1000 and raises
		// the level, so both values start afresh for each case.
		hero->_pExperience = 0;
		hero->_pLevel = 1;
		AddPlayerExperience(*hero, c.experience, c.levelDifference);
		EXPECT_EQ(hero->_pExperience, c.gained);
	}
}

TEST_F(ExperienceTest, MultiplayerCapsAKillAtATwentiethOfTheThresholdAndTwoHundredPerLevel)
{
	MultiplayerFlag = true;
	// The two limits are 1000 / 20 = 50 and 1 x 200 = 200. The smaller one wins, so 50 of the 5000
	// points arrive.
	AddPlayerExperience(*hero, 5000, 0);
	EXPECT_EQ(hero->_pExperience, HeroExperienceThreshold(1) / 20) << "min(1000 / 20, 1 x 200)";
	// At level 40 the other limit decides: 1600000 / 20 = 80000 is above 40 x 200 = 8000.
	hero->_pLevel = 40;
	hero->_pExperience = HeroExperienceThreshold(39);
	AddPlayerExperience(*hero, 50000, 0);
	EXPECT_EQ(hero->_pExperience, HeroExperienceThreshold(39) + 8000) << "min(1600000 / 20, 40 x 200)";
}

TEST_F(ExperienceTest, CrossingThresholdsRaisesTheLevelWithPointsLifeAndMana)
{
	// Life is counted in 64ths, so 64 is a single point of life.
	hero->_pHitPoints = 64; // wounded: a level-up fills life
	const int32_t maxLife = hero->_pMaxHP;
	const int32_t maxMana = hero->_pMaxMana;
	// Landing exactly on the threshold is enough to rise a level.
	AddPlayerExperience(*hero, HeroExperienceThreshold(1), 0);
	EXPECT_EQ(hero->_pLevel, 2);
	EXPECT_EQ(hero->_pStatPts, 5);
	EXPECT_EQ(hero->_pMaxHP, maxLife + 128) << "lvlLife 2";
	EXPECT_EQ(hero->_pHitPoints, hero->_pMaxHP);
	EXPECT_EQ(hero->_pMaxMana, maxMana + 64) << "lvlMana 1";

	// One gain past several thresholds raises several levels: 1000, 4000 and 9000 lie below 10000.
	AddPlayerExperience(*hero, 10000 - hero->_pExperience, 0);
	EXPECT_EQ(hero->_pLevel, 4);
	// Unspent points add up: 5 from the first level-up and 5 for each of the two levels gained at
	// once.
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
	// The four bases add up to 457, so a room of 3 means limits of 460 in all. Should the limits
	// change, this stops the test before the result below loses its meaning.
	ASSERT_EQ(GezOzudadingAttributeRoom(*hero), 3);
	RaiseCharacterLevel(*hero);
	// A plain level-up would add 5 to the 7 unspent points, but no more may be held than the
	// attributes can still take.
	EXPECT_EQ(hero->_pStatPts, 3);
}

TEST_F(ExperienceTest, TheTablesEndCapsExperienceAndStopsGains)
{
	const uint8_t top = GetMaximumCharacterLevel();
	ASSERT_EQ(top, 50);
	hero->_pLevel = top - 1;
	hero->_pExperience = HeroExperienceThreshold(top - 1) - 10;
	// The gain is close to the top of uint32_t, yet the sum with the experience already held still
	// fits, so the cap is tested without wraparound.
	AddPlayerExperience(*hero, 4000000000U, 0);
	EXPECT_EQ(hero->_pLevel, top);
	EXPECT_EQ(hero->_pExperience, HeroExperienceThreshold(top)) << "never beyond the last threshold";
	AddPlayerExperience(*hero, 100, 0);
	EXPECT_EQ(hero->_pExperience, HeroExperienceThreshold(top));
}

TEST_F(ExperienceTest, ALockstepKillLevelsUpEveryHeroOnTheLevelAlikeOnEveryPeer)
{
	// Two heroes on level 1 share a kill; the third stands on level 2. Each peer runs the kill as its own
	// player; an early report of the level (command 50) must not change what the kill does there.
	ResetPlayerTable(3);
	// The fixture does not reset the current level, so the test saves it here and restores it at
	// the end.
	const uint8_t wasLevel = CurrentLevel;
	CurrentLevel = 1;
	struct Hero {
		uint8_t level;
		uint32_t experience;
		int32_t life, maxLife, mana, maxMana, points;
		bool operator==(const Hero &) const = default;
	};
	// Plays the kill as one peer sees it and returns the state of all three heroes. Every run
	// rebuilds them first, so results can be compared directly.
	const auto run = [&](int peer, bool earlyReport) {
		for (int slot = 0; slot < 3; ++slot) {
			Player &player = PlayerTable[slot];
			CreatePlayer(player, 0);
			player._pActive = true;
			player.plrlevel = slot == 2 ? 2 : 1;
			// Ten points short, so even the capped share of 50 crosses the threshold: 990 + 50 =
			// 1040.
			player._pExperience = HeroExperienceThreshold(1) - 10;
			// Five points of life are taken from both the current and the base value, so that the
			// refill by the level-up shows.
			player._pHitPoints -= 64 * 5;
			player._pHPBase -= 64 * 5;
		}
		MyPlayerId = static_cast<uint8_t>(peer);
		SetLocalPlayer(&PlayerTable[peer]);
		MultiplayerFlag = true;
		if (earlyReport)
			ApplyPlayerCommand(PlayerTable[1 - peer], NetCommand { CmdPlayerLevel, false, 0, 0, { 2, 0, 0, 0 } });
		// The mask names all three slots, so the third hero is left out because of its level and
		// not because of the mask.
		ShareKillExperience(1, 2000, 0b111);
		std::vector<Hero> heroes;
		for (const Player &player : PlayerTable)
			heroes.push_back({ player._pLevel, player._pExperience, player._pHitPoints, player._pMaxHP, player._pMana, player._pMaxMana, player._pStatPts });
		return heroes;
	};
	const std::vector<Hero> first = run(0, false);
	EXPECT_EQ(first[0].level, 2);
	EXPECT_EQ(first[0].experience, HeroExperienceThreshold(1) - 10 + 50) << "the multiplayer limit of a level-1 hero";
	EXPECT_EQ(first[0].life, first[0].maxLife) << "a level-up fills life";
	EXPECT_EQ(first[1], first[0]) << "the other hero on the level levels up here too";
	EXPECT_EQ(first[2].level, 1) << "a hero on another level takes no share";
	EXPECT_EQ(first[2].experience, HeroExperienceThreshold(1) - 10);
	// Peer 0 without an early report is the reference; these are the other three combinations.
	for (const auto &[peer, earlyReport] : { std::pair { 1, false }, std::pair { 0, true }, std::pair { 1, true } }) {
		SCOPED_TRACE(testing::Message() << "peer " << peer << (earlyReport ? ", the other's level reported first" : ""));
		EXPECT_TRUE(run(peer, earlyReport) == first);
	}
	// The queue belongs to shared services, so it is emptied to keep commands from these runs out
	// of later tests.
	GetMultiplayerServices().queuedCommands.clear();
	CurrentLevel = wasLevel;
}

TEST_F(ExperienceTest, DeadHeroesGainNothingInTheDungeon)
{
	// One 64th short of a whole point of life counts as dead, even though the value is not zero.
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
	// Subtracting the class's starting attributes leaves the points spent on each. The weights add
	// up to 10, like the points, but the checks below ask just for the total, the zero and the
	// order, not an exact split.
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
		// A level begins at the threshold of the one before it, so level 30 starts with the
		// experience of threshold 29.
		EXPECT_EQ(sorcerer._pExperience, HeroExperienceThreshold(c.level - 1));
		// The spell level has a lower bound per case and a common ceiling of 15, so at levels 42
		// and 50 it must be exactly 15.
		EXPECT_GE(sorcerer._pSpellLevels[static_cast<int>(SpellID::Firebolt)], c.atLeast);
		EXPECT_LE(sorcerer._pSpellLevels[static_cast<int>(SpellID::Firebolt)], 15);
		EXPECT_EQ(sorcerer._pStatPts, 0);
		EXPECT_EQ(sorcerer._pHitPoints, sorcerer._pMaxHP);
	}
}

} // namespace
} // namespace morvellian
