// A hunter's build: the takes with their life grants and rites. The draft's rules are the table of
// survivors_run_test.cpp.
#include "survivors_hunt/hunter_build.hpp"

#include <gtest/gtest.h>

#include "players/player.hpp"

namespace morvellian {
namespace {

class HunterBuildTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetPlayerTable(1);
		Player &hero = PlayerTable[0];
		hero._pClass = 0;
		hero._pMaxHPBase = hero._pMaxHP = hero._pHPBase = hero._pHitPoints = 64 * 40;
		ResetAllHunterBuilds(0);
		BeginHunterBuild(hero, {}, 12345);
	}
	void TearDown() override { ResetAllHunterBuilds(0); }
	HunterBuildSnapshot &Shared() { return SelectedHunterBuild().shared; }
};

TEST_F(HunterBuildTest, TakesGrantLifeAndRites)
{
	Player &hero = PlayerTable[0];
	EXPECT_EQ(Shared().weaponRanks[9], 1U); // a warrior starts with Sanctified Edge
	Shared().draftOpen = 1;
	Shared().offers = { 13, 17, 16 };
	hero._pHitPoints = 64 * 10;
	EXPECT_TRUE(TakeDraftOffer(0)); // Fortitude: +10 life, and heals as much
	EXPECT_EQ(hero._pMaxHP, 64 * 50);
	EXPECT_EQ(hero._pHitPoints, 64 * 20);
	Shared().draftOpen = 1;
	EXPECT_TRUE(TakeDraftOffer(1));
	EXPECT_EQ(hero._pMaxHP, 64 * 55);
	Shared().draftOpen = 1;
	EXPECT_TRUE(TakeDraftOffer(2));
	EXPECT_EQ(SelectedHunterBuild().riteDamage, 3U);
	EXPECT_EQ(Shared().draftOpen, 0);
	EXPECT_FALSE(TakeDraftOffer(2));
}

} // namespace
} // namespace morvellian
