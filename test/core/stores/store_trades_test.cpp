// The town's trades: prices, what the smith and the witch take, paying from piles and the stash, whether
// a client of the host-authoritative protocol can pay from the stash, and the stocks renewed on a town
// entry.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <ranges>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "items/item_data.hpp"
#include "floor/floor_items.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/town_stock.hpp"
#include "multiplayer/game_data.hpp"
#include "players/player_inventory.hpp"
#include "stash/stash.hpp"
#include "stores/store_trades.hpp"

namespace morvellian {
namespace {

// Runs the trade functions on the hero of a sample item world. Store, Stash, the rule flags and
// the town stocks are globals, so one test's changes would reach the next: SetUp empties the hero,
// the store panel and the stash gold, and TearDown puts the flags back and resets the stocks.
class StoreTradesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		previousFloor_ = InstallFloorItems();
		// Items, grid, entry count and gold are emptied together. Piles() reads the first _pNumInv
		// entries and the payment tests compare exact piles, so anything the sample hero carried
		// would break them.
		Player &hero = world_.player();
		for (Item &item : hero._pInventory)
			item.clear();
		std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 });
		hero._pNumInv = 0;
		hero._pGold = 0;
		Store = {};
		Stash.gold = 0;
	}
	void TearDown() override
	{
		SetFloorServices(previousFloor_);
		// SetUp leaves these settings alone, so a test that turns on the expansion or multiplayer
		// relies on this reset. TearDown also runs after a failed ASSERT has ended the test early.
		AshmournActive = false;
		MultiplayerFlag = false;
		AsyncMode = {};
		CurrentGameData.syncMode = 0;
		SetLocalSlotQuery(nullptr);
		Store = {};
		Stash.gold = 0;
		ResetTownStocks();
	}

	/// Gold piles of these sizes in entry order.
	void GivePiles(std::initializer_list<int32_t> piles)
	{
		// _pGold is raised by hand with each pile, so the total begins as the sum of the piles;
		// PayGold must then lower both. The ASSERT ends only this helper, not the calling test.
		Player &hero = world_.player();
		for (const int32_t coins : piles) {
			Item pile;
			GetFloorServices().InitGoldItem(pile, coins);
			ASSERT_TRUE(PlaceItemInInventory(hero, pile, false));
			hero._pGold += coins;
		}
	}
	// The values of the hero's entries in order. The tests that call it give him nothing but gold,
	// so each value is a pile's size.
	std::vector<int32_t> Piles()
	{
		std::vector<int32_t> piles;
		for (int i = 0; i < world_.player()._pNumInv; ++i)
			piles.push_back(world_.player()._pInventory[i].value);
		return piles;
	}

	test::SampleItemWorld world_;

private:
	FloorServices *previousFloor_ = nullptr;
};

// A sword with both values set. The rows give value and ivalue different numbers where it matters
// which of them is charged, such as 400 against 2000: a quarter is 100 or 500.
Item Priced(int32_t value, int32_t ivalue, bool magic, bool identified)
{
	Item item;
	item.type = ItemType::Sword;
	item.value = value;
	item.ivalue = ivalue;
	item.magical = magic ? item_quality::Magic : item_quality::Normal;
	item.identified = identified;
	return item;
}

// Works on its own copy, so a row can wear down an item without changing the one passed in.
Item Worn(Item item, int durability, int maxDur)
{
	item.durability = durability;
	item.maxDur = maxDur;
	return item;
}

