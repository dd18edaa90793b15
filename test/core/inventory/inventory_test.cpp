// The hero's belongings in the arena: the grid's search order, gold piles, received changes that leave
// the grid, pick-ups from the floor, the held item when the stash closes; and the cursor's width tables
// and the hover rules of a held action.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "engine/assets.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "inventory/cursor.hpp"
#include "inventory/inventory_grid.hpp"
#include "inventory/inventory_panel.hpp"
#include "item_generation/item_info.hpp"
#include "item_generation/item_names.hpp"
#include "panels/panel_layout.hpp"
#include "levels/level_grids.hpp"
#include "item_generation/item_generation.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "panels/panel_state.hpp"
#include "options/options.hpp"
#include "player_actions/auto_pickup.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "render/ui_canvas.hpp"
#include "stash/stash.hpp"
#include "view/lighting.hpp"

namespace morvellian {
namespace {

namespace HeroItem = test::HeroItem;

// Shared ground for the tests with a hero: an arena, item services that take each item's size from
// a table, and helpers to dress the hero and find entries in the grid. A test that swaps the
// services, the hooks or other shared state itself has to put them back before it ends; TearDown
// sees just to the services and the open panels.
class InventoryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The former services are kept, since the pointer set here leads into this fixture and
		// must not be left behind when it is destroyed.
		previousItems_ = SetItemServices(&items_);
		ClearBelongings();
	}
	void ClearBelongings() { test::ClearBelongings(arena_.Hero()); }
	void TearDown() override
	{
		SetItemServices(previousItems_);
		// The open panels are shared state as well; a test may leave the inventory open without
		// closing it.
		OpenPanels = {};
	}

	// Makes an item from its base and marks its requirements as met. Code that checks the
	// requirements again can still clear that flag, as the greatsword shows further down. Tests
	// that must tell two items of one base apart give them seeds of their own.
	static Item Make(int16_t base)
	{
		Item item;
		SetItemBaseAttributes(item, base);
		item.statFlag = true;
		return item;
	}

	/// Empty belongings with only the two hands' items (a negative base leaves that hand empty).
	void WearInHands(int16_t leftBase, int16_t rightBase)
	{
		ClearBelongings();
		Player &hero = arena_.Hero();
		// Every body slot is emptied, not just the hands, so that a helm or ring of an earlier
		// case has no influence on the next.
		for (Item &item : hero._pEquipment)
			item.clear();
		// Base 0 is a valid item; the test is for negative numbers only.
		if (leftBase >= 0)
			hero._pEquipment[static_cast<int>(BodySlot::LeftHand)] = Make(leftBase);
		if (rightBase >= 0)
			hero._pEquipment[static_cast<int>(BodySlot::RightHand)] = Make(rightBase);
	}

	/// The top-left cell of inventory entry n.
	int TopLeftCell(int entry)
	{
		// Cells covered by entry n hold n + 1, with either sign, so the sign is dropped before
		// comparing. The cells are numbered row by row and an item covers a rectangle, hence the
		// first match is its top-left cell. An entry without cells gives -1.
		for (int cell = 0; cell < NumInvGridElem; ++cell) {
			if (std::abs(arena_.Hero()._pInvGrid[cell]) == entry + 1)
				return cell;
		}
		return -1;
	}

	test::Arena arena_;
	test::SizedItemServices items_;

private:
	ItemServices *previousItems_ = nullptr;
};

// For each size, the same item is placed repeatedly in an empty grid of ten columns and four rows,
// and the cells it takes are compared in order. Code that predicts where an item will land depends
// on this order.
TEST_F(InventoryTest, TheGridsSearchOrderBySize)
{
	struct Row {
		const char *name;
		int16_t base;
		std::vector<int> cells; ///< top-left cells in order; -1 where no place is left
	};
	// After the bottom row, potions climb the last column: 29, 19, 9, and then 28 starts the
	// column beside it. Bows take rows 0 to 2 in five pairs of columns; what is left is one row,
	// too low for a sixth.
	const Row rows[] = {
		{ "1 x 1 items fill the bottom row, then the right columns from the bottom up", HeroItem::Potion,
		    { 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 29, 19, 9, 28 } },
		{ "2 x 2 items fill from the top right", HeroItem::Shield, { 8, 28, 6, 26, 4 } },
		{ "2 x 3 items from the top left, a sixth finds none", HeroItem::Bow, { 0, 2, 4, 6, 8, -1 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		ClearBelongings();
		Player &hero = arena_.Hero();
		for (size_t i = 0; i < row.cells.size(); ++i) {
			const bool placed = PlaceItemInInventory(hero, Make(row.base), false);
			EXPECT_EQ(placed, row.cells[i] >= 0);
			// Only a placed item becomes an entry. As the list started empty, the i-th placed item
			// has number i.
			if (placed) {
				EXPECT_EQ(TopLeftCell(static_cast<int>(i)), row.cells[i]);
			}
		}
	}
}

// AddGoldToInventory returns the coins it could not place, so 0 means that all 12000 are in.
// AutoPlaceGold tells the same through its argument, which keeps the rest.
TEST_F(InventoryTest, GoldPilesTopUpAndNewPilesTakeTheBottomRightCells)
{
	Player &hero = arena_.Hero();
	EXPECT_EQ(AddGoldToInventory(hero, 12000), 0);
	ASSERT_EQ(hero._pNumInv, 3);
	EXPECT_EQ(hero._pInventory[0].value, 5000);
	EXPECT_EQ(hero._pInventory[1].value, 5000);
	EXPECT_EQ(hero._pInventory[2].value, 2000);
	EXPECT_EQ(TopLeftCell(0), 39);
	EXPECT_EQ(TopLeftCell(1), 38);
	EXPECT_EQ(TopLeftCell(2), 37);

	ClearBelongings();
	Item pile;
	InitGoldItem(pile, 4900);
	ASSERT_TRUE(PlaceItemInInventory(hero, pile, false));
	// One cell belongs to the pile, so 39 potions complete the 40 and no new pile can open.
	for (int i = 1; i < NumInvGridElem; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	Item coins;
	InitGoldItem(coins, 300);
	// 100 of the 300 coins bring the pile from 4900 to 5000, and 200 remain. The call answers
	// false although it has changed both the pile and the coins.
	EXPECT_FALSE(AutoPlaceGold(hero, coins));
	EXPECT_EQ(hero._pInventory[0].value, 5000);
	EXPECT_EQ(hero._pInventory[0].curs, 6);
	EXPECT_EQ(coins.value, 200) << "what does not fit stays with the coins";
	EXPECT_EQ(hero._pGold, 5000);
	EXPECT_EQ(RoomForGold(hero), 0);
}

// A received change names a cell and an item, and both the cell and the whole area from it have to
// lie in the grid. Nothing is cleared between the rows, so a refused change that left something
// behind would show in the counts at the end.
TEST_F(InventoryTest, ReceivedChangesThatLeaveTheGridAreRefused)
{
	Player &hero = arena_.Hero();
	struct Row {
		const char *name;
		int cell;
		int16_t base;
		bool applied;
	};
	// Cell 9 is the last column of the top row: the shield has the rows it needs but not the
	// column. Cell 20 starts row 2, and three rows from there would end at row 4, one past the
	// last.
	const Row rows[] = {
		{ "a 2 x 2 item at the last cell leaves the grid", 39, HeroItem::Shield, false },
		{ "a 2 x 2 item at the right edge", 9, HeroItem::Shield, false },
		{ "a 2 x 3 item in the lowest rows", 20, HeroItem::Bow, false },
		{ "a cell below 0", -1, HeroItem::Potion, false },
		{ "a cell past the grid", 40, HeroItem::Potion, false },
		{ "a 2 x 2 item that fits", 28, HeroItem::Shield, true },
		{ "a potion replacing the shield's entry", 28, HeroItem::Potion, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(SetInventoryItemAt(hero, row.cell, Make(row.base)), row.applied);
	}
	EXPECT_EQ(hero._pNumInv, 1);
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Potion);
	// The potion replaced the entire shield, not just the cell both share, so 39 cells are empty.
	EXPECT_EQ(std::count(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 }), NumInvGridElem - 1);
	// Body slots end at 6, as slot 7 is already the first grid cell in the panel's numbering.
	EXPECT_FALSE(ApplyRemoteEquipmentRemoval(hero, 7));
	EXPECT_FALSE(ApplyRemoteEquipmentRemoval(hero, -1));
	EXPECT_TRUE(ApplyRemoteEquipmentRemoval(hero, 1));
}

// The repack works on all items or on none. Without that rule, an inventory that can't be packed
// would lose the items that found no place.
TEST_F(InventoryTest, ARepackThatCannotPlaceEveryItemKeepsTheInventory)
{
	Player &hero = arena_.Hero();
	// The potion is entry 0 until the repack, which sorts by height and so puts the bow first.
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Bow), false));
	EXPECT_TRUE(RepackInventory(hero));
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Bow) << "the tallest first";

	ClearBelongings();
	// The potions occupy the bottom row and leave rows 0 to 2 to the swords, one column each.
	for (int i = 0; i < 10; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	for (int i = 0; i < 6; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Sword), false)) << i;
	// A copy, because the hero's own array would be compared with itself otherwise.
	int8_t grid[NumInvGridElem];
	std::copy(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), grid);
	const int count = hero._pNumInv;
	// Grown to 2 x 3, the six swords no longer fit: the sixth finds no place.
	items_.sizes[HeroItem::Sword] = { 2, 3 };
	// In the sorted order the swords come first: five of them fill the ten columns, and the sixth
	// fails while the potions have not even been tried.
	EXPECT_FALSE(RepackInventory(hero));
	EXPECT_EQ(hero._pNumInv, count);
	EXPECT_TRUE(std::equal(std::begin(grid), std::end(grid), std::begin(hero._pInvGrid)));
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Potion);
}

