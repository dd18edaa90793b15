// New heroes: every class's attributes, life, mana, readied skill or spell and loadout, the gold pile's
// cursor and cell, and the attribute rules within the class limits.
#include "player_actions/hero_creation.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"

#include "fixtures/players/hero_fixtures.hpp"
#include "players/class_data.hpp"
#include "players/player_attributes.hpp"

namespace morvellian {
namespace {

namespace HeroItem = test::HeroItem;

// Each test runs with SizedItemServices in place. SetItemServices hands back the services it
// replaces, and TearDown puts those back, so a test leaves the global pointer as it found it. The
// double is a member, so it outlives the heroes that the test body makes.
class HeroCreationTest : public ::testing::Test {
protected:
	void SetUp() override { previousItems = SetItemServices(&items); }
	void TearDown() override { SetItemServices(previousItems); }

	test::SizedItemServices items;
	ItemServices *previousItems = nullptr;
};

constexpr int Left = static_cast<int>(BodySlot::LeftHand);
constexpr int Right = static_cast<int>(BodySlot::RightHand);

TEST_F(HeroCreationTest, EveryClassStartsAtLevelOneWithItsLifeManaSkillAndLoadout)
{
	// One row per class. IDI_NONE marks a hand that must stay empty, and carried also fixes the
	// inventory order, since entry i is compared with carried[i].
	struct Case {
		uint8_t heroClass;
		int32_t life, mana;
		SpellID readied;
		uint8_t readiedType;
		int16_t left, right;
		int beltPotions;
		std::vector<int16_t> carried; ///< inventory entries in order, gold last
	};
	// Life = lvlLife x 1 + chrLife x vitality + adjLife and mana likewise, in 1/64 (the factors of the
	// class files times 64).
	const Case cases[] = {
		{ 0, 128 + 128 * 25 + 1152, 64 + 64 * 10 - 64, SpellID::ItemRepair, SpellTypeSkill, HeroItem::Sword, HeroItem::Shield, 2,
		    { HeroItem::Club, HeroItem::Gold } },
		{ 1, 128 + 64 * 20 + 1472, 128 + 64 * 15 + 320, SpellID::TrapDisarm, SpellTypeSkill, HeroItem::Bow, IDI_NONE, 2, { HeroItem::Gold } },
		{ 2, 64 + 64 * 20 + 576, 128 + 128 * 35 - 128, SpellID::Firebolt, SpellTypeSpell, HeroItem::Staff, IDI_NONE, 2, { HeroItem::Gold } },
		{ 3, 128 + 64 * 20 + 1472, 128 + 64 * 15 + 320, SpellID::Search, SpellTypeSkill, HeroItem::Staff, IDI_NONE, 2, { HeroItem::Gold } },
		{ 4, 128 + 64 * 20 + 1472, 128 + 96 * 20 + 192, SpellID::Identify, SpellTypeSkill, HeroItem::Sword, HeroItem::Sword, 1,
		    { HeroItem::Ring, HeroItem::Gold } },
		{ 5, 128 + 128 * 25 + 1152, 0, SpellID::Rage, SpellTypeSkill, HeroItem::Shield, IDI_NONE, 1, { HeroItem::Greatsword, HeroItem::Gold } },
	};
	test::HeroTables tables;
	for (const Case &c : cases) {
		SCOPED_TRACE(static_cast<int>(c.heroClass));
		Player hero;
		CreatePlayer(hero, c.heroClass);
		const ClassAttributes &attributes = GetClassAttributes(c.heroClass);
		EXPECT_EQ(hero._pLevel, 1);
		EXPECT_FALSE(hero._pActive);
		EXPECT_EQ(hero._pBaseStr, attributes.baseStr);
		EXPECT_EQ(hero._pBaseVit, attributes.baseVit);
		EXPECT_EQ(hero._pExperience, 0u);
		EXPECT_EQ(hero._pLightRadius, 10);
		// A new hero is unhurt and wears nothing that changes life, so current, maximum and both
		// base values agree. For class 0 that is 128 + 3200 + 1152 = 4480, or 70 points.
		for (const int32_t value : { hero._pHitPoints, hero._pMaxHP, hero._pHPBase, hero._pMaxHPBase })
			EXPECT_EQ(value, c.life);
		for (const int32_t value : { hero._pMana, hero._pMaxMana, hero._pManaBase, hero._pMaxManaBase })
			EXPECT_EQ(value, c.mana);
		EXPECT_EQ(hero._pReadySpell, static_cast<int8_t>(c.readied));
		EXPECT_EQ(hero._pReadySpellType, c.readiedType);

		EXPECT_EQ(hero._pEquipment[Left].IDidx, c.left);
		EXPECT_EQ(hero._pEquipment[Right].IDidx, c.right);
		int potions = 0;
		for (const Item &item : hero._pBelt)
			potions += item.IDidx == HeroItem::Potion ? 1 : 0;
		EXPECT_EQ(potions, c.beltPotions);
		ASSERT_EQ(hero._pNumInv, static_cast<int>(c.carried.size()));
		for (size_t i = 0; i < c.carried.size(); ++i)
			EXPECT_EQ(hero._pInventory[i].IDidx, c.carried[i]) << "entry " << i;
		const Item &gold = hero._pInventory[hero._pNumInv - 1];
		EXPECT_EQ(gold.value, 100);
		EXPECT_EQ(gold.curs, 4);
		EXPECT_EQ(hero._pGold, 100);
	}
}

TEST_F(HeroCreationTest, TheSorcerersBookSpellAndLevelComeFromTheLoadout)
{
	test::HeroTables tables;
	Player hero;
	CreatePlayer(hero, 2);
	// Spell n has bit n - 1 in the spell masks, so the mask for a single spell is 1 shifted by its
	// id less one.
	EXPECT_EQ(hero._pBookSpells, uint64_t { 1 } << (static_cast<int>(SpellID::Firebolt) - 1));
	EXPECT_EQ(hero._pSpellLevels[static_cast<int>(SpellID::Firebolt)], 2);
	EXPECT_EQ(hero._pSkillSpells, uint64_t { 1 } << (static_cast<int>(SpellID::StaffRecharge) - 1));
	Player warrior;
	CreatePlayer(warrior, 0);
	EXPECT_EQ(warrior._pBookSpells, 0u) << "a spell without a level gives no book spell";
}

TEST_F(HeroCreationTest, AStartingItemInTheBottomLeftCellKeepsItAndTheGoldTakesTheNextFreeCell)
{
	test::HeroTables tables;
	// The bard's ring (too demanding to wear, not for the belt) takes the first small cell, the
	// bottom-left one, before the gold pile is made.
	Player bard;
	CreatePlayer(bard, 4);
	// Entries are numbered in the order they are placed: ring first, gold second. The grid stores
	// the entry number plus one, so 1 and 2 below mean entries 0 and 1, and 0 is left for a free
	// cell.
	ASSERT_EQ(bard._pNumInv, 2);
	EXPECT_EQ(bard._pInventory[0].IDidx, HeroItem::Ring);
	EXPECT_FALSE(bard._pInventory[0].statFlag);
	EXPECT_EQ(bard._pInvGrid[30], 1) << "the ring keeps its cell";
	EXPECT_EQ(bard._pInvGrid[31], 2) << "the gold pile goes to the next free cell";
	// With nothing there the pile lands on the bottom-left cell as usual; the club above stays whole.
	Player warrior;
	CreatePlayer(warrior, 0);
	EXPECT_EQ(warrior._pInvGrid[30], 2);
	EXPECT_EQ(warrior._pInvGrid[20], 1) << "the club's bottom cell carries its entry";
	// The club covers cells 0, 10 and 20, one column in a grid ten cells wide. Its bottom cell
	// holds the positive number and the cells above hold it negated.
	EXPECT_EQ(warrior._pInvGrid[0], -1);
	EXPECT_EQ(warrior._pInvGrid[10], -1);
}

TEST_F(HeroCreationTest, TheGoldPilesCursorFollowsItsSize)
{
	struct Case {
		const char *gold;
		uint8_t curs;
	};
	// The amounts sit on both sides of each limit: 1000 coins still give cursor 4, 1001 to 2499
	// give 5, and 2500 gives 6.
	for (const Case c : { Case { "1000", 4 }, Case { "1001", 5 }, Case { "2499", 5 }, Case { "2500", 6 } }) {
		SCOPED_TRACE(c.gold);
		std::vector<test::ClassFiles> classes = test::HeroClassFiles();
		test::SetVerticalValue(classes[0].loadout, "gold", c.gold);
		std::vector<test::ArchiveMember> members = test::HeroTableMembers();
		// The changed loadout only counts once it is written back into the archive member of class
		// 0, before HeroTables reads the members. Otherwise the hero would start with 100 coins
		// and fail the _pGold check.
		for (test::ArchiveMember &member : members) {
			if (member.first == "txtdata\\classes\\class0\\starting_loadout.tsv")
				member.second = test::VerticalText(classes[0].loadout);
		}
		test::HeroTables tables(members);
		Player hero;
		CreatePlayer(hero, 0);
		const Item &gold = hero._pInventory[hero._pNumInv - 1];
		EXPECT_EQ(gold.IDidx, HeroItem::Gold);
		EXPECT_EQ(gold.curs, c.curs);
		EXPECT_EQ(hero._pGold, std::stoi(c.gold));
	}
}

TEST_F(HeroCreationTest, EmbeddedTheStartingItemsSeedsComeFromTheHostsGameClock)
{
	test::HeroTables tables;
	// Collects the seeds of the equipment slots, empty ones included, then of the carried entries,
	// so comparing two lists compares the heroes item by item.
	const auto seeds = [](const Player &hero) {
		std::vector<uint32_t> all;
		for (const Item &item : hero._pEquipment)
			all.push_back(item.seed);
		for (int i = 0; i < hero._pNumInv; ++i)
			all.push_back(hero._pInventory[i].seed);
		return all;
	};
	EmbeddedFlag = true;
	// Moves the clock to exactly 5000 whatever it held before; the later steps of +50 and -5050
	// then leave it at 0.
	AdvanceHostClock(5000 - HostClockMs());
	Player first;
	CreatePlayer(first, 0);
	// Real time passing between the two changes nothing: only the host's clock counts.
	std::this_thread::sleep_for(std::chrono::milliseconds(3));
	Player again;
	CreatePlayer(again, 0);
	AdvanceHostClock(50);
	Player later;
	CreatePlayer(later, 0);
	AdvanceHostClock(-5050);
	EmbeddedFlag = false;
	EXPECT_EQ(seeds(first), seeds(again));
	EXPECT_NE(seeds(first), seeds(later));
}

TEST_F(HeroCreationTest, AttributeChangesStayWithinTheClassLimits)
{
	test::HeroTables tables;
	Player warrior;
	CreatePlayer(warrior, 0); // strength limit 250

	// Base and current strength are set together, so the change is seen without item bonuses. From
	// 248 only 2 of the 10 points fit under 250, and from 20 a loss of 300 ends at 0, not at -280.
	warrior._pBaseStr = warrior._pStrength = 248;
	ModifyPlayerStrength(warrior, 10);
	EXPECT_EQ(warrior._pBaseStr, 250);
	EXPECT_EQ(warrior._pStrength, 250);
	warrior._pBaseStr = warrior._pStrength = 20;
	ModifyPlayerStrength(warrior, -300);
	EXPECT_EQ(warrior._pBaseStr, 0);
	EXPECT_EQ(warrior._pStrength, 0);

	warrior._pBaseStr = 300;
	warrior._pBaseMag = -3;
	ClampBaseAttributes(warrior);
	EXPECT_EQ(warrior._pBaseStr, 250);
	EXPECT_EQ(warrior._pBaseMag, 0);

	const int32_t lifeBefore = warrior._pMaxHPBase;
	ModifyPlayerVitality(warrior, 1);
	EXPECT_EQ(warrior._pMaxHPBase, lifeBefore + 128) << "vitality carries chrLife 2 (128)";

	Player sorcerer;
	CreatePlayer(sorcerer, 2); // chrMana 2 (128)
	const int32_t mana = sorcerer._pMana;
	const int32_t maxMana = sorcerer._pMaxManaBase;
	ModifyPlayerMagic(sorcerer, 1);
	EXPECT_EQ(sorcerer._pMaxManaBase, maxMana + 128);
	EXPECT_EQ(sorcerer._pMana, mana + 128);
	// With the flag set, the second magic point still raises the maximum, now 256 above the start,
	// while current mana stays at the 128 gained from the first.
	sorcerer._pIFlags = ItemSpecialEffect::NoMana;
	ModifyPlayerMagic(sorcerer, 1);
	EXPECT_EQ(sorcerer._pMaxManaBase, maxMana + 256);
	EXPECT_EQ(sorcerer._pManaBase, mana + 128) << "a no-mana item keeps the current mana";

	// The room left is the sum of limit minus base over the four attributes. Magic counts 37, the
	// starting 35 plus the two points just added, so the sum is 30 + 213 + 70 + 60 = 373.
	EXPECT_EQ(GezOzudadingAttributeRoom(sorcerer), (45 - 15) + (250 - 37) + (85 - 15) + (80 - 20));
}

} // namespace
} // namespace morvellian