TEST_F(StoreTradesTest, PricesAsOneTable)
{
	Item staff = Priced(1000, 1000, false, true);
	staff.type = ItemType::Staff;
	staff.spell = SpellID::Lightning; // a staff cost of 15 tens of gold
	// 6 of 10 charges are missing. With the staff cost of 150 the price is (1000 + 150) x 6 / 10 =
	// 690, halved to 345.
	staff.charges = 4;
	staff.maxCharges = 10;
	Item noCharges = staff;
	noCharges.charges = 0;
	noCharges.maxCharges = 0;

	struct Row {
		const char *what;
		int32_t price;
		int32_t expected;
	};
	// Every price is computed while this array is built, so all rows use the rules without the
	// expansion. Half of 400 for half the durability is 100; 1 of 60 missing on an item worth 50
	// rounds down to nothing and is raised to 1.
	const Row rows[] = {
		{ "an unidentified magic item sells for a quarter of its value", SellPrice(Priced(400, 2000, true, false)), 100 },
		{ "an identified one for a quarter of its ivalue", SellPrice(Priced(400, 2000, true, true)), 500 },
		{ "a normal item for a quarter of its value, identified or not", SellPrice(Priced(400, 2000, false, true)), 100 },
		{ "an item worth 3 sells for 1", SellPrice(Priced(3, 3, false, false)), 1 },
		{ "Vazo's item of 1000 costs 1500", VazoPrice(Priced(0, 1000, true, true)), 1500 },
		{ "a little damage on an identified magic item costs nothing", RepairPrice(Worn(Priced(300, 300, true, true), 59, 60)), 0 },
		{ "the same damage on a normal item costs at least 1", RepairPrice(Worn(Priced(50, 50, false, true), 59, 60)), 1 },
		{ "a normal item pays half its value per missing share", RepairPrice(Worn(Priced(400, 400, false, true), 30, 60)), 100 },
		{ "a product past 32 bits is computed in 64", RepairPrice(Worn(Priced(0, 2000000, true, true), 0, 255)), 300000 },
		{ "a recharge pays value and staff cost for the missing share, halved", RechargePrice(staff), 345 },
		{ "a staff without maximum charges is not divided by", RechargePrice(noCharges), 0 },
		{ "a repair of an item without durability is not divided by", RepairPrice(Worn(Priced(400, 400, false, true), 0, 0)), 0 },
	};
	for (const Row &row : rows)
		EXPECT_EQ(row.price, row.expected) << row.what;

	// Set only after the table, whose prices are already fixed. The same item now costs 1000 x 3 /
	// 4 = 750 instead of 1500.
	AshmournActive = true;
	EXPECT_EQ(VazoPrice(Priced(0, 1000, true, true)), 750) << "with the expansion's rules three quarters";
	EXPECT_EQ(IdentifyPrice, 100);
	EXPECT_EQ(VazoLookFee, 50);
}

TEST_F(StoreTradesTest, WhatTheSmithAndTheWitchTake)
{
	auto make = [](ItemType type, item_misc_id misc, item_class itemClass, int16_t id, SpellID spell = SpellID::Null) {
		Item item;
		item.type = type;
		item.miscId = misc;
		item.itemClass = itemClass;
		item.IDidx = id;
		item.spell = spell;
		return item;
	};
	struct Row {
		const char *what;
		Item item;
		bool expansion;
		bool smith;
		bool witch;
	};
	// A staff without a spell changes hands with the rules: the witch takes it in the classic
	// game, the smith in the expansion. The quest staff differs from that expansion row only in
	// its id, 33 instead of 40, and is refused by both.
	const Row rows[] = {
		{ "nothing", Item {}, false, false, false },
		{ "a sword", make(ItemType::Sword, item_misc_id::None, item_class::Weapon, 40), false, true, false },
		{ "an oil, though misc", make(ItemType::Misc, item_misc_id::OilSkill, item_class::Misc, 40), false, true, false },
		{ "a potion", make(ItemType::Misc, item_misc_id::Heal, item_class::Misc, 40), false, false, true },
		{ "gold", make(ItemType::Gold, item_misc_id::None, item_class::Gold, 0), false, false, false },
		{ "a staff with a spell, classic", make(ItemType::Staff, item_misc_id::Staff, item_class::Weapon, 40, SpellID::Firebolt), false, false,
		    true },
		{ "a staff with a spell, expansion", make(ItemType::Staff, item_misc_id::Staff, item_class::Weapon, 40, SpellID::Firebolt), true, false,
		    true },
		{ "a staff without a spell, expansion", make(ItemType::Staff, item_misc_id::None, item_class::Weapon, 40), true, true, false },
		{ "a staff without a spell, classic", make(ItemType::Staff, item_misc_id::None, item_class::Weapon, 40), false, false, true },
		{ "a quest ring", make(ItemType::Ring, item_misc_id::None, item_class::Quest, 12), false, false, false },
		{ "a quest misc item", make(ItemType::Misc, item_misc_id::None, item_class::Quest, 40), false, false, false },
		{ "a misc item of a quest id", make(ItemType::Misc, item_misc_id::None, item_class::Misc, 15), false, false, false },
		{ "the quest staff", make(ItemType::Staff, item_misc_id::None, item_class::Weapon, 33), true, false, false },
	};
	for (const Row &row : rows) {
		// Set for each row before either call, because the answer for a staff depends on it.
		AshmournActive = row.expansion;
		EXPECT_EQ(SmithAcceptsItem(row.item), row.smith) << row.what;
		EXPECT_EQ(WitchAcceptsItem(row.item), row.witch) << row.what;
	}
}

