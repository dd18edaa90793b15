// The visual store as a player meets it: a stock laid out over pages of 90 cells in list order and the
// further pages reached, buying with a new seed for a permanent item, selling with the coins' room checked
// in every mode, the buyback list of a Survivors run dropping its oldest entry, and the refusals of a
// replaced buyback list, and the page's slot tints with the hovered item's outline.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/town_stock.hpp"
#include "inventory/inventory_panel.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "render/ui_canvas.hpp"
#include "players/player_inventory.hpp"
#include "render/paletted_surface.hpp"
#include "stash/buyback.hpp"
#include "stash/stash.hpp"
#include "menus/engine_services.hpp"
#include "stores/visual_store.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleItem;

struct HeadlessEngine : EngineServices {
	bool IsHeadless() override { return true; }
};
// For the drawing test, which needs an engine that admits to having a display.
struct ShownEngine : EngineServices {
	bool IsHeadless() override { return false; }
};

/// Short bows take 2 x 3 cells, everything else one; every picture is a 10 x 10 block of colour 77; the
/// inventory panel reaches the visual store.
struct SizedItems : ItemServices {
	// Two sizes are enough to force gaps: a bow can fail to fit where a ring still does.
	ItemCellSize InventoryItemSize(const Item &item) override { return item.IDidx == Sample::ShortBow ? ItemCellSize { 2, 3 } : ItemCellSize { 1, 1 }; }
	std::optional<ClxSprite> CursorSprite(int32_t cursor) override
	{
		(void)cursor;
		// The sprite is read from the bytes of `picture`, which is therefore a member and lives as
		// long as these services.
		return ClxSpriteList(picture.data())[0];
	}
	std::vector<uint8_t> picture = clx_fixture::BlockList(10, 10, 1, 77, std::nullopt);
	bool IsVisualStoreOpen() override { return VisualStore.open; }
	// The namespace must be spelled out: inside the class the bare name means this member, which
	// would call itself without end. The same holds for the sale below.
	bool CanSellToVisualStore(const Item &item) override { return morvellian::CanSellToVisualStore(item); }
	void SellInventoryItemToVisualStore(int entry) override { morvellian::SellInventoryItemToVisualStore(entry); }
};