// The start cells are given one by one to get a layout with gaps that normal placing would not
// produce. The bow at 14 covers rows 1 to 3, the sword at 6 rows 0 to 2, and none of the areas
// overlap.
TEST_F(InventoryTest, ARepackPacksAScatteredInventoryFromTheTopLeftAndKeepsTheBelt)
{
	Player &hero = arena_.Hero();
	// A bow (2 x 3), a shield (2 x 2), a sword (1 x 3) and two potions strewn over the grid, a potion in the belt.
	ASSERT_TRUE(SetInventoryItemAt(hero, 37, Make(HeroItem::Potion)));
	ASSERT_TRUE(SetInventoryItemAt(hero, 14, Make(HeroItem::Bow)));
	ASSERT_TRUE(SetInventoryItemAt(hero, 28, Make(HeroItem::Shield)));
	ASSERT_TRUE(SetInventoryItemAt(hero, 6, Make(HeroItem::Sword)));
	ASSERT_TRUE(SetInventoryItemAt(hero, 20, Make(HeroItem::Potion)));
	hero._pBelt[3] = Make(HeroItem::Potion);
	EXPECT_TRUE(RepackInventory(hero));
	// Tallest and widest first, each at the first cell from the top left where it fits.
	const auto at = [&](int cell) { return hero._pInventory[std::abs(hero._pInvGrid[cell]) - 1].IDidx; };
	EXPECT_EQ(at(0), HeroItem::Bow);
	EXPECT_EQ(at(2), HeroItem::Sword);
	EXPECT_EQ(at(3), HeroItem::Shield);
	EXPECT_EQ(at(5), HeroItem::Potion);
	EXPECT_EQ(at(6), HeroItem::Potion);
	EXPECT_EQ(hero._pNumInv, 5);
	// The sum lists the sizes in cells: bow 6, shield 4, sword 3 and two potions, 15 in all. The
	// grid must hold nothing besides them.
	EXPECT_EQ(std::count(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 }), NumInvGridElem - (6 + 4 + 3 + 1 + 1));
	EXPECT_EQ(hero._pBelt[3].IDidx, HeroItem::Potion) << "the belt is not touched";
}

/// The gameplay options of the automatic pickup, put back when the test ends.
struct AutoPickupOptions {
	// Must stay the first member: the saved values below are read through it. Since it is a
	// reference, tests can set options through a const object.
	GameplayOptions &gameplay = OptionsInstance().Gameplay;
	// Read before the constructor's body overwrites the options, because member initialisers run
	// first.
	bool gold = *gameplay.autoGoldPickup, elixirs = *gameplay.autoElixirPickup, oils = *gameplay.autoOilPickup, town = *gameplay.autoPickupInTown;
	int heal = *gameplay.numHealPotionPickup, fullHeal = *gameplay.numFullHealPotionPickup;
	AutoPickupOptions()
	{
		// The base every row starts from: all kinds allowed, also in town, up to four healing
		// potions and one full healing potion. A row then switches off just what it is about.
		gameplay.autoGoldPickup.SetValue(true);
		gameplay.autoElixirPickup.SetValue(true);
		gameplay.autoOilPickup.SetValue(true);
		gameplay.autoPickupInTown.SetValue(true);
		gameplay.numHealPotionPickup.SetValue(4);
		gameplay.numFullHealPotionPickup.SetValue(1);
	}
	// Objects of this type can be nested. An inner one restores the values it found, which are
	// those set by the outer one, and the outer one restores the user's.
	~AutoPickupOptions()
	{
		gameplay.autoGoldPickup.SetValue(gold);
		gameplay.autoElixirPickup.SetValue(elixirs);
		gameplay.autoOilPickup.SetValue(oils);
		gameplay.autoPickupInTown.SetValue(town);
		gameplay.numHealPotionPickup.SetValue(heal);
		gameplay.numFullHealPotionPickup.SetValue(fullHeal);
	}
};

