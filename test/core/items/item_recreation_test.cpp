// Items rebuilt from their keys compared field by field with the generated items, for every kind of
// creation and both rule sets; the drops of monsters over many seeds; ears, repair and recharge.
#include <string>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/item_drops.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_recreation.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_data.hpp"
#include "world/quest_data.hpp"
#include "world/spell_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleItem;

// Gives each test a sample world and floor services, and undoes the global changes afterwards.
// AshmournActive selects the rule set and is switched inside the tests, so TearDown() has to turn
// it off even when a test returns early.
class ItemRecreationTest : public ::testing::Test {
protected:
	// The services that were active before are kept so that TearDown() can put them back; they are
	// shared beyond this fixture.
	void SetUp() override { previousFloor_ = InstallFloorItems(); }
	void TearDown() override
	{
		SetFloorServices(previousFloor_);
		AshmournActive = false;
		ClearFloorItems();
	}

	/// Rebuilds the item from its key and expects the same record; the floor animation's fields are the
	/// floor's, set up alike for both. A stocked item's requirement flag is the buyer's, set when it is sold.
	static void ExpectRebuilt(const Item &generated, const std::string &what, bool requirementFlagOfItsOwn = false)
	{
		// Works on a copy, because the floor fields are overwritten below and the caller's item
		// must stay as it was generated.
		Item item = generated;
		Item rebuilt;
		// Base index, creation flags, seed, value and buff are all that is handed over from the
		// generated item. The other fields have to come out of running the creation again, so a
		// changed order of random draws shows up here as a differing field.
		RecreateItem(GeneratingPlayer(), rebuilt, item.IDidx, item.createInfo, item.seed, item.value, item.buff);
		if (requirementFlagOfItsOwn)
			rebuilt.statFlag = item.statFlag;
		for (Item *record : { &item, &rebuilt }) {
			record->animFlag = false;
			record->selectionRegion = 0;
			record->postDraw = false;
		}
		const nlohmann::ordered_json expected = test::ItemToJson(item);
		const nlohmann::ordered_json actual = test::ItemToJson(rebuilt);
		// ASSERT_EQ leaves only this helper at the first differing field. The calling loops
		// therefore ask HasFatalFailure() themselves, or they would go on through the remaining
		// seeds.
		for (const auto &[key, value] : expected.items())
			ASSERT_EQ(actual[key], value) << what << ": " << key;
	}

	test::SampleItemWorld world_;

private:
	FloorServices *previousFloor_ = nullptr;
};

TEST_F(ItemRecreationTest, EveryKindOfCreationRebuildsFieldByFieldUnderBothRuleSets)
{
	const int16_t bases[] = { Sample::Sabre, Sample::ShortBow, Sample::ShortStaff, Sample::Buckler, Sample::Rags, Sample::Ring, Sample::Amulet,
		Sample::Book, Sample::Cap, Sample::Heal };
	for (const bool expansion : { false, true }) {
		SCOPED_TRACE(expansion ? "expansion rules" : "classic rules");
		AshmournActive = expansion;
		int uniques = 0;
		int offsets = 0;
		for (uint32_t n = 0; n < 10000; ++n) {
			// The multiplier is odd, so the unsigned product wraps without repeating: 10000
			// different seeds, spread over the 32-bit range.
			const uint32_t seed = n * 2654435761U + 17;
			// n % 10 picks the base and n % 30 the level, so the sabre, for one, is generated at
			// levels 1, 11 and 21.
			const int16_t base = bases[n % std::size(bases)];
			const int level = 1 + static_cast<int>(n % 30);

			Item plain;
			SetItemBaseAttributes(plain, base);
			// A plain item has base attributes only, so its seed is written by hand to give the
			// key one.
			plain.seed = seed;
			ExpectRebuilt(plain, "plain " + std::to_string(n));

			Item gold;
			GenerateItem(GeneratingPlayer(), gold, Sample::Gold, seed, level, 1, false, false);
			ExpectRebuilt(gold, "gold " + std::to_string(n));

			Item useful;
			GenerateUsefulItem(useful, seed, level);
			ExpectRebuilt(useful, "useful " + std::to_string(n));

			Item drop;
			// The two flags change with periods 2 and 3, so their four combinations all occur
			// within six values of n.
			GenerateItem(GeneratingPlayer(), drop, base, seed, level, 1, n % 2 == 0, n % 3 == 0);
			ExpectRebuilt(drop, "drop " + std::to_string(n));

			// Cleared for each seed, so that a unique handed out for an earlier seed does not
			// count as already dropped for this one.
			ClearUniqueDropFlags();
			Item unique;
			GenerateItem(GeneratingPlayer(), unique, base, seed, 2 * level, 15, true, false);
			EnforceUniqueOncePerGame(unique, base, 2 * level, 15, true, false);
			// An emptied item has no key to rebuild from, so the rest of this round is skipped,
			// the offset case included.
			if (unique.isEmpty())
				continue;
			uniques += unique.magical == item_quality::Unique ? 1 : 0;
			ExpectRebuilt(unique, "unique " + std::to_string(n));

			// The once-per-game rule's other choice among the sabre's two uniques: the offset travels in buff.
			Item offset;
			GenerateItem(GeneratingPlayer(), offset, Sample::Sabre, seed, 2 * level, 15, true, false, 1);
			if (offset.magical == item_quality::Unique) {
				// The offset is stored from bit 1 upwards: offset 1 sets the value 2, and the
				// or-assignment keeps bit 0 and the other bits.
				offset.buff |= 1 << 1;
				++offsets;
				ExpectRebuilt(offset, "unique with an offset " + std::to_string(n));
			}
			if (HasFatalFailure())
				return;
		}
		// Without these lower bounds the test would also pass if no unique had ever been generated
		// and compared.
		EXPECT_GT(uniques, 100);
		EXPECT_GT(offsets, 100);
		ClearUniqueDropFlags();
	}
}