// The store trades with global stocks, the stash and the hero, so SetUp empties them all. A test
// then adds the few items and coins it needs, and its totals can be exact.
class VisualStoreTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The trades' sounds need the effect table.
		files_.Set("txtdata\\sound\\effects.tsv", "name\tflags\tpath\nWalk\tMisc\tsfx\\misc\\walk1.wav\n");
		ClearBelongings();
		previousEngine_ = SetEngineServices(&engine_);
		previousItems_ = SetItemServices(&items_);
		previousFloor_ = InstallFloorItems();
		Stash.Reset();
		ResetTownStocks();
		ClearBuybackLists();
		OpenPanels = {};
	}
	void TearDown() override
	{
		// Closed first, while the item, floor and engine services the store was opened with are
		// still installed.
		CloseVisualStore();
		SurvivorsModeActive = false;
		Stash.Reset();
		ResetTownStocks();
		ClearBuybackLists();
		SetFloorServices(previousFloor_);
		SetItemServices(previousItems_);
		SetEngineServices(previousEngine_);
	}
	// Also run in the middle of tests to drop bought items and earned coins, so that the next case
	// starts with a gold total of 0.
	void ClearBelongings()
	{
		Player &hero = world_.player();
		for (Item &item : hero._pInventory)
			item.clear();
		for (Item &item : hero._pBelt)
			item.clear();
		for (Item &item : hero._pEquipment)
			item.clear();
		// Cells left marked as taken would make the emptied inventory refuse new items.
		std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 });
		hero._pNumInv = 0;
		hero._pGold = 0;
		hero._pHeldItem.clear();
	}
	static void PlaySurvivors() { SurvivorsModeActive = true; }

	static Item Make(int16_t base, uint32_t seed, int32_t price) { return test::MakePricedItem(base, seed, price); }
	// The vendors' stocks differ in capacity, which the template takes from its argument. The
	// caller must not pass more items than that capacity.
	template <int Capacity>
	static void Stock(ItemStock<Capacity> &stock, const std::vector<Item> &items)
	{
		for (size_t i = 0; i < items.size(); ++i)
			stock.items[i] = items[i];
		// Entries beyond the new count stay in the array but no longer belong to the stock.
		stock.count = static_cast<int>(items.size());
	}
	/// A point inside a cell of the page shown.
	static Point InCell(Point cell)
	{
		const Point corner = GetVisualStoreSlotPosition(cell);
		// Five pixels in from the corner keeps the point off the lines between cells.
		return { corner.x + 5, corner.y + 5 };
	}
	/// Fills the inventory with rings (1 x 1), leaving no room for coins.
	void FillInventory()
	{
		// A ring fills one cell, so the entry count and the number of grid cells are equal
		// afterwards. At value 40 a ring sells for 10 coins.
		for (int i = 0; i < NumInvGridElem; ++i)
			ASSERT_TRUE(PlaceItemInInventory(world_.player(), Make(Sample::Ring, 500 + static_cast<uint32_t>(i), 40), false));
	}
	/// Every seed the hero carries.
	std::vector<uint32_t> CarriedSeeds()
	{
		// A purchase may land in the inventory, on the belt or on the body, so all three are read.
		// The inventory is bounded by its count, the other two by their empty slots.
		Player &hero = world_.player();
		std::vector<uint32_t> seeds;
		for (int i = 0; i < hero._pNumInv; ++i)
			seeds.push_back(hero._pInventory[i].seed);
		for (const Item &item : hero._pBelt) {
			if (!item.isEmpty())
				seeds.push_back(item.seed);
		}
		for (const Item &item : hero._pEquipment) {
			if (!item.isEmpty())
				seeds.push_back(item.seed);
		}
		return seeds;
	}

	test::SampleItemWorld world_;
	test::InMemoryDataFiles files_;

private:
	HeadlessEngine engine_;
	SizedItems items_;
	EngineServices *previousEngine_ = nullptr;
	ItemServices *previousItems_ = nullptr;
	FloorServices *previousFloor_ = nullptr;
};

// A page is 10 cells wide and 9 high. Fourteen bows of 2 x 3 cells take 84 of the 90 and leave one
// block of 2 x 3; the ring takes a corner of it, and the next bow has to go to page 1.
TEST_F(VisualStoreTest, AStockPastNinetyCellsContinuesOnAPageThePlayerCanReach)
{
	// 14 bows, a ring, a bow that no longer fits page 0 and a ring that would.
	std::vector<Item> stock;
	for (uint32_t i = 0; i < 14; ++i)
		stock.push_back(Make(Sample::ShortBow, 10 + i, 100));
	stock.push_back(Make(Sample::Ring, 30, 100));
	stock.push_back(Make(Sample::ShortBow, 31, 100));
	stock.push_back(Make(Sample::Ring, 32, 100));
	Stock(SmithStock, stock);
	OpenVisualStore(VisualStoreVendor::Smith);
	ASSERT_TRUE(VisualStore.open);
	EXPECT_TRUE(OpenPanels.InventoryOpen);
	ASSERT_EQ(VisualStore.pages.size(), 2u);
	EXPECT_EQ(VisualStore.pages[0].placed.size(), 15u);
	ASSERT_EQ(VisualStore.pages[1].placed.size(), 2u) << "the last ring follows the bow: earlier pages are not filled up again";
	// A placement holds the index in the stock, not the position on the page, so page 1 begins
	// with 15.
	EXPECT_EQ(VisualStore.pages[1].placed[0].index, 15);
	EXPECT_EQ(VisualStore.pages[1].placed[1].index, 16);
	// Cell (9, 6) lies beside the ring and would hold the last one. List order goes before filling
	// the gap.
	EXPECT_EQ(VisualStore.pages[0].grid[9][6], 0) << "page 0 keeps a free cell";

	// The same point is asked on both pages: the hover must look at the page shown and answer with
	// the stock's index, 0 here and 15 after the turn.
	EXPECT_EQ(CheckVisualStoreHover(InCell({ 0, 0 })), 0);
	NextVisualStorePage();
	EXPECT_EQ(VisualStore.page, 1u);
	EXPECT_EQ(CheckVisualStoreHover(InCell({ 0, 0 })), 15) << "the second page's first item";
	NextVisualStorePage();
	EXPECT_EQ(VisualStore.page, 1u) << "the last page";
	PreviousVisualStorePage();
	EXPECT_EQ(VisualStore.page, 0u);

	// The store is on page 1 when its stock shrinks to a single ring, so the refresh has to
	// correct a page number that is now past the end.
	NextVisualStorePage();
	Stock(SmithStock, { Make(Sample::Ring, 40, 5) });
	RefreshVisualStore();
	EXPECT_EQ(VisualStore.pages.size(), 1u);
	EXPECT_EQ(VisualStore.page, 0u) << "a page that no longer exists becomes the last";
}