// A single pass over the neighbouring tiles is tested per row. The tiles used are east, north-west
// by one in both coordinates, and one step in y, besides the hero's own tile and one two steps
// away, which are both left alone.
TEST_F(InventoryTest, TheAutoPickupTakesFromTheEightNeighboursWhatTheOptionsAskFor)
{
	Player &hero = arena_.Hero();
	const Point at { hero.position.tile.x, hero.position.tile.y };
	const Point east { at.x + 1, at.y };
	// The rows with 4999 and 5000 coins are written for this limit and would lose their meaning
	// with another one.
	ASSERT_EQ(GoldPileLimit, 5000);
	const AutoPickupOptions options;
	uint32_t seed = 1000;
	// Base, size and usable flag come from the potion, while the kind is set freely. That way a
	// kind needs no base item of its own in the test's tables.
	const auto misc = [&](item_misc_id id) {
		Item item = Make(HeroItem::Potion);
		item.miscId = id;
		item.seed = ++seed;
		return item;
	};
	const auto gold = [&](int value) {
		Item item;
		InitGoldItem(item, value);
		item.seed = ++seed;
		return item;
	};
	// A full inventory: 39 scrolls and one gold pile of the value.
	const auto fillWithGoldPile = [&](int value) {
		for (int i = 0; i < 39; ++i)
			ASSERT_TRUE(PlaceItemInInventory(hero, misc(item_misc_id::Scroll), false));
		ASSERT_TRUE(PlaceItemInInventory(hero, gold(value), false));
	};
	// The slots are written directly, since the belt has to be full whatever the rules for putting
	// items there say.
	const auto fillBelt = [&] {
		for (Item &slot : hero._pBelt)
			slot = misc(item_misc_id::Scroll);
	};

	struct Row {
		const char *name;
		std::function<void()> setUp;
		std::function<Item()> item;
		Point tile;
		bool taken;
	};
	// Two rows move the hero to town; the real level type is kept for all the others.
	const uint8_t levelType = CurrentLevelType;
	const Row rows[] = {
		{ "gold beside a pile of 4999", [&] { fillWithGoldPile(4999); }, [&] { return gold(1); }, east, true },
		{ "gold beside a pile of 5000", [&] { fillWithGoldPile(5000); }, [&] { return gold(1); }, east, false },
		{ "gold with its option off", [&] { options.gameplay.autoGoldPickup.SetValue(false); }, [&] { return gold(100); }, east, false },
		{ "a fifth healing potion beside four carried",
		    [&] {
		        // Four potions split over inventory and belt. If just one of the two were counted,
		        // the fifth would look like the third and be taken.
		        for (int i = 0; i < 2; ++i) {
			        ASSERT_TRUE(PlaceItemInInventory(hero, misc(item_misc_id::Heal), false));
			        hero._pBelt[i] = misc(item_misc_id::Heal);
		        }
		    },
		    [&] { return misc(item_misc_id::Heal); }, east, false },
		{ "a fourth healing potion beside three carried",
		    [&] {
		        for (int i = 0; i < 3; ++i)
			        hero._pBelt[i] = misc(item_misc_id::Heal);
		    },
		    [&] { return misc(item_misc_id::Heal); }, east, true },
		{ "a full healing potion is judged by its own count",
		    [&] {
		        // The count is kept per kind: these four have no bearing on the full healing
		        // potion, of which none is carried yet.
		        for (int i = 0; i < 4; ++i)
			        hero._pBelt[i] = misc(item_misc_id::Heal);
		    },
		    [&] { return misc(item_misc_id::FullHeal); }, east, true },
		{ "a full healing potion beyond its own count", [&] { hero._pBelt[0] = misc(item_misc_id::FullHeal); }, [&] { return misc(item_misc_id::FullHeal); },
		    east, false },
		{ "an elixir", [] {}, [&] { return misc(item_misc_id::ElixirVit); }, { at.x - 1, at.y - 1 }, true },
		{ "an elixir with its option off", [&] { options.gameplay.autoElixirPickup.SetValue(false); }, [&] { return misc(item_misc_id::ElixirStr); }, east,
		    false },
		{ "an oil", [] {}, [&] { return misc(item_misc_id::OilLast); }, { at.x, at.y + 1 }, true },
		{ "an oil with its option off", [&] { options.gameplay.autoOilPickup.SetValue(false); }, [&] { return misc(item_misc_id::OilFirst); }, east, false },
		{ "a scroll is no kind the pickup takes", [] {}, [&] { return misc(item_misc_id::Scroll); }, east, false },
		{ "a potion that fits neither inventory nor belt",
		    [&] {
		        fillWithGoldPile(100);
		        fillBelt();
		    },
		    [&] { return misc(item_misc_id::Heal); }, east, false },
		{ "a weapon", [] {}, [&] { return Make(HeroItem::Sword); }, east, false },
		{ "the hero's own tile", [] {}, [&] { return misc(item_misc_id::Heal); }, at, false },
		{ "two tiles away", [] {}, [&] { return misc(item_misc_id::Heal); }, { at.x + 2, at.y }, false },
		{ "in town with its option off",
		    [&] {
		        // The town option counts only when the level is a town, so the row sets both. The
		        // gold option stays on, which leaves the town as the reason for the refusal.
		        CurrentLevelType = DTYPE_TOWN;
		        options.gameplay.autoPickupInTown.SetValue(false);
		    },
		    [&] { return gold(100); }, east, false },
		{ "in town with its option on", [&] { CurrentLevelType = DTYPE_TOWN; }, [&] { return gold(100); }, east, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		ClearBelongings();
		// Made before setUp, which changes the options, and destroyed at the end of the pass. In
		// the other order it would wipe out the row's own settings.
		const AutoPickupOptions reset;
		CurrentLevelType = levelType;
		row.setUp();
		const int slot = PlaceItemOnGround(row.item(), row.tile);
		ASSERT_GE(slot, 0);
		AutoPickupAround(hero);
		// A free tile means the item was taken; the slot number is negative when nothing lies
		// there.
		EXPECT_EQ(FloorItemSlotAt(row.tile) < 0, row.taken);
		if (FloorItemSlotAt(row.tile) >= 0)
			RemoveFloorItem(FloorItemSlotAt(row.tile));
	}
	CurrentLevelType = levelType;

	// Only the local player picks up.
	ClearBelongings();
	// The same gold on the same tile was taken in town with its options on; here the missing local
	// player is what keeps it on the floor.
	const int slot = PlaceItemOnGround(gold(100), east);
	Player *local = LocalPlayer();
	SetLocalPlayer(nullptr);
	AutoPickupAround(hero);
	SetLocalPlayer(local);
	EXPECT_EQ(FloorItemSlotAt(east), slot);
	RemoveFloorItem(slot);
}

// The two ways in are compared: AutoPickupItem stows the gold in the belongings, and the request
// with true brings the potion into the hand. Both free the floor tile.
TEST_F(InventoryTest, PickUpsTakeFloorItemsIntoTheHandOrTheBelongings)
{
	Player &hero = arena_.Hero();
	Item gold;
	InitGoldItem(gold, 700);
	const int goldSlot = PlaceItemOnGround(gold, { 31, 30 });
	AutoPickupItem(hero, goldSlot);
	EXPECT_EQ(hero._pGold, 700);
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 0);

	const int potion = PlaceItemOnGround(Make(HeroItem::Potion), { 31, 31 });
	RequestFloorItemPickup(hero, potion, true);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Potion);
	EXPECT_EQ(FloorItemSlotAt({ 31, 31 }), -1);

	// A second request for the same item within six seconds is refused.
	const int again = PlaceItemOnGround(hero._pHeldItem, { 31, 31 });
	// The hand is cleared so that it can't be what stops the second request, which asks for the
	// belongings anyway. The copy on the floor was made from it one step earlier, so the order
	// matters.
	hero._pHeldItem.clear();
	RequestFloorItemPickup(hero, again, false);
	EXPECT_EQ(FloorItemSlotAt({ 31, 31 }), again);
}

// Every combination of alone or lockstep, hand or inventory, new pile or top-up is run once. The
// gold total follows from the pile alone: 300, or 400 with the 100 coins already there.
TEST_F(InventoryTest, ALockstepGoldPickUpAnnouncesNoPilesSinceEveryPeerTakesItOnTheSameTick)
{
	// A report of the piles would reach the other peers at another tick than the one they took the gold
	// on, and rebuild the piles there a second time.
	Player &hero = arena_.Hero();
	// Announcements are made for the local player's changes; with another hero the count of 0
	// would say nothing about lockstep.
	ASSERT_EQ(&hero, LocalPlayer());
	std::vector<NetCommand> &sent = GetMultiplayerServices().queuedCommands;
	const auto announced = [&sent] {
		return std::count_if(sent.begin(), sent.end(), [](const NetCommand &command) { return command.id == CmdInventoryChange; });
	};
	const bool wasMultiplayer = MultiplayerFlag;
	for (const bool lockstep : { false, true }) {
		for (const bool toHand : { false, true }) {
			for (const bool topUp : { false, true }) {
				SCOPED_TRACE(testing::Message() << (lockstep ? "lockstep" : "alone") << (toHand ? ", into the hand" : ", into the inventory")
				                                << (topUp ? ", onto a pile" : ", a new pile"));
				ClearBelongings();
				if (topUp) {
					Item pile;
					InitGoldItem(pile, 100);
					ASSERT_EQ(AddGoldToInventory(hero, pile.value, false), 0);
				}
				MultiplayerFlag = lockstep;
				// Checks that the flag alone is enough to switch the mode in this setting.
				// Otherwise both passes would test the same thing.
				ASSERT_EQ(IsLockstepNetGame(), lockstep);
				sent.clear();
				Item gold;
				InitGoldItem(gold, 300);
				const int slot = PlaceItemOnGround(gold, { 31, 30 });
				if (toHand)
					PickUpGroundItem(hero, slot);
				else
					AutoPickupItem(hero, slot);
				MultiplayerFlag = wasMultiplayer;
				// Coins in the hand do not count towards this total, as the put-down test further
				// down shows. So gold picked up for the hand has gone to the piles as well.
				EXPECT_EQ(hero._pGold, topUp ? 400 : 300);
				EXPECT_EQ(FloorItemSlotAt({ 31, 30 }), -1);
				EXPECT_EQ(announced(), lockstep ? 0 : 1);
			}
		}
	}
	sent.clear();
}

// The item stays in its slot in both modes. The difference is the CmdSpawnItem: one when not in
// lockstep, none in lockstep.
TEST_F(InventoryTest, AnAutomaticPickUpThatFitsNowhereLeavesTheItemOnTheFloorAndALockstepPeerAnnouncesNothing)
{
	// Every lockstep peer runs the pick-up on the same tick and leaves the item where it lies: the
	// announcement of every peer would lay it a second time on each other peer, at its arrival.
	Player &hero = arena_.Hero();
	std::vector<NetCommand> &sent = GetMultiplayerServices().queuedCommands;
	const auto announced = [&sent] { return std::count_if(sent.begin(), sent.end(), [](const NetCommand &command) { return command.id == CmdSpawnItem; }); };
	const bool wasMultiplayer = MultiplayerFlag;
	for (const bool lockstep : { false, true }) {
		SCOPED_TRACE(lockstep ? "lockstep" : "alone");
		ClearBelongings();
		// Potions may go to the belt as well, so a free belt slot would be enough to let the
		// pick-up succeed.
		for (int i = 0; i < MaxBeltItems; ++i)
			hero._pBelt[i] = Make(HeroItem::Potion);
		for (int i = 0; i < NumInvGridElem; ++i)
			ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
		const int slot = PlaceItemOnGround(Make(HeroItem::Potion), { 31, 30 });
		ASSERT_GE(slot, 0);
		const int onFloor = FloorItems.ActiveFloorItemCount;
		MultiplayerFlag = lockstep;
		ASSERT_EQ(IsLockstepNetGame(), lockstep);
		sent.clear();
		AutoPickupItem(hero, slot);
		MultiplayerFlag = wasMultiplayer;
		EXPECT_EQ(FloorItemSlotAt({ 31, 30 }), slot);
		EXPECT_EQ(FloorItems.ActiveFloorItemCount, onFloor);
		EXPECT_EQ(announced(), lockstep ? 0 : 1);
		// The tile has to be free again for the second pass, which lays its item on the same one.
		RemoveFloorItem(slot);
	}
	sent.clear();
}

