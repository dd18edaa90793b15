// The hero's belongings in the arena: the grid's search order, gold piles, received changes that leave
// the grid, repacks, pick-ups from the floor and the held item when the stash closes.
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
#include "inventory_fixture.hpp"

namespace morvellian {
namespace {

namespace HeroItem = test::HeroItem;

using test::InventoryTest;

// The grid has ten columns and four rows, numbered row by row, so cell 28 is row 2, column 8. Each
// table row starts from empty belongings and places the same item over and over; the top-left
// cells it lands on, in turn, are the search order for that size.
TEST_F(InventoryTest, TheGridsSearchOrderBySize)
{
	struct Row {
		const char *name;
		int16_t base;
		std::vector<int> cells; ///< top-left cells in order; -1 where no place is left
	};
	// Five bows cover rows 0 to 2 over all ten columns; the lowest row alone stays free, and a
	// sixth bow, three cells tall, finds no place there. Shields go down before they go left: 8,
	// then 28 below it, then 6 and 26, then 4.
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
			// A placed item is appended to the list, so the i-th one is entry i and TopLeftCell
			// can look it up by that number. A refused item has no entry, which is why its cell is
			// not asked for.
			if (placed) {
				EXPECT_EQ(TopLeftCell(static_cast<int>(i)), row.cells[i]);
			}
		}
	}
}

// The first half lets new piles open: 12000 becomes 5000, 5000 and 2000, and the returned 0 is the
// number of coins left over. The second half fills the grid, so that topping up the existing pile
// is the one way in.
TEST_F(InventoryTest, GoldPilesTopUpAndNewPilesTakeTheBottomRightCells)
{
	Player &hero = arena_.Hero();
	EXPECT_EQ(AddGoldToInventory(hero, 12000), 0);
	ASSERT_EQ(hero._pNumInv, 3);
	EXPECT_EQ(hero._pInventory[0].value, 5000);
	EXPECT_EQ(hero._pInventory[1].value, 5000);
	EXPECT_EQ(hero._pInventory[2].value, 2000);
	// Piles start at the last cell and go left, while potions start the same bottom row at cell
	// 30.
	EXPECT_EQ(TopLeftCell(0), 39);
	EXPECT_EQ(TopLeftCell(1), 38);
	EXPECT_EQ(TopLeftCell(2), 37);

	ClearBelongings();
	Item pile;
	InitGoldItem(pile, 4900);
	ASSERT_TRUE(PlaceItemInInventory(hero, pile, false));
	// The count starts at 1 because the pile already holds one of the 40 cells; 39 potions take
	// the rest.
	for (int i = 1; i < NumInvGridElem; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	Item coins;
	InitGoldItem(coins, 300);
	// The pile of 4900 takes 100 of the 300 coins and stops at 5000. False therefore means that
	// coins are left over, not that nothing was placed, and the caller has to go on with the
	// reduced value in coins.
	EXPECT_FALSE(AutoPlaceGold(hero, coins));
	EXPECT_EQ(hero._pInventory[0].value, 5000);
	EXPECT_EQ(hero._pInventory[0].curs, 6);
	EXPECT_EQ(coins.value, 200) << "what does not fit stays with the coins";
	// The total is that of the whole pile and not just of the 100 coins added. With the pile at
	// its limit and no empty cell, there is no room for another coin.
	EXPECT_EQ(hero._pGold, 5000);
	EXPECT_EQ(RoomForGold(hero), 0);
}

// The rows run on one inventory without clearing it in between. The refused ones must leave no
// trace, and the last two build on each other, so their order matters for the counts after the
// loop.
TEST_F(InventoryTest, ReceivedChangesThatLeaveTheGridAreRefused)
{
	Player &hero = arena_.Hero();
	struct Row {
		const char *name;
		int cell;
		int16_t base;
		bool applied;
	};
	// The cell is the item's top-left one. At 39, which is row 3, column 9, a shield would need
	// column 10 and row 4; at 9 just the column is missing. A bow at 20 would need rows 2, 3 and
	// 4, and row 4 does not exist. At 28 a shield covers 28, 29, 38 and 39 and fits.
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
	// The potion took over the shield's place in the list: one entry remains, and of the shield's
	// four cells three are free again, which leaves 39 empty cells.
	EXPECT_EQ(hero._pNumInv, 1);
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Potion);
	EXPECT_EQ(std::count(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 }), NumInvGridElem - 1);
	// The body slot of a received removal is range-checked too: 7 and -1 are refused, 1 is
	// accepted.
	EXPECT_FALSE(ApplyRemoteEquipmentRemoval(hero, 7));
	EXPECT_FALSE(ApplyRemoteEquipmentRemoval(hero, -1));
	EXPECT_TRUE(ApplyRemoteEquipmentRemoval(hero, 1));
}