TEST_F(ItemRecreationTest, StockedItemsRebuildFromTheirKeys)
{
	for (const bool expansion : { false, true }) {
		SCOPED_TRACE(expansion ? "expansion rules" : "classic rules");
		AshmournActive = expansion;
		world_.player()._pLevel = 12;
		ResetTownStocks();
		int rebuilt = 0;
		for (uint32_t seed = 1; seed <= 200; ++seed) {
			SetGameRandomSeed(seed);
			SpawnSmithStock(6 + static_cast<int>(seed % 11));
			SpawnWitchStock(6 + static_cast<int>(seed % 11));
			SpawnHealerStock(6 + static_cast<int>(seed % 11));
			// The single item and the premium stock start from empty, so that what is checked
			// below was made from this seed.
			VazoItem.clear();
			SpawnVazoItem(world_.player()._pLevel);
			PremiumStock.count = 0;
			SpawnPremiumStock(world_.player());
			auto check = [&](const Item &item) {
				// Items with none of the 0x7C00 bits in createInfo are passed over and not
				// counted. The bound of 2000 after the loop thus asks for more than ten rebuilt
				// items per seed on average.
				if (item.isEmpty() || (item.createInfo & 0x7C00) == 0)
					return;
				ExpectRebuilt(item, "stock seed " + std::to_string(seed), true);
				++rebuilt;
			};
			for (int i = 0; i < SmithStock.count; ++i)
				check(SmithStock.items[i]);
			for (int i = 0; i < WitchStock.count; ++i)
				check(WitchStock.items[i]);
			for (int i = 0; i < HealerStock.count; ++i)
				check(HealerStock.items[i]);
			for (int i = 0; i < PremiumStock.count; ++i)
				check(PremiumStock.items[i]);
			check(VazoItem);
			if (HasFatalFailure())
				return;
		}
		EXPECT_GT(rebuilt, 2000);
	}
}

TEST_F(ItemRecreationTest, KeysThatNameNoRowAndStavesWithoutAStaffLevel)
{
	Item item;
	// Neither 500 nor -2 names a row, and both must give an empty item.
	RecreateItem(GeneratingPlayer(), item, 500, 5, 1, 0, 0);
	EXPECT_TRUE(item.isEmpty());
	RecreateItem(GeneratingPlayer(), item, -2, 5, 1, 0, 0);
	EXPECT_TRUE(item.isEmpty());

	Item gold;
	// A gold pile takes its value from the key, and its graphic follows that value: it changes
	// from 5 to 6 exactly at 2500.
	RecreateItem(GeneratingPlayer(), gold, Sample::Gold, 3, 9, 2499, 0);
	EXPECT_EQ(gold.curs, 5);
	RecreateItem(GeneratingPlayer(), gold, Sample::Gold, 3, 9, 2500, 0);
	EXPECT_EQ(gold.curs, 6);

	Item staff;
	SetItemBaseAttributes(staff, Sample::ShortStaff);
	staff.spell = SpellID::Firebolt;
	staff.charges = 1;
	staff.maxCharges = 10;
	SpellDataTable[static_cast<int>(SpellID::Firebolt)].staffLevel = 0;
	SetGameRandomSeed(4);
	RechargeItem(staff, world_.player());
	EXPECT_EQ(staff.charges, 1) << "a staff level of 0 refuses the recharge";
	EXPECT_EQ(staff.maxCharges, 10);
	EXPECT_EQ(GetGameRandomState(), 4u);
	SpellDataTable[static_cast<int>(SpellID::Firebolt)].staffLevel = 1;
	// With a staff level of 1 the recharge goes through, at a price: the maximum falls below 10
	// and the charges are filled up to the new maximum.
	world_.player()._pLevel = 1;
	RechargeItem(staff, world_.player());
	EXPECT_EQ(staff.charges, staff.maxCharges);
	EXPECT_LT(staff.maxCharges, 10);

	Item sword;
	SetItemBaseAttributes(sword, Sample::Sabre);
	sword.durability = sword.maxDur = 1;
	SetGameRandomSeed(4);
	RepairItem(sword, 1);
	EXPECT_FALSE(sword.isEmpty()) << "a whole item is not repaired";
	EXPECT_EQ(GetGameRandomState(), 4u) << "and nothing is drawn";
	sword.durability = 0;
	RepairItem(sword, 1);
	EXPECT_TRUE(sword.isEmpty()) << "maximum durability 1 at spell level 1 wears out";
}