TEST_F(StoreTradesTest, PaymentsTakeTheSmallPilesFirstThenTheFullOnesThenTheStash)
{
	Player &hero = world_.player();
	GivePiles({ 5000, 500 });
	PayGold(hero, 1200);
	EXPECT_EQ(Piles(), (std::vector<int32_t> { 4300 })) << "the 500 pile goes first, then the full pile gives 700";
	EXPECT_EQ(hero._pGold, 4300);

	// SetUp is called by hand to empty piles, stash and store between the cases. The hero
	// reference stays good, since world_ is built once per test.
	SetUp();
	GivePiles({ 5000, 500, 700 });
	PayGold(hero, 500);
	EXPECT_EQ(Piles(), (std::vector<int32_t> { 5000, 700 })) << "a payment that empties a pile exactly touches nothing else";

	SetUp();
	GivePiles({ 80 });
	// Piles and stash hold 80 + 1000 = 1080, so 1081 is the first price out of reach. Paying 1000
	// takes the pile's 80 and then 920 from the stash, which leaves 80 there.
	Stash.gold = 1000;
	EXPECT_TRUE(CanAffordPrice(hero, 1000)) << "a local game pays from piles and stash";
	EXPECT_FALSE(CanAffordPrice(hero, 1081));
	PayGold(hero, 1000);
	EXPECT_TRUE(Piles().empty());
	EXPECT_EQ(hero._pGold, 0);
	EXPECT_EQ(Stash.gold, 80);

	SetUp();
	GivePiles({ 80 });
	Stash.gold = 1000;
	// From here the game counts as a host-authoritative one. The slot query decides the side: slot
	// 1 is a client, slot 0 the authority. Piles and stash are the same for both, so only the side
	// changes the answer for 1000.
	MultiplayerFlag = true;
	AsyncMode.enabled = true;
	CurrentGameData.syncMode = HostAuthoritativeSyncMode;
	SetLocalSlotQuery([]() -> uint8_t { return 1; });
	EXPECT_FALSE(CanAffordPrice(hero, 1000)) << "a client of the host-authoritative protocol pays from his own gold only";
	EXPECT_TRUE(CanAffordPrice(hero, 80));
	SetLocalSlotQuery([]() -> uint8_t { return 0; });
	EXPECT_TRUE(CanAffordPrice(hero, 1000)) << "the authority counts the stash";
}