// The held item can go to belt, inventory, floor or stash, and all four are filled beforehand.
// CloseStash has to succeed in one of them or refuse altogether, so that the item is never lost.
TEST_F(InventoryTest, ClosingTheStashWithAnItemThatFitsNowhereKeepsItInTheHand)
{
	Player &hero = arena_.Hero();
	for (int i = 0; i < MaxBeltItems; ++i)
		hero._pBelt[i] = Make(HeroItem::Potion);
	for (int i = 0; i < NumInvGridElem; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	// No tile around the hero takes an item.
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	// Nine tiles, the hero's own among them. What PlaceItemOnGround returns is not looked at: a
	// tile that takes no ring would not take the potion either.
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy)
			PlaceItemOnGround(Make(HeroItem::Ring), { tile.x + dx, tile.y + dy });
	}
	// Nor does the stash: every page is full.
	Stash.Reset();
	Stash.items.push_back(Make(HeroItem::Potion));
	// Filling the cells with a mark is enough, because the search for a free place looks for empty
	// cells.
	for (uint32_t page = 0; page < StashPageCount; ++page) {
		for (auto &column : Stash.Page(page))
			column.fill(1);
	}
	hero._pHeldItem = Make(HeroItem::Potion);
	OpenPanels.StashOpen = true;
	OpenPanels.InventoryOpen = true;
	// A refusal leaves everything as it was: the potion in the hand and the stash open.
	EXPECT_FALSE(CloseStash());
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Potion);
	EXPECT_TRUE(OpenPanels.StashOpen);
	CloseInventory();
	EXPECT_TRUE(OpenPanels.InventoryOpen) << "the inventory stays open with it";

	// Entry 0 is a potion of one cell, exactly the room that the held potion needs.
	RemoveInventoryItem(hero, 0, true);
	EXPECT_TRUE(CloseStash());
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	Stash.Reset();
	EXPECT_FALSE(OpenPanels.StashOpen);
}

// The table is one width per line. Rows without an error give the widths, the others the message
// with the rest of the text from where parsing stopped.
TEST(CursorTest, WidthTablesAsTheFormatGives)
{
	struct Row {
		const char *text;
		std::vector<uint16_t> widths;
		const char *error;
	};
	// Line ends of both kinds and empty lines are skipped, and a final line end adds no width.
	// 65535 is the largest value of uint16_t. In "28 56" the 28 is read and the blank after it
	// stops the parser, so the message quotes " 56"; 65536 is too large and is quoted from its
	// first digit to the end of the text.
	const Row rows[] = {
		{ "28\r\n56\n\n84", { 28, 56, 84 }, nullptr },
		{ "28\r\n", { 28 }, nullptr },
		{ "65535", { 65535 }, nullptr },
		{ "28 56", {}, "Failed to parse width value from: [ 56]" },
		{ "28\n65536\n12", {}, "Failed to parse width value from: [65536\n12]" },
		{ "-4", {}, "Failed to parse width value from: [-4]" },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.text);
		const auto widths = ParseCursorWidths(row.text);
		if (row.error == nullptr) {
			ASSERT_TRUE(widths.has_value());
			EXPECT_EQ(*widths, row.widths);
		} else {
			ASSERT_FALSE(widths.has_value());
			EXPECT_EQ(widths.error(), row.error);
		}
	}
	test::InMemoryDataFiles files;
	// Runs the loader and hands back the text of the fatal error it ends with, so each change of
	// the files can be followed by a fresh attempt.
	auto fatal = [] { return test::FatalMessageOf([] { LoadCursorGraphics(); }); };
	EXPECT_NE(fatal().find("Missing widths"), std::string::npos);
	// An empty table is treated like an absent one: no widths, the same message.
	files.Set("data\\inv\\objcurs-widths.txt", "");
	EXPECT_NE(fatal().find("Missing widths"), std::string::npos);
	files.Set("data\\inv\\objcurs-widths.txt", "28 x");
	EXPECT_NE(fatal().find("Failed to parse width value from: [ x]"), std::string::npos) << fatal();
}

// Cursor numbers run through both sheets without a gap. Distinct widths make it possible to tell
// from the size alone which frame a number leads to.
TEST(CursorTest, TheSecondSheetGoesOnWhereTheFirstEnds)
{
	// The sheets are loose files of an override folder; each frame has a width of its own: the first
	// sheet 10, 11, 12, the second 20, 21.
	char pattern[] = "/tmp/cursor_sheets_XXXXXX";
	// mkdtemp writes the folder's final name over the Xs, so the pattern must be a writable array
	// and not a string literal.
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::filesystem::path folder = pattern;
	std::filesystem::create_directories(folder / "data" / "inv");
	const std::vector<std::string> previousFolders = OverrideFolders;
	// The folder is searched by appending a file's path to it, hence the closing slash.
	OverrideFolders = { folder.string() + "/" };
	test::InMemoryDataFiles files;
	// Builds a sheet and its width table from the same list, which keeps the number of frames and
	// of table lines equal. The sheet is written to the folder, the table to the files in memory.
	const auto sheet = [&](const char *name, std::initializer_list<unsigned> widths) {
		std::vector<std::vector<uint8_t>> frames;
		std::string table;
		for (const unsigned width : widths) {
			table += std::to_string(width) + "\n";
			frames.push_back(test::gamedata::EncodeCelFrame(test::gamedata::Picture::Filled(width, 2, 1), false));
		}
		// The stream is a temporary object and closes at the end of this statement, so the sheet
		// is complete on disk before LoadCursorGraphics reads it.
		std::ofstream(folder / "data" / "inv" / (std::string(name) + ".cel"), std::ios::binary) << test::gamedata::FrameList(frames);
		files.Set(std::string("data\\inv\\") + name + "-widths.txt", table);
	};
	sheet("objcurs", { 10, 11, 12 });
	sheet("objcurs2", { 20, 21 });
	LoadCursorGraphics();
	// Number 0 has no sprite and the frames count from 1: the first sheet holds 1 to 3, so 4 is
	// the first frame of the second sheet with width 20. Number 6 is one past its last frame and
	// gives 0.
	const struct {
		int32_t cursor;
		int width; ///< 0: no sprite
	} rows[] = { { 0, 0 }, { 1, 10 }, { 3, 12 }, { 4, 20 }, { 5, 21 }, { 6, 0 } };
	for (const auto &row : rows)
		EXPECT_EQ(GetCursorSpriteSize(row.cursor).width, row.width) << row.cursor;
	// The graphics are released before the folders are put back and the temporary one is deleted.
	FreeCursorGraphics();
	OverrideFolders = previousFolders;
	std::filesystem::remove_all(folder);
}

/// The host's tile and target under the test's control.
struct HostPointer {
	// The members are static because the hooks that read them are lambdas without captures. The
	// test writes them and then calls UpdateCursorTarget, which reads them through the hooks.
	static inline Point tile;
	static inline int monster = -1;
	static inline bool held = false;
	static inline int action = 0;
};