// A permanent entry stays in the stock when it is bought. A copy with the same seed would leave
// two items that a seed can no longer tell apart.
TEST_F(VisualStoreTest, BuyingAPermanentItemGivesTheCopyANewSeed)
{
	// The hero carries no gold in this test, so the stash pays for everything.
	Stash.gold = 10000;
	struct Row {
		const char *what;
		VisualStoreVendor vendor;
		int index;
		int countAfter; ///< of the stock's 4 entries
	};
	const Row rows[] = {
		{ "the witch's first three stay", VisualStoreVendor::Witch, 2, 4 },
		{ "her fourth is sold", VisualStoreVendor::Witch, 3, 3 },
		{ "the healer's first two stay", VisualStoreVendor::Healer, 1, 4 },
		{ "his third is sold", VisualStoreVendor::Healer, 2, 3 },
	};
	// The two vendors differ in how many first entries are permanent: index 2 stays with the witch
	// but is sold by the healer.
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		std::vector<Item> stock;
		for (uint32_t i = 0; i < 4; ++i)
			stock.push_back(Make(Sample::Heal, 1000 + i, 20));
		Stock(WitchStock, stock);
		Stock(HealerStock, stock);
		ClearBelongings();
		const int stashBefore = Stash.gold;
		OpenVisualStore(row.vendor);
		// The potions take one cell each and fill the top row in order, so the column equals the
		// stock index.
		BuyVisualStoreItem(InCell({ row.index, 0 }));
		const int count = row.vendor == VisualStoreVendor::Witch ? WitchStock.count : HealerStock.count;
		EXPECT_EQ(count, row.countAfter);
		EXPECT_EQ(Stash.gold, stashBefore - 20) << "paid from the stash";
		std::vector<uint32_t> seeds = CarriedSeeds();
		const Item *items = row.vendor == VisualStoreVendor::Witch ? WitchStock.items.data() : HealerStock.items.data();
		for (int i = 0; i < count; ++i)
			seeds.push_back(items[i].seed);
		// A set drops duplicates, so equal sizes mean that all seeds differ. Had the witch's copy
		// kept seed 1002, there would be 5 seeds but 4 in the set.
		EXPECT_EQ(std::set<uint32_t>(seeds.begin(), seeds.end()).size(), seeds.size()) << "no two items share a seed";
		CloseVisualStore();
	}
}

TEST_F(VisualStoreTest, ASaleWhoseCoinsDoNotFitIsRefusedInEveryMode)
{
	// The plain game comes first, because the Survivors mode stays on until TearDown.
	for (const bool survivors : { false, true }) {
		SCOPED_TRACE(survivors ? "a Survivors run" : "a plain game");
		if (survivors)
			PlaySurvivors();
		Player &hero = world_.player();
		ClearBelongings();
		FillInventory();
		OpenVisualStore(VisualStoreVendor::Smith);
		// Worth 100 coins. The item is held and not in the inventory, so selling it frees no cell,
		// and with 40 rings in place the coins have no room.
		hero._pHeldItem = Make(Sample::Sabre, 77, 400);
		SellHeldItemToVisualStore();
		EXPECT_EQ(hero._pHeldItem.seed, 77u) << "the held sabre stays in the hand";
		EXPECT_EQ(hero._pGold, 0);
		// The refused sabre is still in the hand; it is removed so that the next sale involves the
		// inventory alone.
		hero._pHeldItem.clear();

		// Selling an inventory item frees its cell for the coins.
		SellInventoryItemToVisualStore(0);
		// Forty rings less the one sold plus a pile make 40 entries again.
		EXPECT_EQ(hero._pNumInv, NumInvGridElem) << "a pile took the ring's place";
		EXPECT_EQ(hero._pGold, 10);
		EXPECT_EQ(GetBuybackItems(0).size(), survivors ? 1u : 0u) << "only a Survivors run keeps buyback entries";
		CloseVisualStore();
	}
}