TEST_F(StoreTradesTest, TheStoreLevelFollowsTheDeepestVisitedLevelOrHalfTheCharacterLevel)
{
	Player &hero = world_.player();
	struct Row {
		const char *what;
		bool multiplayer;
		int visited;
		int characterLevel;
		int expected;
	};
	// The level is the visited one plus 2, kept within 6 to 16: 3 + 2 is raised to 6, 24 + 2 is
	// cut to 16. In multiplayer half the character level takes its place: 20 / 2 + 2 = 12,
	// although level 24 was visited.
	const Row rows[] = {
		{ "nothing visited", false, 0, 30, 6 },
		{ "level 3 visited", false, 3, 30, 6 },
		{ "level 9 visited", false, 9, 1, 11 },
		{ "level 24 visited", false, 24, 1, 16 },
		{ "multiplayer at character level 20", true, 24, 20, 12 },
		{ "multiplayer at character level 7", true, 24, 7, 6 },
	};
	for (const Row &row : rows) {
		// Cleared for each row, or the deepest level of an earlier row would still count. A
		// visited level of 0 stands for none and marks nothing.
		std::fill(std::begin(hero._pVisitedLevels), std::end(hero._pVisitedLevels), false);
		if (row.visited > 0)
			hero._pVisitedLevels[row.visited] = true;
		hero._pVisitedLevels[1] = row.visited > 0;
		hero._pLevel = static_cast<uint8_t>(row.characterLevel);
		MultiplayerFlag = row.multiplayer;
		EXPECT_EQ(TownStoreLevel(hero), row.expected) << row.what;
	}
}