// The rule under test: while the button is held, the last mouse action decides whether the target
// stays or follows the pointer. Each case first hovers with the button up and then holds it.
TEST_F(InventoryTest, AHeldActionKeepsItsTargetByTheLastMouseAction)
{
	Monster &monster = *arena_.AddMonster({ 33, 30 });
	const int index = static_cast<int>(MonsterIndexOf(monster));
	// The tile is marked as visible and lit, so that a monster standing on it can be a target.
	DungeonFlagMap[33][30] |= TileVisible | TileLit;
	CursorHostHooks host;
	host.hostMode = [] { return true; };
	host.hostTile = [](Point &tile) {
		tile = HostPointer::tile;
		return true;
	};
	// Follows the hook's agreement: write the target and return true, or return false and leave it
	// alone when nothing is under the pointer.
	host.selectTarget = [] {
		if (HostPointer::monster < 0)
			return false;
		GetItemServices().targets.monster = HostPointer::monster;
		return true;
	};
	// Both setters return the hooks that were in place, which the end of the test needs to put
	// them back.
	const CursorHostHooks previousHost = SetCursorHostHooks(host);
	const CursorInputHooks previousInput = SetCursorInputHooks({ [] { return HostPointer::held; }, [] { return HostPointer::action; } });
	CursorTargets &targets = GetItemServices().targets;

	struct Row {
		const char *name;
		int action;
		int keptMonster; ///< after the pointer leaves the monster with the button held
	};
	// The number is the last mouse action. Attack and spell each have one for a monster, 6 and 3,
	// and one for a tile, 5 and 2; only the former tie the target to the monster.
	const Row rows[] = {
		{ "an attack on a monster keeps it", 6, index },
		{ "a spell at a monster keeps it", 3, index },
		{ "an attack at a tile follows the pointer", 5, -1 },
		{ "a spell at a tile follows the pointer", 2, -1 },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// The row before ended with the button held. It has to be up for the hover to take the
		// monster freely again.
		HostPointer::held = false;
		HostPointer::tile = { 33, 30 };
		HostPointer::monster = index;
		UpdateCursorTarget();
		// Without this start a result of -1 would prove nothing for the two rows that lose the
		// target.
		ASSERT_EQ(targets.monster, index);
		HostPointer::held = true;
		HostPointer::action = row.action;
		// The pointer now rests on an empty tile with no monster under it, so a target that is
		// still there has been kept and not chosen again.
		HostPointer::tile = { 25, 25 };
		HostPointer::monster = -1;
		UpdateCursorTarget();
		EXPECT_EQ(targets.monster, row.keptMonster);
	}
	// A walk started on the floor: a monster stepping under the pointer is not hovered while it lasts.
	HostPointer::held = false;
	HostPointer::monster = -1;
	// Updating with the button up and nothing under the pointer clears the target left by the last
	// row; the walk has to start without one.
	UpdateCursorTarget();
	HostPointer::held = true;
	HostPointer::action = 1;
	HostPointer::monster = index;
	HostPointer::tile = { 33, 30 };
	UpdateCursorTarget();
	EXPECT_EQ(targets.monster, -1);
	// The tile goes to (33, 30) with the pointer although the monster standing there is ignored.
	EXPECT_EQ(Point(targets.tileX, targets.tileY), Point(33, 30)) << "only the tile follows";
	// The kept monster goes when it dies.
	HostPointer::held = false;
	// The pointer is still on the monster, so this update takes it as the target before the attack
	// begins.
	UpdateCursorTarget();
	HostPointer::held = true;
	HostPointer::action = 6;
	// A remaining life of 10 already counts as dead. The pointer has not moved and the action
	// would keep the target, so the drop is due to the life alone.
	monster.life = 10;
	UpdateCursorTarget();
	EXPECT_EQ(targets.monster, -1);

	// The hooks apply to the whole program; later tests would otherwise read the pointer of this
	// one.
	SetCursorHostHooks(previousHost);
	SetCursorInputHooks(previousInput);
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

// FindPasteSlot answers with a slot number: body slots from 0 to 6, then 7 plus the cell for the
// grid, and -1 off every slot. The points are relative to the panel, and a grid cell measures 29
// pixels.
TEST(InventoryPanelTest, AHeldItemTargetsTheAreaThatBestCoversThePointer)
{
	// Grid cell 15 (row 1, column 5) starts at panel point (17 + 5 * 29, 222 + 29).
	const Point cell15 { 17 + 5 * 29, 222 + 29 };
	struct Row {
		const char *what;
		Point offset;
		ItemCellSize size;
		int slot;
	};
	// Half a cell is 14.5 pixels. At 14 the pointer is nearer to the upper left neighbours, so a 2
	// x 2 area starts one row up and one column left, at cell 4; at 15 it starts at cell 15
	// itself. A 1 x 3 area has its middle under the pointer: from row 1 it starts in row 0, at
	// cell 5.
	const Row rows[] = {
		{ "a 2 x 2 item near the cell's top-left leans up and left", { 14, 14 }, { 2, 2 }, 7 + 4 },
		{ "at 15 pixels from both edges it takes the cell itself", { 15, 15 }, { 2, 2 }, 7 + 15 },
		{ "a 1 x 1 item takes the cell", { 1, 1 }, { 1, 1 }, 7 + 15 },
		{ "a 1 x 3 item is centred on its middle row and kept in the grid", { 5, 5 }, { 1, 3 }, 7 + 5 },
	};
	for (const Row &row : rows)
		EXPECT_EQ(FindPasteSlot({ cell15.x + row.offset.x, cell15.y + row.offset.y }, row.size), row.slot) << row.what;
	// Over the body the item's size does not lead to a cell; the slot under the pointer is the
	// answer.
	EXPECT_EQ(FindPasteSlot({ 133, 3 }, { 2, 2 }), 0) << "the head";
	EXPECT_EQ(FindPasteSlot({ 0, 0 }, { 1, 1 }), -1);
}

// Three outcomes of a put-down: a free area takes the item, an area touching one entry swaps with
// it, and two entries or a cell outside the grid refuse it. Gold on gold adds up instead of
// swapping.
TEST_F(InventoryTest, PuttingDownSwapsWithOneItemAndStacksGold)
{
	Player &hero = arena_.Hero();
	hero._pHeldItem = Make(HeroItem::Potion);
	ASSERT_TRUE(PlaceHeldAt(hero, 0, { 1, 1 }));
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	hero._pHeldItem = Make(HeroItem::Sword);
	// The area is passed in by the caller, who has to take it from the held item before the call;
	// PlaceHeldAt does not depend on the pointer here.
	const ItemCellSize sword = GetInventorySize(hero._pHeldItem);
	EXPECT_TRUE(PlaceHeldAt(hero, 0, sword)) << "the sword's area covers only the potion";
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Potion) << "the potion is in the hand";
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Sword);
	EXPECT_EQ(hero._pNumInv, 1);
	// The sword starts at the same cell the potion had, and the list still has one entry.
	EXPECT_EQ(TopLeftCell(0), 0);

	// Two entries under the area refuse the put-down and change nothing.
	ASSERT_TRUE(PlaceHeldAt(hero, 1, { 1, 1 }));
	// The potion at cell 1 and the sword at cell 0 both lie in a 2 x 3 area from cell 0. The hand
	// could take only one of them.
	hero._pHeldItem = Make(HeroItem::Sword);
	EXPECT_FALSE(PlaceHeldAt(hero, 0, { 2, 3 }));
	EXPECT_EQ(hero._pNumInv, 2);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Sword);
	// Cell 9 is the last column, so an area two wide would need column 10.
	EXPECT_FALSE(PlaceHeldAt(hero, 9, { 2, 1 })) << "an area past the grid's edge";

	ClearBelongings();
	Item pile;
	InitGoldItem(pile, 4000);
	ASSERT_TRUE(PlaceItemInInventory(hero, pile, false));
	// The total is set to match the pile by hand, as the checks below compare it after each
	// put-down.
	hero._pGold = 4000;
	InitGoldItem(hero._pHeldItem, 1500);
	// Of 1500 coins 1000 fit: the pile reaches 5000 and 500 stay in the hand. The total rises to
	// 5000, so coins in the hand are not part of it.
	EXPECT_TRUE(PlaceHeldAt(hero, TopLeftCell(0), { 1, 1 }));
	EXPECT_EQ(hero._pInventory[0].value, GoldPileLimit);
	EXPECT_EQ(hero._pHeldItem.value, 500) << "the hand keeps what the pile cannot take";
	EXPECT_EQ(hero._pGold, 5000);
	// The remaining 500 open a second pile on the free cell 0, and now they are counted: 5500.
	EXPECT_TRUE(PlaceHeldAt(hero, 0, { 1, 1 }));
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	EXPECT_EQ(hero._pNumInv, 2);
	EXPECT_EQ(hero._pGold, 5500);
}

// UpdateInventoryHover returns the location under the mouse, stores the same number as a target
// and writes text and colour. For inventory items the location is 7 plus the entry, not the cell.
TEST_F(InventoryTest, TheHoverNamesTheItemUnderThePointer)
{
	Player &hero = arena_.Hero();
	WearInHands(HeroItem::Bow, -1);
	Item pile;
	InitGoldItem(pile, 1500);
	ASSERT_TRUE(PlaceItemInInventory(hero, pile, false));
	Item ring = Make(HeroItem::Ring);
	ring.magical = item_quality::Magic;
	// An item that is not identified has to be shown by its plain name, yet already in the colour
	// of its quality.
	ring.identified = false;
	ASSERT_TRUE(PlaceItemInInventory(hero, ring, false));
	hero._pBelt[2] = Make(HeroItem::Potion);
	OpenPanels.InventoryOpen = true;
	const Point panel = SidePanelOrigin(SidePanel::Inventory);
	// Slot rectangles are relative to the panel while the mouse is in screen coordinates, so the
	// origin is added. Three pixels inward keep the point clear of the border.
	const auto inPanelSlot = [&](int slot) {
		const Rectangle rect = InventorySlotRect(slot);
		return Point { panel.x + rect.x + 3, panel.y + rect.y + 3 };
	};
	const auto cellOf = [&](int entry) { return NumBodySlots + TopLeftCell(entry); };
	const Rectangle &main = MainPanelRect();
	struct Row {
		const char *what;
		Point mouse;
		int location;
		std::string text;
		UiFlags colour;
	};
	// The bow is worn in the left hand, location 4, and the empty right hand leads there too. The
	// belt starts at 47, which is 7 body slots plus 40 cells, so its slot 2 is 49. An empty cell
	// resets the colour to white but writes no text; off every slot not even the colour changes.
	const Row rows[] = {
		{ "the right hand shows the two-handed bow", inPanelSlot(static_cast<int>(BodySlot::RightHand)), 4, std::string(hero._pEquipment[4].getName()), UiFlags::ColorWhite },
		{ "a gold pile tells its coins", inPanelSlot(cellOf(0)), 7, "1,500 gold pieces", UiFlags::ColorWhite },
		{ "a magic item in blue", inPanelSlot(cellOf(1)), 8, std::string(PlainItemName(ring).str()), UiFlags::ColorBlue },
		{ "a belt slot", { main.x + 205 + 2 * 29 + 4, main.y + 8 }, 47 + 2, std::string(hero._pBelt[2].getName()), UiFlags::ColorWhite },
		{ "an empty cell", inPanelSlot(NumBodySlots + 39), -1, "unchanged", UiFlags::ColorWhite },
		{ "off every slot", { panel.x + 1, panel.y + 1 }, -1, "unchanged", UiFlags::ColorRed },
	};
	for (const Row &row : rows) {
		// The expected names come from the item code itself. If one were empty, the comparison
		// below could pass without any text shown.
		ASSERT_FALSE(row.text.empty()) << row.what;
		// A marked text and a colour none of the items use make it visible whether the hover wrote
		// anything.
		HoverInfoText = { "unchanged", UiFlags::ColorRed, {} };
		MousePosition = row.mouse;
		EXPECT_EQ(UpdateInventoryHover(), row.location) << row.what;
		EXPECT_EQ(GetItemServices().targets.inventorySlot, row.location) << row.what;
		EXPECT_EQ(HoverInfoText.text, row.text) << row.what;
		EXPECT_EQ(HoverInfoText.colour, row.colour) << row.what;
	}
	HoverInfoText = {};
	GetItemServices().targets.inventorySlot = -1;
}