// A repack either places every item or leaves list and grid as they were. The first half shows
// that a successful one reorders the list, which gives the last check of the second half its
// meaning.
TEST_F(InventoryTest, ARepackThatCannotPlaceEveryItemKeepsTheInventory)
{
	Player &hero = arena_.Hero();
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Bow), false));
	EXPECT_TRUE(RepackInventory(hero));
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Bow) << "the tallest first";

	ClearBelongings();
	// Ten potions fill the bottom row, so the six swords stand side by side in rows 0 to 2.
	for (int i = 0; i < 10; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	for (int i = 0; i < 6; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Sword), false)) << i;
	// The grid is copied before the attempt, since the comparison afterwards needs every cell,
	// signs included, and not just the number of entries.
	int8_t grid[NumInvGridElem];
	std::copy(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), grid);
	const int count = hero._pNumInv;
	// Grown to 2 x 3, the six swords no longer fit: the sixth finds no place.
	items_.sizes[HeroItem::Sword] = { 2, 3 };
	// Five swords of 2 x 3 use up the ten columns, and the bottom row is too low for the sixth.
	// The repack fails only after five items have found a place, so it must not have touched the
	// hero's grid for good by then.
	EXPECT_FALSE(RepackInventory(hero));
	EXPECT_EQ(hero._pNumInv, count);
	EXPECT_TRUE(std::equal(std::begin(grid), std::end(grid), std::begin(hero._pInvGrid)));
	// A repack that had kept its sorted list would show a sword here, as swords are taller than
	// potions.
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Potion);
}

// The items are laid at chosen cells with SetInventoryItemAt, because PlaceItemInInventory would
// pack them by its own search order and leave little to repack.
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
	// Height decides before width: the sword, three cells tall, comes before the wider shield of
	// two. The bow takes columns 0 and 1, the sword column 2, the shield columns 3 and 4, and the
	// potions go on at 5 and 6 in the top row.
	EXPECT_EQ(at(0), HeroItem::Bow);
	EXPECT_EQ(at(2), HeroItem::Sword);
	EXPECT_EQ(at(3), HeroItem::Shield);
	EXPECT_EQ(at(5), HeroItem::Potion);
	EXPECT_EQ(at(6), HeroItem::Potion);
	EXPECT_EQ(hero._pNumInv, 5);
	// The five items cover 15 cells, which leaves 25 empty. A cell still marked from the old
	// layout would lower that number.
	EXPECT_EQ(std::count(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 }), NumInvGridElem - (6 + 4 + 3 + 1 + 1));
	EXPECT_EQ(hero._pBelt[3].IDidx, HeroItem::Potion) << "the belt is not touched";
}