TEST_F(VisualStoreTest, PricesRepairsAndLayoutsAtTheirEdges)
{
	Player &hero = world_.player();
	// The coins go into the piles and the total is recounted from them, which keeps the two in
	// step.
	const auto giveGold = [&](int32_t coins) {
		AddGoldToInventory(hero, coins);
		hero._pGold = CountInventoryGold(hero);
	};
	// Collects the stock indexes in the order of the pages, so a layout can be compared with one
	// list.
	const auto placedIndexes = [] {
		std::vector<uint16_t> indexes;
		for (const VisualStorePage &page : VisualStore.pages) {
			for (const VisualStorePlacement &placed : page.placed)
				indexes.push_back(placed.index);
		}
		return indexes;
	};

	// A tab with no items shows one empty page.
	OpenVisualStore(VisualStoreVendor::Witch);
	ASSERT_EQ(VisualStore.pages.size(), 1U);
	EXPECT_TRUE(VisualStore.pages[0].placed.empty());
	CloseVisualStore();

	// The premium tab lays out its occupied slots only, under their slot indexes.
	PremiumStock.items[3] = Make(Sample::Ring, 31, 100);
	// The slots between the two rings are empty. Closing the gaps and numbering the items 0 and 1
	// would make a click buy from the wrong slot.
	PremiumStock.items[9] = Make(Sample::Ring, 32, 100);
	OpenVisualStore(VisualStoreVendor::Smith);
	SetVisualStoreTab(VisualStoreTab::Premium);
	EXPECT_EQ(placedIndexes(), (std::vector<uint16_t> { 3, 9 }));
	CloseVisualStore();

	// Vazo's item of identified value 1,000 costs 1,000 here, and is gone once bought.
	VazoItem = Make(Sample::Ring, 33, 1000);
	// Exactly the price: any surcharge would make the purchase fail, and a lower price would leave
	// coins behind.
	giveGold(1000);
	OpenVisualStore(VisualStoreVendor::Vazo);
	ASSERT_EQ(placedIndexes(), (std::vector<uint16_t> { 0 }));
	// The cell to click is taken from the layout instead of being assumed.
	const VisualStorePlacement vazo = VisualStore.pages[0].placed[0];
	BuyVisualStoreItem(InCell({ vazo.x, vazo.y }));
	EXPECT_EQ(hero._pGold, 0);
	EXPECT_TRUE(VazoItem.isEmpty());
	CloseVisualStore();
	ClearBelongings();

	// An item worth 3 sells for 1, never 0.
	OpenVisualStore(VisualStoreVendor::Smith);
	// A quarter of 3 rounds down to 0, so the lowest price of 1 has to be enforced.
	hero._pHeldItem = Make(Sample::Sabre, 34, 3);
	SellHeldItemToVisualStore();
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	EXPECT_EQ(hero._pGold, 1);
	// Drops the coin just earned, so that the repairs below can be checked against exactly 100.
	ClearBelongings();

	// An identified magic item at 19 of 20 with identified value 100 costs 0 to repair alone, and nothing
	// happens; "Repair All" mends it with a worn normal item; an indestructible one costs and changes nothing.
	Item magic = Make(Sample::Sabre, 35, 100);
	magic.magical = item_quality::Magic;
	magic.maxDur = 20;
	magic.durability = 19;
	Item worn = Make(Sample::Sabre, 36, 100);
	worn.maxDur = 20;
	worn.durability = 10;
	Item indestructible = Make(Sample::Sabre, 37, 100);
	indestructible.maxDur = 255;
	indestructible.durability = 10;
	// One point of 20 is worth so little that the price rounds down to 0. The worn sabre has lost
	// half its durability, and half of 50 is 25.
	EXPECT_EQ(GetRepairCost(magic), 0);
	EXPECT_EQ(GetRepairCost(worn), 25);
	EXPECT_EQ(GetRepairCost(indestructible), 0);
	// Placed in this order they become entries 0, 1 and 2, which the checks below rely on.
	for (const Item &item : { magic, worn, indestructible })
		ASSERT_TRUE(PlaceItemInInventory(hero, item, false));
	giveGold(100);
	RepairSingleItem(InvLocInventoryFirst + 0);
	EXPECT_EQ(hero._pInventory[0].durability, 19) << "a repair of no cost does nothing";
	EXPECT_EQ(hero._pGold, 100);
	// The total is 0 + 25 + 0 coins. The magic sabre is mended along with the others, since the
	// price of the whole is not 0.
	RepairAllItems();
	EXPECT_EQ(hero._pInventory[0].durability, 20);
	EXPECT_EQ(hero._pInventory[1].durability, 20);
	EXPECT_EQ(hero._pInventory[2].durability, 10) << "an indestructible item is never touched";
	EXPECT_EQ(hero._pGold, 75);

	// Outside a Survivors run there is no buyback tab.
	ToggleBuybackTab();
	// A request for a tab that is not offered leaves the current one in place, whether it comes
	// from the toggle or from setting the tab directly.
	EXPECT_EQ(VisualStore.tab, VisualStoreTab::Basic);
	SetVisualStoreTab(VisualStoreTab::Buyback);
	EXPECT_EQ(VisualStore.tab, VisualStoreTab::Basic);
}