// The cost line appears only with the repair cursor and the visual store open together. Each of
// the last two rows drops one of the two conditions.
TEST_F(InventoryTest, WithTheVisualStoresRepairCursorTheHoverTellsTheRepairCost)
{
	// Stands in for the fixture's services and answers the store questions. The cost is simply the
	// missing durability, 40 - 28 = 12 for the sword, so the expected line can be read off the
	// item.
	struct RepairingStore : test::SizedItemServices {
		bool IsVisualStoreOpen() override { return open; }
		int32_t VisualStoreRepairCost(const Item &item) override { return item.maxDur - item.durability; }
		bool open = true;
	};
	RepairingStore store;
	// The sizes are taken over so that items are laid out as with the fixture's services.
	store.sizes = items_.sizes;
	// The store is a local object: the former services must be back before it goes out of scope.
	ItemServices *const previous = SetItemServices(&store);
	Player &hero = arena_.Hero();
	Item worn = Make(HeroItem::Sword);
	worn.maxDur = 40;
	worn.durability = 28;
	ASSERT_TRUE(PlaceItemInInventory(hero, worn, false));
	Item whole = Make(HeroItem::Ring);
	ASSERT_TRUE(PlaceItemInInventory(hero, whole, false));
	OpenPanels.InventoryOpen = true;
	const Point panel = SidePanelOrigin(SidePanel::Inventory);
	const auto over = [&](int entry) {
		const Rectangle rect = InventorySlotRect(NumBodySlots + TopLeftCell(entry));
		return Point { panel.x + rect.x + 3, panel.y + rect.y + 3 };
	};
	const auto endsWith = [](const std::string &text, std::string_view tail) {
		return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
	};
	struct Row {
		const char *what;
		int entry;
		int cursor;
		bool open;
		std::string_view lastLine;
	};
	const Row rows[] = {
		{ "a worn sword costs its repair", 0, CursorRepair, true, "\n12 Gold" },
		{ "a whole ring is fully repaired", 1, CursorRepair, true, "\nFully Repaired" },
		{ "the hand cursor tells no cost", 0, CursorHand, true, "" },
		{ "no cost without the visual store", 0, CursorRepair, false, "" },
	};
	for (const Row &row : rows) {
		store.open = row.open;
		store.ChangeCursor(row.cursor);
		HoverInfoText = {};
		MousePosition = over(row.entry);
		EXPECT_EQ(UpdateInventoryHover(), InvLocInventoryFirst + row.entry) << row.what;
		// The line may stand in the panel's text or in the floating one, so both are searched for
		// it.
		const std::string shown = HoverInfoText.text + HoverInfoText.floating;
		// An empty last line stands for no cost at all, and the check is that the word Gold
		// appears nowhere.
		if (row.lastLine.empty())
			EXPECT_EQ(shown.find("Gold"), std::string::npos) << row.what << ": " << shown;
		else
			EXPECT_TRUE(endsWith(HoverInfoText.text, row.lastLine) || endsWith(HoverInfoText.floating, row.lastLine)) << row.what << ": " << shown;
	}
	HoverInfoText = {};
	store.targets.inventorySlot = -1;
	SetItemServices(previous);
}

// The caller names an entry and the seed it expects there. Both must match, so that a request sent
// before the inventory changed can't equip whatever lies at that number now.
TEST_F(InventoryTest, TheAuthoritysEquipBySeedChecksTheEntryFirst)
{
	Player &hero = arena_.Hero();
	hero._pClass = 0;
	hero._pMode = 0;
	items_.sizes[HeroItem::Sword] = { 1, 3 };
	items_.sizes[HeroItem::Greatsword] = { 2, 3 };
	// Rebuilds the same three entries for every row: potion 0, greatsword 1, sword 2. Each seed is
	// 100 plus the base, so it differs from entry to entry.
	const auto arrange = [&] {
		WearInHands(-1, -1);
		for (const int16_t base : { HeroItem::Potion, HeroItem::Greatsword, HeroItem::Sword }) {
			Item item = Make(base);
			item.seed = 100 + static_cast<uint32_t>(base);
			ASSERT_TRUE(PlaceItemInInventory(hero, item, false));
		}
	};
	struct Row {
		const char *what;
		int entry;
		uint32_t seed;
		bool held;
		bool equipped;
	};
	// Entries run from 0 to 2, so 3 is the first past the list. In the third row entry and seed
	// are right, and the filled hand alone causes the refusal.
	const Row rows[] = {
		{ "the sword of that seed", 2, 100 + HeroItem::Sword, false, true },
		{ "another seed", 2, 4711, false, false },
		{ "an item in the hand", 2, 100 + HeroItem::Sword, true, false },
		{ "an entry past the list", 3, 0, false, false },
		{ "a potion is no body item", 0, 100 + HeroItem::Potion, false, false },
		{ "a sword too heavy to use", 1, 100 + HeroItem::Greatsword, false, false },
	};
	for (const Row &row : rows) {
		arrange();
		if (row.held)
			hero._pHeldItem = Make(HeroItem::Ring);
		EXPECT_EQ(EquipInventoryItemBySeed(hero, row.entry, row.seed), row.equipped) << row.what;
		const Item &left = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
		// The list shrinks to 2 when the sword moves to the hand slot and stays at 3 after a
		// refusal.
		EXPECT_EQ(!left.isEmpty() && left.IDidx == HeroItem::Sword, row.equipped) << row.what;
		EXPECT_EQ(hero._pNumInv, row.equipped ? 2 : 3) << row.what;
		hero._pHeldItem.clear();
	}
	// Make had set the flag to true, so the refusal came from a new check of the requirements.
	// This relies on the greatsword's row being the last, since arrange builds the entry anew each
	// time.
	EXPECT_FALSE(hero._pInventory[1].statFlag) << "the refused greatsword's flag was refreshed";
}

// The same click is made twice, with and without an inspected player. Only the second may take the
// potion, which shows that the point itself was right.
TEST_F(InventoryTest, AClickInAnotherPlayersInventoryOnlyLooks)
{
	Player &hero = arena_.Hero();
	hero._pMode = 0;
	Item potion = Make(HeroItem::Potion);
	ASSERT_TRUE(PlaceItemInInventory(hero, potion, false));
	OpenPanels.InventoryOpen = true;
	const Rectangle cell = InventorySlotRect(NumBodySlots + TopLeftCell(0));
	const Point panel = SidePanelOrigin(SidePanel::Inventory);
	MousePosition = { panel.x + cell.x + 3, panel.y + cell.y + 3 };
	auto other = std::make_unique<Player>();
	SetInspectedPlayer(other.get());
	HandleInventoryClick(false, false);
	// The pointer is cleared while the other player still exists, and the own inventory is shown
	// again.
	SetInspectedPlayer(nullptr);
	EXPECT_TRUE(hero._pHeldItem.isEmpty()) << "nothing taken while another player's inventory is shown";
	EXPECT_EQ(hero._pNumInv, 1);
	HandleInventoryClick(false, false);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Potion) << "the own inventory answers";
	hero._pHeldItem.clear();
}