/// The gameplay options of the automatic pickup, put back when the test ends.
struct AutoPickupOptions {
	// The reference comes first because the members below are initialised through it, in the order
	// of declaration. It also lets a const object change the options.
	GameplayOptions &gameplay = OptionsInstance().Gameplay;
	// These initialisers run before the constructor's body, so they hold the values from before
	// the test's own settings.
	bool gold = *gameplay.autoGoldPickup, elixirs = *gameplay.autoElixirPickup, oils = *gameplay.autoOilPickup, town = *gameplay.autoPickupInTown;
	int heal = *gameplay.numHealPotionPickup, fullHeal = *gameplay.numFullHealPotionPickup;
	AutoPickupOptions()
	{
		gameplay.autoGoldPickup.SetValue(true);
		gameplay.autoElixirPickup.SetValue(true);
		gameplay.autoOilPickup.SetValue(true);
		gameplay.autoPickupInTown.SetValue(true);
		gameplay.numHealPotionPickup.SetValue(4);
		gameplay.numFullHealPotionPickup.SetValue(1);
	}
	// Running in the destructor, the restoring also happens when a failed ASSERT leaves the test
	// early.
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

// Each row prepares the belongings and options, lays one item on a tile, runs the pickup once and
// looks whether the tile is empty afterwards. The rows come in pairs around a limit, such as a
// pile of 4999 and one of 5000.
TEST_F(InventoryTest, TheAutoPickupTakesFromTheEightNeighboursWhatTheOptionsAskFor)
{
	Player &hero = arena_.Hero();
	const Point at { hero.position.tile.x, hero.position.tile.y };
	const Point east { at.x + 1, at.y };
	ASSERT_EQ(GoldPileLimit, 5000);
	// This outer object keeps the settings from before the test; the one made inside the loop
	// undoes what a single row changes.
	const AutoPickupOptions options;
	uint32_t seed = 1000;
	// The item keeps the potion's base and so its size of one cell; just the kind that the options
	// look at is replaced. Every item made here gets a seed of its own.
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
	const uint8_t levelType = CurrentLevelType;
	const Row rows[] = {
		{ "gold beside a pile of 4999", [&] { fillWithGoldPile(4999); }, [&] { return gold(1); }, east, true },
		{ "gold beside a pile of 5000", [&] { fillWithGoldPile(5000); }, [&] { return gold(1); }, east, false },
		{ "gold with its option off", [&] { options.gameplay.autoGoldPickup.SetValue(false); }, [&] { return gold(100); }, east, false },
		{ "a fifth healing potion beside four carried",
		    [&] {
		        // Two potions lie in the inventory and two in the belt: the limit of 4 is reached
		        // only if both places are counted together.
		        for (int i = 0; i < 2; ++i) {
			        ASSERT_TRUE(PlaceItemInInventory(hero, misc(item_misc_id::Heal), false));
			        hero._pBelt[i] = misc(item_misc_id::Heal);
		        }
		    },
		    [&] { return misc(item_misc_id::Heal); }, east, false },
		{ "a fourth healing potion beside three carried",
		    [&] {
		        // Three carried potions are one below the limit of 4, so one more is taken.
		        for (int i = 0; i < 3; ++i)
			        hero._pBelt[i] = misc(item_misc_id::Heal);
		    },
		    [&] { return misc(item_misc_id::Heal); }, east, true },
		{ "a full healing potion is judged by its own count",
		    [&] {
		        // Four healing potions reach their own limit, yet no full healing potion is
		        // carried and its limit is 1.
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
		        // The pile has room for coins, which is of no use to a potion: all 40 cells and
		        // the whole belt are taken, while the count of healing potions is still 0.
		        fillWithGoldPile(100);
		        fillBelt();
		    },
		    [&] { return misc(item_misc_id::Heal); }, east, false },
		{ "a weapon", [] {}, [&] { return Make(HeroItem::Sword); }, east, false },
		{ "the hero's own tile", [] {}, [&] { return misc(item_misc_id::Heal); }, at, false },
		{ "two tiles away", [] {}, [&] { return misc(item_misc_id::Heal); }, { at.x + 2, at.y }, false },
		{ "in town with its option off",
		    [&] {
		        CurrentLevelType = DTYPE_TOWN;
		        options.gameplay.autoPickupInTown.SetValue(false);
		    },
		    [&] { return gold(100); }, east, false },
		{ "in town with its option on", [&] { CurrentLevelType = DTYPE_TOWN; }, [&] { return gold(100); }, east, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		ClearBelongings();
		// The object sets the common options anew before the row's setUp and lives to the end of
		// the pass, so an option switched off in one row is on again in the next. It must come
		// before setUp.
		const AutoPickupOptions reset;
		CurrentLevelType = levelType;
		row.setUp();
		const int slot = PlaceItemOnGround(row.item(), row.tile);
		ASSERT_GE(slot, 0);
		AutoPickupAround(hero);
		EXPECT_EQ(FloorItemSlotAt(row.tile) < 0, row.taken);
		// An item left lying would occupy the tile for the next row, and most rows use the same
		// one.
		if (FloorItemSlotAt(row.tile) >= 0)
			RemoveFloorItem(FloorItemSlotAt(row.tile));
	}
	// The last row leaves the level type at town, and the check below belongs to the original
	// level.
	CurrentLevelType = levelType;

	// Only the local player picks up.
	ClearBelongings();
	const int slot = PlaceItemOnGround(gold(100), east);
	Player *local = LocalPlayer();
	SetLocalPlayer(nullptr);
	AutoPickupAround(hero);
	SetLocalPlayer(local);
	EXPECT_EQ(FloorItemSlotAt(east), slot);
	RemoveFloorItem(slot);
}

// The floor has to be empty at the start, as the count after the gold is compared with 0.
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
	// The hand is emptied after the item was copied to the floor. With a free hand and room in the
	// inventory, the refusal can come from nothing but the repeated request.
	hero._pHeldItem.clear();
	RequestFloorItemPickup(hero, again, false);
	EXPECT_EQ(FloorItemSlotAt({ 31, 31 }), again);
}

// The eight combinations of game mode, target and existing pile all have to end with the same
// gold; just the number of announcements differs with the mode.
TEST_F(InventoryTest, ALockstepGoldPickUpAnnouncesNoPilesSinceEveryPeerTakesItOnTheSameTick)
{
	// A report of the piles would reach the other peers at another tick than the one they took the gold
	// on, and rebuild the piles there a second time.
	Player &hero = arena_.Hero();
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
				// The flag is switched after the preparation and put back before the checks, so
				// that the pick-up itself is what runs in the chosen mode.
				MultiplayerFlag = lockstep;
				ASSERT_EQ(IsLockstepNetGame(), lockstep);
				// What the preparation may have queued is dropped, so the count belongs to this
				// pick-up alone.
				sent.clear();
				Item gold;
				InitGoldItem(gold, 300);
				const int slot = PlaceItemOnGround(gold, { 31, 30 });
				if (toHand)
					PickUpGroundItem(hero, slot);
				else
					AutoPickupItem(hero, slot);
				MultiplayerFlag = wasMultiplayer;
				EXPECT_EQ(hero._pGold, topUp ? 400 : 300);
				EXPECT_EQ(FloorItemSlotAt({ 31, 30 }), -1);
				EXPECT_EQ(announced(), lockstep ? 0 : 1);
			}
		}
	}
	sent.clear();
}