TEST_F(VisualStoreTest, TheFortyFirstSaleDropsTheOldestBuybackEntry)
{
	PlaySurvivors();
	Player &hero = world_.player();
	OpenVisualStore(VisualStoreVendor::Smith);
	for (uint32_t i = 0; i < 41; ++i) {
		// The values rise by 4, so the prices run from 10 to 50 in steps of 1 and an entry can be
		// recognised by its price as well as its seed.
		hero._pHeldItem = Make(Sample::Sabre, 2000 + i, 40 + 4 * static_cast<int32_t>(i));
		SellHeldItemToVisualStore();
		// A refused sale would leave the sabre in the hand, to be overwritten by the next one and
		// miscounted.
		ASSERT_TRUE(hero._pHeldItem.isEmpty());
	}
	const std::span<const Item> items = GetBuybackItems(0);
	const std::span<const int32_t> prices = GetBuybackPrices(0);
	ASSERT_EQ(items.size(), MaxBuybackEntries);
	ASSERT_EQ(prices.size(), MaxBuybackEntries);
	// Seed 2000 was sold first and had to make room for the 41st sale. Items and prices must drop
	// the same entry, or prices would belong to the wrong items.
	EXPECT_EQ(items.front().seed, 2001u) << "the oldest sale is gone";
	EXPECT_EQ(items.back().seed, 2040u) << "the newest at the end";
	EXPECT_EQ(prices.back(), (40 + 4 * 40) / 4);

	SetVisualStoreTab(VisualStoreTab::Buyback);
	ASSERT_EQ(VisualStore.tab, VisualStoreTab::Buyback);
	Stash.gold = 1000;
	// The first cell shows entry 0, the oldest sale still listed.
	BuyVisualStoreItem(InCell({ 0, 0 }));
	// The list is asked for again because the purchase changed it; the spans taken earlier are not
	// used any more.
	EXPECT_EQ(GetBuybackItems(0).size(), MaxBuybackEntries - 1) << "bought back";
	EXPECT_EQ(GetBuybackItems(0).front().seed, 2002u);
}

