// A hunter's build: gift eligibility, the draft's offers, rerolls, banishes and skips, the takes with
// their evolutions and life grants, the cards, and the snapshots a peer may apply.
#include "survivors_hunt/hunter_build.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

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
	/// Every gift ineligible but `keep` (a passive): six weapons evolved, the other passives full.
	void LeaveOnlyPassive(uint32_t keep)
	{
		Shared().weaponRanks = { 6, 6, 6, 6, 6, 6, 0, 0, 0, 0 };
		Shared().passiveRanks.fill(5);
		Shared().passiveRanks[keep - GiftFirstPassive] = 4;
	}
	static bool Has(const std::array<uint32_t, 3> &offers, uint32_t id) { return std::find(offers.begin(), offers.end(), id) != offers.end(); }
};

TEST_F(HunterBuildTest, TheDraftFollowsItsRules)
{
	// Six weapons: never a seventh, but the owned ones below 5 and the passives still are.
	Shared().weaponRanks = { 1, 2, 3, 4, 5, 6, 0, 0, 0, 0 };
	EXPECT_EQ(CollectEligibleGifts(), (std::vector<uint32_t> { 0, 1, 2, 3, 10, 11, 12, 13, 14, 15 }));
	for (int draw = 0; draw < 50; ++draw) {
		DrawDraftOffers();
		for (uint32_t offer : Shared().offers)
			EXPECT_TRUE(offer < 6 || offer >= GiftFirstPassive) << offer;
	}
	// Rank 5 evolves only with the partner passive at rank 2: Storm Ring's partner is Soul Reach.
	Shared().passiveRanks[PassiveSoulReach] = 1;
	EXPECT_FALSE(IsGiftEligible(4));
	Shared().passiveRanks[PassiveSoulReach] = 2;
	EXPECT_TRUE(IsGiftEligible(4));
	Shared().offers = { 4, 12, 16 };
	const std::array<DraftCard, 3> cards = BuildDraftCards();
	EXPECT_EQ(cards[0].name, "EYE OF THE STORM");
	EXPECT_EQ(cards[0].description, "EVOLVE EYE OF THE STORM - adds 8 charged bolts");
	EXPECT_EQ(cards[0].detail, "Evolution ready: Soul Reach II");
	EXPECT_EQ(cards[1].detail, "Rank II evolves: Storm Ring");
	EXPECT_EQ(cards[2].detail, "Repeatable rite. No weapon slot required.");
	Shared().draftOpen = 1;
	EXPECT_TRUE(TakeDraftOffer(0));
	EXPECT_EQ(Shared().weaponRanks[4], 6U);
	EXPECT_FALSE(IsGiftEligible(4));

	// One eligible gift: that gift with Blood Rite and Life Rite.
	LeaveOnlyPassive(13);
	DrawDraftOffers();
	std::array<uint32_t, 3> sorted = Shared().offers;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(sorted, (std::array<uint32_t, 3> { 13, 16, 17 }));

	// A reroll that draws the same offers in the same order replaces offer 0 with one not among them.
	uint32_t seed = 1;
	for (; seed < 10000; ++seed) {
		SelectedHunterBuild().generator = seed;
		DrawDraftOffers();
		const std::array<uint32_t, 3> first = Shared().offers;
		DrawDraftOffers();
		if (Shared().offers == first)
			break;
	}
	ASSERT_LT(seed, 10000U);
	SelectedHunterBuild().generator = seed;
	DrawDraftOffers();
	const std::array<uint32_t, 3> before = Shared().offers;
	EXPECT_TRUE(RerollDraft());
	EXPECT_EQ(Shared().offers[0], GiftSoulRite);
	EXPECT_EQ(Shared().offers[1], before[1]);
	EXPECT_EQ(Shared().rerolls, 2U);
}

TEST_F(HunterBuildTest, RefusedActionsLeaveTheDraftOpen)
{
	DrawDraftOffers();
	Shared().offers = { 16, 10, 11 };
	const HunterBuildSnapshot before = Shared();
	struct Case {
		const char *what;
		std::function<void()> arrange;
		std::function<bool()> act;
	};
	const Case cases[] = {
		{ "banish a rite", [] {}, [] { return BanishDraftOffer(0); } },
		{ "banish index 3", [] {}, [] { return BanishDraftOffer(3); } },
		{ "banish none left", [this] { Shared().banishes = 0; }, [] { return BanishDraftOffer(1); } },
		{ "skip none left", [this] { Shared().skips = 0; }, [] { SkipDraft(); return CanSkipDraft(); } },
		{ "reroll none left", [this] { Shared().rerolls = 0; }, [] { return RerollDraft(); } },
		{ "take index 3", [] {}, [] { return TakeDraftOffer(3); } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Shared() = before;
		c.arrange();
		const HunterBuildSnapshot arranged = Shared();
		EXPECT_FALSE(c.act());
		EXPECT_EQ(Shared().draftOpen, 1);
		EXPECT_EQ(std::memcmp(&Shared(), &arranged, sizeof(arranged)), 0);
	}
	Shared() = before;
	EXPECT_TRUE(BanishDraftOffer(1));
	EXPECT_EQ(Shared().banished[10], 1);
	EXPECT_FALSE(IsGiftEligible(10));
	EXPECT_FALSE(Has(Shared().offers, 10));
	EXPECT_EQ(Shared().draftOpen, 1);
}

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

TEST_F(HunterBuildTest, SnapshotsOutsideTheBoundsAreRefused)
{
	HunterBuildSnapshot good = SnapshotHunterBuild();
	good.weaponRanks = { 1, 1, 1, 1, 1, 6, 0, 0, 0, 0 };
	struct Case {
		const char *what;
		std::function<void(HunterBuildSnapshot &)> spoil;
	};
	const Case cases[] = {
		{ "seven weapons", [](HunterBuildSnapshot &s) { s.weaponRanks[6] = 1; } },
		{ "rank 7", [](HunterBuildSnapshot &s) { s.weaponRanks[0] = 7; } },
		{ "rerolls 14", [](HunterBuildSnapshot &s) { s.rerolls = 14; } },
		{ "offer 20", [](HunterBuildSnapshot &s) { s.offers[2] = 20; } },
		{ "passive 6", [](HunterBuildSnapshot &s) { s.passiveRanks[1] = 6; } },
		{ "skips 3", [](HunterBuildSnapshot &s) { s.skips = 3; } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		HunterBuildSnapshot bad = good;
		c.spoil(bad);
		EXPECT_FALSE(ApplyHunterBuild(1, bad));
		EXPECT_EQ(HunterBuildOf(1).shared.weaponRanks[5], 0U);
	}
	EXPECT_FALSE(ApplyHunterBuild(4, good));
	EXPECT_TRUE(ApplyHunterBuild(0, good));
	EXPECT_EQ(HunterBuildOf(0).shared.weaponRanks[5], 6U);
}

} // namespace
} // namespace morvellian