// An announcement carries the cell in x and the item's seed in the first parameter, so seeds of
// 11, 12 and 13 tell which item was reported.
TEST_F(InventoryTest, EveryPutDownOnTheGridIsAnnouncedForTheLocalPlayer)
{
	Player &hero = arena_.Hero();
	ASSERT_EQ(&hero, LocalPlayer());
	std::vector<NetCommand> &sent = GetMultiplayerServices().queuedCommands;
	// Looks at the newest command alone and gives a pair of -1 when it is of another kind or the
	// queue is empty, a value no cell can have.
	const auto lastAnnounced = [&sent]() -> std::pair<int32_t, int32_t> {
		if (sent.empty() || sent.back().id != CmdInventoryChange)
			return { -1, -1 };
		return { sent.back().x, sent.back().params[0] };
	};
	sent.clear();
	hero._pHeldItem = Make(HeroItem::Potion);
	hero._pHeldItem.seed = 11;
	ASSERT_TRUE(PlaceHeldAt(hero, 3, { 1, 1 }));
	EXPECT_EQ(lastAnnounced(), std::pair(3, 11)) << "a new entry";
	// Filling the hand again and using the same cell makes this a swap: potion 12 goes down and
	// potion 11 comes up.
	hero._pHeldItem = Make(HeroItem::Potion);
	hero._pHeldItem.seed = 12;
	ASSERT_TRUE(PlaceHeldAt(hero, 3, { 1, 1 }));
	EXPECT_EQ(lastAnnounced(), std::pair(3, 12)) << "a swap's new entry";

	Item pile;
	InitGoldItem(pile, 100);
	pile.seed = 13;
	hero._pHeldItem.clear();
	// The potion from the swap was still in the hand and had to be cleared first.
	hero._pHeldItem = pile;
	ASSERT_TRUE(PlaceHeldAt(hero, 20, { 1, 1 }));
	EXPECT_EQ(lastAnnounced(), std::pair(20, 13)) << "a new pile";
	InitGoldItem(hero._pHeldItem, 50);
	ASSERT_TRUE(PlaceHeldAt(hero, 20, { 1, 1 }));
	EXPECT_EQ(lastAnnounced(), std::pair(20, 13)) << "coins added to a pile announce the pile";

	sent.clear();
	// A second player who is not the local one makes the same kind of put-down, and the emptied
	// queue has to stay empty.
	auto other = std::make_unique<Player>();
	other->_pHeldItem = Make(HeroItem::Potion);
	ASSERT_TRUE(PlaceHeldAt(*other, 0, { 1, 1 }));
	EXPECT_TRUE(sent.empty()) << "only the local player's changes are announced";
}

// The senders read the item from the slot they are given, so an empty or invalid slot has nothing
// to tell and queues no command.
TEST_F(InventoryTest, TheItemSendersTellTheLocalPlayersSlots)
{
	Player &hero = arena_.Hero();
	ASSERT_EQ(&hero, LocalPlayer());
	std::vector<NetCommand> &sent = GetMultiplayerServices().queuedCommands;
	Item bow = Make(HeroItem::Bow);
	bow.seed = 21;
	ASSERT_TRUE(PlaceItemInInventory(hero, bow, false));
	// The cell is looked up instead of written down, so the cases hold wherever the search order
	// puts the bow.
	const int anchor = TopLeftCell(0);
	Item potion = Make(HeroItem::Potion);
	potion.seed = 22;
	hero._pBelt[2] = potion;

	struct Case {
		const char *what;
		std::function<void()> send;
		int expectedId; ///< -1: nothing is sent
		int32_t expectedX;
		int32_t expectedParam;
	};
	// The bow covers two columns and three rows, so anchor + 21 is its lowest right cell: two rows
	// of ten and one column on. The command names the cell asked for and the seed of the entry
	// covering it. Cells end at 39 and belt slots at 7.
	const std::vector<Case> cases {
		{ "the bow's anchor cell", [&] { SendInventoryItemChange(false, anchor); }, CmdInventoryChange, anchor, 21 },
		{ "a lower cell of the 2 x 3 bow", [&] { SendInventoryItemChange(true, anchor + 21); }, CmdInventoryChange, anchor + 21, 21 },
		{ "an empty cell", [&] { SendInventoryItemChange(false, 39); }, -1, 0, 0 },
		{ "a cell outside the grid", [&] { SendInventoryItemChange(false, 40); }, -1, 0, 0 },
		{ "a negative cell", [&] { SendInventoryItemChange(false, -1); }, -1, 0, 0 },
		{ "belt slot 2", [&] { SendBeltItemChange(false, 2); }, CmdBeltChange, 2, 22 },
		{ "belt slot 8", [&] { SendBeltItemChange(false, 8); }, -1, 0, 0 },
		{ "a worn-out removal", [&] { SendEquipmentRemoval(true, static_cast<int32_t>(BodySlot::Head) | WornOutEquipmentMark); }, CmdRemoveEquipment, 0,
		    static_cast<int32_t>(BodySlot::Head) | WornOutEquipmentMark },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		sent.clear();
		c.send();
		if (c.expectedId < 0) {
			EXPECT_TRUE(sent.empty());
			continue;
		}
		// Must hold before front() is read, as that is undefined on an empty queue.
		ASSERT_EQ(sent.size(), 1U);
		EXPECT_EQ(sent.front().id, c.expectedId);
		EXPECT_EQ(sent.front().x, c.expectedX);
		EXPECT_EQ(sent.front().params[0], c.expectedParam);
	}

	// Placing an item for another player tells nothing: the commands speak for the sender's own hero.
	sent.clear();
	auto other = std::make_unique<Player>();
	EXPECT_TRUE(PlaceItemInInventory(*other, bow, true));
	EXPECT_TRUE(TryPlaceItemInBelt(*other, potion, true, true));
	EXPECT_TRUE(sent.empty());
	sent.clear();
}

// Items of the same base are told apart by their seeds. Each case dresses the hero anew, puts one
// item in the hand and pastes it at a point of the panel; what was worn ends up in the hand, in
// the inventory or where it was.
TEST_F(InventoryTest, PuttingDownOnTheBodySwapsByTheHandRules)
{
	Player &hero = arena_.Hero();
	items_.sizes[HeroItem::Sword] = { 1, 3 };
	items_.sizes[HeroItem::Shield] = { 2, 2 };
	items_.sizes[HeroItem::Bow] = { 2, 3 };
	items_.sizes[HeroItem::Cap] = { 2, 2 };
	// Points inside the three body slots, relative to the panel.
	const Point leftHand { 20, 80 };
	const Point rightHand { 250, 80 };
	const Point head { 140, 10 };
	// The references stay valid through all cases, because WearInHands changes the slots in place.
	Item &left = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	Item &right = hero._pEquipment[static_cast<int>(BodySlot::RightHand)];
	auto wear = [&](int16_t leftBase, int16_t rightBase) { WearInHands(leftBase, rightBase); };
	hero._pClass = 0;
	hero._pMode = 0;

	// A two-handed weapon over a sword and a shield: the shield goes into the inventory, the sword to the hand.
	wear(HeroItem::Sword, HeroItem::Shield);
	// Two items have to make way but the hand can take just one, so the shield needs room in the
	// inventory. The bow is stored in the left hand although the right one was clicked.
	hero._pHeldItem = Make(HeroItem::Bow);
	PasteHeldItem(hero, rightHand);
	EXPECT_EQ(left.IDidx, HeroItem::Bow);
	EXPECT_TRUE(right.isEmpty());
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Sword);
	ASSERT_EQ(hero._pNumInv, 1);
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Shield);

	// A sword onto the right hand beside a sword, for a class that wields one weapon: it replaces the left's.
	wear(HeroItem::Sword, -1);
	// A mark for the worn sword, as both swords have the same base.
	left.seed = 7;
	hero._pHeldItem = Make(HeroItem::Sword);
	PasteHeldItem(hero, rightHand);
	EXPECT_NE(left.seed, 7);
	EXPECT_TRUE(right.isEmpty());
	EXPECT_EQ(hero._pHeldItem.seed, 7) << "the worn sword is in the hand";
	// A class that wields two weapons puts it beside the other.
	wear(HeroItem::Sword, -1);
	// Class 4 is the one that wields two weapons here, class 0 wields one; it is set back after
	// this case.
	hero._pClass = 4;
	hero._pHeldItem = Make(HeroItem::Club);
	PasteHeldItem(hero, rightHand);
	EXPECT_EQ(right.IDidx, HeroItem::Club);
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	hero._pClass = 0;

	// A one-handed item beside a two-handed one takes the two-handed one off.
	wear(HeroItem::Bow, -1);
	// A shield and a sword pasted at the same point end up differently: the shield stays in the
	// right hand, while the sword goes to the left one.
	hero._pHeldItem = Make(HeroItem::Shield);
	PasteHeldItem(hero, rightHand);
	EXPECT_EQ(right.IDidx, HeroItem::Shield);
	EXPECT_TRUE(left.isEmpty());
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Bow);
	// A weapon of the same class takes the two-handed one's hand for a class that wields one weapon.
	wear(HeroItem::Bow, -1);
	hero._pHeldItem = Make(HeroItem::Sword);
	PasteHeldItem(hero, rightHand);
	EXPECT_EQ(left.IDidx, HeroItem::Sword);
	EXPECT_TRUE(right.isEmpty());
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Bow);

	// Both hands full, no room in the inventory for either: nothing moves.
	wear(HeroItem::Sword, HeroItem::Shield);
	// Every cell is marked as covered without any entry behind it, the quickest way to an
	// inventory with no room.
	std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { -1 });
	hero._pHeldItem = Make(HeroItem::Bow);
	// The bow needs both hands, one of the two worn items would have to go to the inventory, and
	// that fails before anything has moved.
	PasteHeldItem(hero, leftHand);
	EXPECT_EQ(left.IDidx, HeroItem::Sword);
	EXPECT_EQ(right.IDidx, HeroItem::Shield);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Bow);

	// A helm swaps with the worn one; a ring on the head, an unusable item or a busy hero change nothing.
	wear(-1, -1);
	hero._pEquipment[static_cast<int>(BodySlot::Head)] = Make(HeroItem::Cap);
	hero._pEquipment[static_cast<int>(BodySlot::Head)].seed = 3;
	hero._pHeldItem = Make(HeroItem::Cap);
	PasteHeldItem(hero, head);
	EXPECT_EQ(hero._pHeldItem.seed, 3);
	EXPECT_NE(hero._pEquipment[static_cast<int>(BodySlot::Head)].seed, 3);
	hero._pHeldItem = Make(HeroItem::Ring);
	PasteHeldItem(hero, head);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Ring) << "a ring is not worn on the head";
	// Make marks the greatsword as usable, so the refusal shows that the requirements are checked
	// again at the put-down.
	hero._pHeldItem = Make(HeroItem::Greatsword);
	PasteHeldItem(hero, leftHand);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Greatsword) << "its strength is not met";
	EXPECT_TRUE(left.isEmpty());
	hero._pHeldItem = Make(HeroItem::Sword);
	// The first mode after the walking ones, in which the hero is busy.
	hero._pMode = PlayerModeWalkLast + 1;
	PasteHeldItem(hero, leftHand);
	EXPECT_TRUE(left.isEmpty()) << "not while attacking";
	hero._pMode = 0;
}