TEST_F(VisualStoreTest, TheInventoryPanelsClicksSellToTheOpenStore)
{
	Player &hero = world_.player();
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(Sample::Sabre, 61, 400), false));
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(Sample::Sabre, 62, 400), false));
	OpenVisualStore(VisualStoreVendor::Smith);
	// The sale by Shift+click takes its item from this hover target, so the pointer need not be
	// placed yet.
	GetItemServices().targets.inventorySlot = InvLocInventoryFirst;

	// The first argument is Shift and the second Ctrl.
	HandleInventoryClick(true, false);
	EXPECT_EQ(hero._pNumInv, 2) << "outside a Survivors run Shift+click is no sale";
	EXPECT_EQ(hero._pGold, 0);

	PlaySurvivors();
	HandleInventoryClick(true, false);
	// The sold entry 0 is closed up: the second sabre moves into it, and the 100 coins become
	// entry 1.
	EXPECT_EQ(hero._pInventory[0].seed, 62u) << "a Survivors run sells the hovered entry";
	EXPECT_TRUE(hero._pInventory[1].isGold());
	EXPECT_EQ(hero._pGold, 100);
	ASSERT_EQ(GetBuybackItems(0).size(), 1u);
	EXPECT_EQ(GetBuybackItems(0)[0].seed, 61u);

	// Ctrl+click on the grid sells the entry under the pointer in any mode.
	SurvivorsModeActive = false;
	int cell = 0;
	// A grid cell holds the entry number plus 1, so 1 stands for entry 0, the remaining sabre. The
	// sign is ignored, since cells of either sign belong to the entry.
	while (std::abs(hero._pInvGrid[cell]) != 1)
		++cell;
	const Point origin = SidePanelOrigin(SidePanel::Inventory);
	// The slot numbers count the body slots first and the grid cells after them, hence the offset.
	const Rectangle rect = InventorySlotRect(NumBodySlots + cell);
	// The rectangle is relative to the panel, so the panel's origin is added; 3 pixels more put
	// the pointer inside the cell.
	MousePosition = { origin.x + rect.x + 3, origin.y + rect.y + 3 };
	HandleInventoryClick(false, true);
	EXPECT_EQ(hero._pNumInv, 1) << "the sabre is gone and the coins joined the pile";
	EXPECT_TRUE(hero._pInventory[0].isGold());
	EXPECT_EQ(hero._pGold, 200);
	// Without the sale, a click on the grid could have picked the item up instead.
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
}