TEST_F(ItemRecreationTest, AnEarKeepsTheHerosNameCutAtACharacterBoundary)
{
	Item ear;
	// The fourth argument is 0x40 + 40 = 104. Only the 40 arrives as the ear's value; the 0x40 bit
	// is kept out of it.
	MakeEarItem(ear, 0x4142, 7, 0x40 | 40, "Aria");
	EXPECT_EQ(ear.curs, 20);
	EXPECT_EQ(ear.value, 40);
	EXPECT_STREQ(ear.iName, "Aria");
	EXPECT_STREQ(ear.name, "Ear of Aria");
	// 61 + 2 bytes is 63, so the two-byte letter just fits and the y's are dropped.
	const std::string longName = std::string(61, 'x') + "\xC3\xA9" + "yyy";
	MakeEarItem(ear, 1, 2, 0, longName);
	EXPECT_EQ(std::string(ear.iName), std::string(61, 'x') + "\xC3\xA9") << "63 bytes and the end mark";
	// The prefix takes 7 bytes of the 63, which leaves 56 for the hero's name.
	EXPECT_EQ(std::string(ear.name), "Ear of " + std::string(56, 'x'));
	EXPECT_EQ(std::string(ear.name).substr(0, 7), "Ear of ");
}

TEST_F(ItemRecreationTest, DropsKeepTheRulesProportions)
{
	int nothing = 0;
	int gold = 0;
	int items = 0;
	constexpr int Kills = 20000;
	MonsterDropFacts ordinary { 10, 0, false, 10 };
	for (int i = 0; i < Kills; ++i) {
		// The floor is emptied for each kill, so that item 0 is the drop of this kill and a count
		// of 0 means it dropped nothing.
		ClearFloorItems();
		SetGameRandomSeed(static_cast<uint32_t>(i) * 7919U + 3);
		DropMonsterItem(ordinary, { 40, 40 }, false, false);
		if (FloorItems.ActiveFloorItemCount == 0)
			++nothing;
		else if (ActiveFloorItem(0).isGold())
			++gold;
		else
			++items;
	}
	// Of 20000 kills about 11800 drop nothing. Of the other 8200 roughly 6070 are gold and 2130
	// are items. The seeds are fixed, so the counts repeat from run to run.
	EXPECT_NEAR(nothing / static_cast<double>(Kills), 0.59, 0.02);
	EXPECT_NEAR(gold / static_cast<double>(gold + items), 0.74, 0.03);

	MonsterDropFacts unique { 10, 0, true, 20 };
	int dropped = 0;
	for (int i = 0; i < 3000; ++i) {
		ClearFloorItems();
		ClearUniqueDropFlags();
		SetGameRandomSeed(static_cast<uint32_t>(i) * 104729U + 1);
		DropMonsterItem(unique, { 40, 40 }, false, false);
		if (FloorItems.ActiveFloorItemCount == 0)
			continue;
		++dropped;
		const Item &item = ActiveFloorItem(0);
		EXPECT_FALSE(item.isGold());
		// A unique the once-per-game rule chose again carries that pass's chance.
		if (item.magical != item_quality::Unique) {
			// The mask keeps only the creation bits compared here, so the rest of createInfo does
			// not matter.
			EXPECT_EQ(item.createInfo & CreateUseful, CreateChance15) << "unique chance 15";
		}
	}
	EXPECT_EQ(dropped, 3000) << "a unique monster always drops";

	MonsterDropFacts nodrop { 10, TreasureNoDrop, false, 10 };
	ClearFloorItems();
	DropMonsterItem(nodrop, { 40, 40 }, false, false);
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 0);

	Quests[Q_MUSHROOM].state = QuestActive;
	// The brain drops at progress 5, and dropping it moves the progress to 6. The remaining kills
	// of the loop then find the condition gone.
	Quests[Q_MUSHROOM].progress1 = 5;
	int brains = 0;
	for (int i = 0; i < 50; ++i) {
		ClearFloorItems();
		SetGameRandomSeed(static_cast<uint32_t>(i) + 11);
		DropMonsterItem(ordinary, { 40, 40 }, false, false);
		brains += FloorItems.ActiveFloorItemCount == 1 && ActiveFloorItem(0).IDidx == 18 ? 1 : 0;
	}
	EXPECT_EQ(brains, 1) << "the quest brain drops once";
	EXPECT_EQ(Quests[Q_MUSHROOM].progress1, 6);
	// Quests is global, so the entry is reset for the tests that follow.
	Quests[Q_MUSHROOM] = {};
}

} // namespace
} // namespace morvellian