// With belt and grid full the item keeps its floor slot. In a game that is not lockstep one
// CmdSpawnItem goes out; in lockstep none does.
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
		// The same slot and the same count together show that the item was neither taken nor laid
		// down a second time.
		EXPECT_EQ(FloorItemSlotAt({ 31, 30 }), slot);
		EXPECT_EQ(FloorItems.ActiveFloorItemCount, onFloor);
		EXPECT_EQ(announced(), lockstep ? 0 : 1);
		RemoveFloorItem(slot);
	}
	sent.clear();
}

// Every place a held item could go is blocked first: belt, inventory, the nine tiles around and
// under the hero, and the stash. Then one inventory cell is freed and the same call succeeds.
TEST_F(InventoryTest, ClosingTheStashWithAnItemThatFitsNowhereKeepsItInTheHand)
{
	Player &hero = arena_.Hero();
	for (int i = 0; i < MaxBeltItems; ++i)
		hero._pBelt[i] = Make(HeroItem::Potion);
	for (int i = 0; i < NumInvGridElem; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	// No tile around the hero takes an item.
	const Point tile { hero.position.tile.x, hero.position.tile.y };
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy)
			PlaceItemOnGround(Make(HeroItem::Ring), { tile.x + dx, tile.y + dy });
	}
	// Nor does the stash: every page is full.
	Stash.Reset();
	// The list gets one item and every cell of every page a mark that is not 0, which fills the
	// stash without placing an item for each cell.
	Stash.items.push_back(Make(HeroItem::Potion));
	for (uint32_t page = 0; page < StashPageCount; ++page) {
		for (auto &column : Stash.Page(page))
			column.fill(1);
	}
	hero._pHeldItem = Make(HeroItem::Potion);
	OpenPanels.StashOpen = true;
	OpenPanels.InventoryOpen = true;
	EXPECT_FALSE(CloseStash());
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Potion);
	EXPECT_TRUE(OpenPanels.StashOpen);
	// The inventory may not close while the refused stash is open, as the item would stay in the
	// hand with no panel to put it down in.
	CloseInventory();
	EXPECT_TRUE(OpenPanels.InventoryOpen) << "the inventory stays open with it";

	// Removing entry 0, a potion, frees one cell, and the held potion fits there; belt, floor and
	// stash are still full.
	RemoveInventoryItem(hero, 0, true);
	EXPECT_TRUE(CloseStash());
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	// The stash is shared by the whole program, so its filled pages must not outlive the test.
	Stash.Reset();
	EXPECT_FALSE(OpenPanels.StashOpen);
}

} // namespace
} // namespace morvellian