TEST_F(VisualStoreTest, AReplacedBuybackListIsRefusedUnlessEveryRuleHolds)
{
	const Item item = Make(Sample::Sabre, 5, 40);
	// The valid list against which refusals are measured: its single price of 10 shows below that
	// nothing was replaced.
	ASSERT_TRUE(SetBuybackList(1, std::vector<Item> { item }, std::vector<int32_t> { 10 }));
	struct Row {
		const char *what;
		int player;
		std::vector<Item> items;
		std::vector<int32_t> prices;
	};
	// A row breaks one rule and keeps the others, so the refusal can be traced to that rule. Index
	// 4 is past the last player.
	const Row rows[] = {
		{ "41 entries", 1, std::vector<Item>(41, item), std::vector<int32_t>(41, 10) },
		{ "counts that differ", 1, { item, item }, { 10 } },
		{ "an empty item", 1, { item, Item {} }, { 10, 10 } },
		{ "a price of 0", 1, { item }, { 0 } },
		{ "a player index of 4", 4, { item }, { 10 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		EXPECT_FALSE(SetBuybackList(row.player, row.items, row.prices));
		ASSERT_EQ(GetBuybackPrices(1).size(), 1u) << "the old list stays";
		EXPECT_EQ(GetBuybackPrices(1)[0], 10);
	}
	// Forty entries are accepted where 41 were not: the limit itself is allowed.
	EXPECT_TRUE(SetBuybackList(1, std::vector<Item>(40, item), std::vector<int32_t>(40, 3)));
	EXPECT_EQ(GetBuybackItems(1).size(), 40u);
	AddItemToBuyback(1, item, 0);
	AddItemToBuyback(7, item, 5);
	AddItemToBuyback(1, Item {}, 5);
	// The list is full, so an entry taken by mistake would push out the oldest and stand at the
	// end with its own price of 0 or 5.
	EXPECT_EQ(GetBuybackPrices(1).back(), 3) << "a price below 1, a bad player and an empty item are ignored";
}

TEST_F(VisualStoreTest, ThePageShownTintsItsItemsCellsAndOutlinesTheHoveredItem)
{
	// Art that draws nothing, so that the grey background shows what the page adds.
	level_fixture::LevelAssets art;
	// Frames made wholly of colour 0, with that same colour passed as the transparent one, so
	// drawing them leaves the background as it is.
	const auto blank = [&art](const char *name, unsigned width, unsigned height, unsigned frames) {
		const std::vector<uint8_t> bytes = clx_fixture::BlockList(width, height, frames, 0, 0);
		art.AddToArchive(name, std::string(bytes.begin(), bytes.end()));
	};
	blank("data\\store.clx", 320, 352, 1);
	blank("data\\tabBtnUp.clx", 72, 22, 2);
	blank("data\\repairAllBtn.clx", 48, 24, 2);
	blank("data\\repairSingleBtn.clx", 24, 24, 2);
	art.Install();
	// Replaces the fixture's headless engine while the page is drawn.
	ShownEngine shown;
	EngineServices *previous = SetEngineServices(&shown);
	Item ring = Make(Sample::Ring, 1, 100);
	ring.magical = item_quality::Magic;
	Item bow = Make(Sample::ShortBow, 2, 100);
	bow.magical = item_quality::Unique;
	Stock(SmithStock, { ring, bow }); // the ring on (0, 0), the bow on (1, 0) to (2, 2)
	OpenVisualStore(VisualStoreVendor::Smith);
	// The stock index of the bow, set directly instead of moving the pointer. The ring stays
	// unhovered for comparison.
	VisualStore.hoveredItem = 1;

	constexpr uint8_t Grey = 250;
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	// The whole pitch is filled, since a row in memory can be longer than the 640 pixels shown.
	std::memset(screen->pixels, Grey, static_cast<size_t>(screen->pitch) * 480);
	DrawVisualStore(Surface(screen.get()));
	// The store is closed and its graphics freed while the shown engine is still installed; only
	// then does the fixture's engine return.
	CloseVisualStore();
	FreeVisualStoreGraphics();
	SetEngineServices(previous);
	// Reads one pixel, given a cell and an offset from that cell's corner. The surface stays valid
	// for this after the store is closed.
	const auto at = [&screen](Point cell, Point offset) {
		const Point corner = GetVisualStoreSlotPosition(cell);
		return static_cast<const uint8_t *>(screen->pixels)[(corner.y + offset.y) * screen->pitch + corner.x + offset.x];
	};
	// The offset (20, 5) is up and right of the 10 x 10 picture, so the tint shows there by
	// itself: 250 - 63 = 187.
	EXPECT_EQ(at({ 0, 0 }, { 20, 5 }), Grey - 63) << "the magic ring's cell";
	EXPECT_EQ(at({ 0, 0 }, { 28, 5 }), Grey) << "the line between two cells stays";
	EXPECT_EQ(at({ 0, 0 }, { 5, 25 }), 77) << "the picture over the tint";
	// Column 10 is the first one right of the picture, where an outline would run. The same offset
	// is checked on the hovered bow below.
	EXPECT_EQ(at({ 0, 0 }, { 10, 25 }), Grey - 63) << "no outline around an item not hovered";
	// The second column of the bow, away from its picture: the tint covers the item's cells and
	// not just the one it is drawn from.
	EXPECT_EQ(at({ 2, 0 }, { 20, 5 }), Grey - 47) << "every cell of the unique bow";
	EXPECT_EQ(at({ 1, 2 }, { 5, 25 }), 77) << "the bow's picture stands on its bottom-left cell";
	EXPECT_EQ(at({ 1, 2 }, { 10, 25 }), ItemOutlineColor(SmithStock.items[1], true)) << "the hovered bow is outlined";
	EXPECT_EQ(at({ 3, 0 }, { 20, 5 }), Grey) << "a free cell";
}

} // namespace
} // namespace morvellian