// The third argument is the pointer in the belt's own coordinates. The first one is kept far off
// the panel, so the belt alone can answer.
TEST_F(InventoryTest, TheBeltTakesOnlyBeltItemsAndSwapsWithTheHand)
{
	Player &hero = arena_.Hero();
	hero._pClass = 0;
	items_.sizes[HeroItem::Sword] = { 1, 3 };
	const Point beltSlot2 { 205 + 2 * 29 + 3, 8 };
	const Point nowhere { -1000, -1000 };
	// Slots are 29 pixels wide from x 205: slot 2 starts at 263, and 437 is the first pixel past
	// slot 7.
	EXPECT_EQ(FindPasteSlot(nowhere, { 1, 1 }, beltSlot2), 47 + 2);
	EXPECT_EQ(FindPasteSlot(nowhere, { 1, 1 }, { 205 + 8 * 29, 8 }), -1) << "past the eighth slot";

	hero._pHeldItem = Make(HeroItem::Sword);
	PasteHeldItem(hero, nowhere, beltSlot2);
	EXPECT_TRUE(hero._pBelt[2].isEmpty()) << "a sword is no belt item";
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Sword);

	hero._pHeldItem = Make(HeroItem::Potion);
	hero._pHeldItem.seed = 1;
	PasteHeldItem(hero, nowhere, beltSlot2);
	EXPECT_EQ(hero._pBelt[2].seed, 1u);
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	hero._pHeldItem = Make(HeroItem::Potion);
	// The new seed tells the two potions apart, which shows that the put-down swapped them and did
	// not drop either.
	hero._pHeldItem.seed = 2;
	PasteHeldItem(hero, nowhere, beltSlot2);
	EXPECT_EQ(hero._pBelt[2].seed, 2u);
	EXPECT_EQ(hero._pHeldItem.seed, 1u) << "the slot's potion is in the hand";
}

// With shift a click sends the item straight to its place and the hand stays empty; without it the
// item comes into the hand. Seed 9 marks the item from the grid and 5 the one worn before.
TEST_F(InventoryTest, ShiftClicksMoveItemsBetweenTheGridTheBodyAndTheBelt)
{
	Player &hero = arena_.Hero();
	items_.sizes[HeroItem::Sword] = { 1, 3 };
	items_.sizes[HeroItem::Shield] = { 2, 2 };
	hero._pMode = 0;
	Item &left = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	Item &right = hero._pEquipment[static_cast<int>(BodySlot::RightHand)];
	const Point none { -1000, -1000 };
	// The slot is looked up at each call, since the item's cell changes from case to case.
	auto cellPoint = [&](int entry) {
		const Rectangle rect = InventorySlotRect(7 + TopLeftCell(entry));
		return Point { rect.x + 1, rect.y + 1 };
	};
	auto reset = [&](int16_t leftBase, int16_t rightBase, int16_t gridBase) {
		WearInHands(leftBase, rightBase);
		Item item = Make(gridBase);
		item.seed = 9;
		ASSERT_TRUE(PlaceItemInInventory(hero, item, false));
	};

	// Both classes go through the same two cases, as the one with two weapons could also put the
	// sword into its free right hand and must not.
	for (const uint8_t heroClass : { uint8_t { 0 }, uint8_t { 4 } }) {
		hero._pClass = heroClass;
		// A shield replaces the worn shield beside a sword; the worn one goes into the inventory.
		reset(HeroItem::Sword, HeroItem::Shield, HeroItem::Shield);
		right.seed = 5;
		// The worn shield goes into the inventory as the new one leaves it, so the count stays at
		// 1.
		PickUpFromSlot(hero, cellPoint(0), none, true, false);
		EXPECT_EQ(right.seed, 9u);
		EXPECT_EQ(left.IDidx, HeroItem::Sword);
		ASSERT_EQ(hero._pNumInv, 1);
		EXPECT_EQ(hero._pInventory[0].seed, 5u);
		EXPECT_TRUE(hero._pHeldItem.isEmpty());
		// A sword swaps with the left hand's sword, whatever the class.
		reset(HeroItem::Sword, -1, HeroItem::Sword);
		left.seed = 5;
		PickUpFromSlot(hero, cellPoint(0), none, true, false);
		// The cast makes the class print as a number; a uint8_t would be printed as a character.
		EXPECT_EQ(left.seed, 9u) << "class " << int(heroClass);
		EXPECT_TRUE(right.isEmpty());
		ASSERT_EQ(hero._pNumInv, 1);
		EXPECT_EQ(hero._pInventory[0].seed, 5u);
	}
	hero._pClass = 0;

	// A potion goes to the belt, and from the belt back into the inventory; a worn item into the inventory.
	reset(-1, -1, HeroItem::Potion);
	PickUpFromSlot(hero, cellPoint(0), none, true, false);
	EXPECT_EQ(hero._pNumInv, 0);
	EXPECT_EQ(hero._pBelt[0].seed, 9u);
	// x 206 lies one pixel inside the belt's first slot, where the potion went.
	PickUpFromSlot(hero, none, { 206, 6 }, true, false);
	EXPECT_TRUE(hero._pBelt[0].isEmpty());
	EXPECT_EQ(hero._pNumInv, 1);
	left = Make(HeroItem::Sword);
	PickUpFromSlot(hero, { 20, 80 }, none, true, false);
	EXPECT_TRUE(left.isEmpty());
	EXPECT_EQ(hero._pNumInv, 2);
	// A full inventory keeps the worn item where it is.
	left = Make(HeroItem::Sword);
	// With every cell marked as covered the sword has nowhere to go, and it must neither vanish
	// nor jump into the hand.
	std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { -1 });
	PickUpFromSlot(hero, { 20, 80 }, none, true, false);
	EXPECT_EQ(left.IDidx, HeroItem::Sword);

	// Without shift the slot's item comes into the hand.
	reset(-1, -1, HeroItem::Ring);
	PickUpFromSlot(hero, cellPoint(0), none, false, false);
	EXPECT_EQ(hero._pHeldItem.seed, 9u);
	EXPECT_EQ(hero._pNumInv, 0);
	// Not while the hero attacks.
	reset(-1, -1, HeroItem::Ring);
	// The same click as before, so that the mode is the one thing that differs and the ring stays
	// in the inventory.
	hero._pMode = PlayerModeWalkLast + 1;
	PickUpFromSlot(hero, cellPoint(0), none, false, false);
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	EXPECT_EQ(hero._pNumInv, 1);
	hero._pMode = 0;
}

} // namespace
} // namespace morvellian