TEST_F(StoreTradesTest, TheStocksCasesAsRows)
{
	Player &hero = world_.player();
	// The low six bits of createInfo hold the level the item was made at.
	const auto levelOf = [](const Item &item) { return item.createInfo & 0x3F; };
	// Entries before `first` are not compared, and equal base rows may stand side by side. A stock
	// too short to compare passes, so the smith's row checks for an empty one itself.
	const auto sortedFrom = [](const auto &stock, int first) {
		for (int i = first + 1; i < stock.count; ++i) {
			if (stock.items[i - 1].IDidx > stock.items[i].IDidx)
				return false;
		}
		return true;
	};
	// Unlike the prices, these checks are functions that run in the loop below, each after the
	// flags and stocks of the row before were reset.
	struct Row {
		const char *what;
		std::function<bool()> holds;
	};
	const Row rows[] = {
		{ "a basic smith stock: no misc, gold, rings or amulets, no affixes, sorted by base row",
		    [&] {
		        // Forty seeds, since a single stock could lack a forbidden item by chance.
		        for (uint32_t seed = 1; seed <= 40; ++seed) {
			        SetGameRandomSeed(seed);
			        SpawnSmithStock(10);
			        for (int i = 0; i < SmithStock.count; ++i) {
				        const Item &item = SmithStock.items[i];
				        if (item.type == ItemType::Misc || item.type == ItemType::Gold || item.type == ItemType::Ring || item.type == ItemType::Amulet
				            || item.magical != item_quality::Normal || item.prePower != item_effect_type::Invalid || item.sufPower != item_effect_type::Invalid)
					        return false;
			        }
			        if (SmithStock.count == 0 || !sortedFrom(SmithStock, 0))
				        return false;
		        }
		        return true;
		    } },
		{ "expansion rules, level 1: slots 0..2 made at level 1, slot 14 at 4",
		    [&] {
		        AshmournActive = true;
		        hero._pLevel = 1;
		        ResetTownStocks();
		        SetGameRandomSeed(7);
		        SpawnPremiumStock(hero);
		        // The last slot is made three levels above the character, 1 + 3 = 4. The next row
		        // shows the limit: at level 30 it is made at 30, not 33.
		        return PremiumStock.count == 15 && levelOf(PremiumStock.items[0]) == 1 && levelOf(PremiumStock.items[2]) == 1 && levelOf(PremiumStock.items[14]) == 4;
		    } },
		{ "expansion rules, level 30: slot 14 made at 30",
		    [&] {
		        AshmournActive = true;
		        hero._pLevel = 30;
		        ResetTownStocks();
		        // Set to the character's level beforehand, so the stock is filled at 30 at once
		        // and no level-up steps run.
		        PremiumLevel = 30;
		        SetGameRandomSeed(7);
		        SpawnPremiumStock(hero);
		        return levelOf(PremiumStock.items[14]) == 30;
		    } },
		{ "one level up drops slots 0..2 and makes 10, 12 and 14 anew",
		    [&] {
		        AshmournActive = true;
		        hero._pLevel = 1;
		        ResetTownStocks();
		        SetGameRandomSeed(9);
		        SpawnPremiumStock(hero);
		        std::vector<uint32_t> before;
		        for (int i = 0; i < 15; ++i)
			        before.push_back(PremiumStock.items[i].seed);
		        hero._pLevel = 2;
		        SpawnPremiumStock(hero);
		        // Items are told apart by their seeds. Old slots 3..12 move down to 0..9, old 13
		        // goes to 11 and old 14 to 13; the gaps at 10, 12 and 14 are filled anew.
		        for (int i = 0; i < 10; ++i) {
			        if (PremiumStock.items[i].seed != before[i + 3])
				        return false;
		        }
		        for (const int slot : { 10, 12, 14 }) {
			        if (std::find(before.begin(), before.end(), PremiumStock.items[slot].seed) != before.end())
				        return false;
		        }
		        return PremiumLevel == 2 && PremiumStock.items[11].seed == before[13] && PremiumStock.items[13].seed == before[14];
		    } },
		{ "level 4 with PremiumLevel 1 advances three times",
		    [&] {
		        AshmournActive = true;
		        hero._pLevel = 1;
		        ResetTownStocks();
		        SetGameRandomSeed(11);
		        SpawnPremiumStock(hero);
		        // Each step moves this item down three slots, 9 to 6 to 3 to 0, so it reaches the
		        // front only after exactly three steps.
		        const uint32_t fourth = PremiumStock.items[9].seed;
		        hero._pLevel = 4;
		        SpawnPremiumStock(hero);
		        return PremiumLevel == 4 && PremiumStock.items[0].seed == fourth;
		    } },
		{ "Vazo keeps his item while his level is half the character's, and makes a new one once it is bought",
		    [&] {
		        ResetTownStocks();
		        SetGameRandomSeed(13);
		        SpawnVazoItem(9);
		        const uint32_t kept = VazoItem.seed;
		        // The generator is not seeded again, so an item made anew here would show by
		        // another seed. The level is 9 / 2 = 4, rounded down.
		        SpawnVazoItem(9);
		        const bool stays = !VazoItem.isEmpty() && VazoItem.seed == kept && VazoItemLevel == 4;
		        VazoItem.clear();
		        SpawnVazoItem(9);
		        return stays && !VazoItem.isEmpty() && VazoItem.seed != kept;
		    } },
		{ "a multiplayer healer begins with Heal and FullHeal; Resurrect is sorted with the rest",
		    [&] {
		        MultiplayerFlag = true;
		        SetGameRandomSeed(17);
		        SpawnHealerStock(10);
		        bool resurrect = false;
		        // The search and the order check both start at 2, because the first two places are
		        // fixed and stand outside the sorting.
		        for (int i = 2; i < HealerStock.count; ++i)
			        resurrect = resurrect || HealerStock.items[i].IDidx == 34;
		        return HealerStock.items[0].IDidx == 24 && HealerStock.items[1].IDidx == 29 && resurrect && sortedFrom(HealerStock, 2);
		    } },
	};
	for (const Row &row : rows) {
		// A failed row does not stop the others. The reset matters for rows that set no flag
		// themselves, such as Vazo's.
		EXPECT_TRUE(row.holds()) << row.what;
		AshmournActive = false;
		MultiplayerFlag = false;
		ResetTownStocks();
	}
}

