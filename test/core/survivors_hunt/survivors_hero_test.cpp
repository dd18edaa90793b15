// The remembered Survivors hero: the hero dialog's create callback makes slot 0 a fresh hero of the class
// with the name, the hunt's hero loader rebuilds it from what was remembered, and a long name is cut
// without splitting a UTF-8 sequence.
#include "survivors_hunt/survivors_hero.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/items/item_fixtures.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/survivors_run.hpp"

namespace morvellian {
namespace {

class SurvivorsHeroTest : public ::testing::Test {
protected:
	void SetUp() override { ForgetSurvivorsHero(); }
	void TearDown() override
	{
		ForgetSurvivorsHero();
		SetSurvivorsServices(nullptr);
		SetSurvivorsRunServices(nullptr);
	}
	test::SampleItemWorld items;
};

TEST_F(SurvivorsHeroTest, TheCreatedHeroIsRememberedAndRebuiltFresh)
{
	Player &slot0 = PlayerTable[0];
	slot0._pLevel = 9;
	slot0._pGold = 5000;
	Player &other = PlayerTable[2];
	RestoreSurvivorsHero(other);
	EXPECT_FALSE(HasRememberedSurvivorsHero());
	EXPECT_STREQ(other._pName, "") << "nothing remembered: the record stays";

	EXPECT_TRUE(RememberSurvivorsHero("Vael", 2));
	EXPECT_STREQ(slot0._pName, "Vael");
	EXPECT_EQ(slot0._pClass, 2);
	EXPECT_EQ(slot0._pLevel, 1);
	EXPECT_NE(slot0._pGold, 5000);

	// The hunt's hero loader goes through the run's services.
	InstallSurvivorsRun();
	other._pLevel = 30;
	GetSurvivorsServices().PrepareSurvivorsHero(other);
	EXPECT_STREQ(other._pName, "Vael");
	EXPECT_EQ(other._pClass, 2);
	EXPECT_EQ(other._pLevel, 1);

	const std::string longName = std::string(30, 'a') + "\xC3\xA9" + "b"; // "é" at bytes 30 and 31
	EXPECT_TRUE(RememberSurvivorsHero(longName, 0));
	EXPECT_EQ(RememberedSurvivorsHeroName(), longName);
	EXPECT_EQ(std::strlen(slot0._pName), 30u) << "the two-byte letter does not fit and is left out whole";
}

} // namespace
} // namespace morvellian