TEST_F(StoreTradesTest, ASeededTownEntryRepeatsTheFiveStocks)
{
	Player &hero = world_.player();
	hero._pLevel = 9;
	hero._pVisitedLevels[7] = true;
	// One town entry written as text: id, seed and createInfo of each item, then the generator's
	// state, which also catches a different number of draws behind equal items. InitStores comes
	// first, as Vazo would keep an item left from the previous entry and draw nothing.
	auto enter = [&] {
		InitStores();
		SetGameRandomSeed(4711);
		RestockTownStores();
		std::string stocks;
		auto add = [&](const Item &item) { stocks += std::to_string(item.IDidx) + ":" + std::to_string(item.seed) + ":" + std::to_string(item.createInfo) + " "; };
		for (int i = 0; i < SmithStock.count; ++i)
			add(SmithStock.items[i]);
		stocks += "| ";
		for (int i = 0; i < WitchStock.count; ++i)
			add(WitchStock.items[i]);
		stocks += "| ";
		for (int i = 0; i < HealerStock.count; ++i)
			add(HealerStock.items[i]);
		stocks += "| ";
		add(VazoItem);
		stocks += "| ";
		for (int i = 0; i < PremiumStock.count; ++i)
			add(PremiumStock.items[i]);
		return stocks + std::to_string(GetGameRandomState());
	};
	const std::string first = enter();
	// The checks below read the stocks this second entry left behind.
	EXPECT_EQ(enter(), first);
	EXPECT_GE(SmithStock.count, 10);
	// Six premium items without the expansion's rules, against fifteen with them.
	EXPECT_EQ(PremiumStock.count, 6);
	EXPECT_FALSE(VazoItem.isEmpty());
	EXPECT_EQ(SmithStock.items[0].createInfo & 0x3F, 9) << "the deepest visited level 7 makes store level 9";
	EXPECT_EQ(VazoItemLevel, 4);
}

TEST_F(StoreTradesTest, NoPremiumItemNameHoldsADoubledWord)
{
	// The item tables the core ships, in place of the sample ones: the smith's premium names are composed
	// from their affix names, which must not bring an "of" of their own ("Dagger of of Wit").
	{
		test::InMemoryDataFiles files;
		for (const char *table : { "itemdat", "unique_itemdat", "item_prefixes", "item_suffixes" }) {
			std::ifstream in(test::ShippedTablesFolder() / "txtdata" / "items" / (std::string(table) + ".tsv"), std::ios::binary);
			ASSERT_TRUE(in) << table;
			// The tables are read in binary so their bytes reach the loader unchanged, and are
			// stored under the backslash paths of the game data.
			files.Set(std::string("txtdata\\items\\") + table + ".tsv", std::string(std::istreambuf_iterator<char>(in), {}));
		}
		LoadItemData();
	}
	// Compares neighbouring words without regard to case, so "Of of" counts as doubled. Empty
	// parts, which two spaces in a row produce, are not taken for a repeated word.
	const auto doubled = [](std::string_view name) {
		std::string last;
		for (const auto part : std::views::split(name, ' ')) {
			std::string word(part.begin(), part.end());
			std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			if (!word.empty() && word == last)
				return true;
			last = word;
		}
		return false;
	};
	Player &hero = world_.player();
	AshmournActive = true;
	int names = 0;
	int magic = 0;
	// The loop counts names, not seeds: at fifteen items a stock it ends after 134 seeds. The
	// levels run through 1 to 30. An empty stock would keep it from ending, hence the ASSERT on
	// the count.
	for (uint32_t seed = 1; names < 2000; ++seed) {
		hero._pLevel = static_cast<uint8_t>(1 + seed % 30);
		ResetTownStocks();
		PremiumLevel = hero._pLevel;
		SetGameRandomSeed(seed * 7919);
		SpawnPremiumStock(hero);
		ASSERT_GT(PremiumStock.count, 0) << "seed " << seed;
		for (int i = 0; i < PremiumStock.count; ++i) {
			const Item &item = PremiumStock.items[i];
			// The shown name and the stored iName are both checked, as either could be composed
			// wrongly on its own.
			const std::string shown(item.getName().str());
			EXPECT_FALSE(doubled(shown)) << shown << " (seed " << seed << ")";
			EXPECT_FALSE(doubled(item.iName)) << item.iName << " (seed " << seed << ")";
			magic += item.magical == item_quality::Magic ? 1 : 0;
			++names;
		}
		// Stops at the first stock with a bad name, so that one faulty affix does not fill the
		// log.
		if (HasFailure())
			return;
	}
	// Guards the test itself: if nearly all names came without affixes, no doubled word could turn
	// up and the loop would prove little.
	EXPECT_GT(magic, 1000) << "most premium items carry an affix";
}

} // namespace
} // namespace morvellian
