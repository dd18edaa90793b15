// The inventory panel under the pointer: the held item's target area, put-downs on the grid, the body
// and the belt, the hover and its repair cost, other players' inventories, shift clicks and the
// announcements and item records of the local player's moves.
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

// Turns pointer positions into slots and checks what the hero's hand, body, grid and belt hold
// afterwards. Panel slots are numbered in one run: 0 to 6 for the body, 7 to 46 for the forty grid
// cells, ten to a row, and 47 to 54 for the belt. Put-downs and pick-ups take points relative to
// their panel, while hovers and clicks read the global mouse position on the screen. Seeds tell
// apart items of the same base. Item services, hover text, inspected player and the queue of
// network commands are shared state, which tests replace, reset or clear around their checks.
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
	// Cell 15 lies in row 1, column 5. At offset 14 the 2 x 2 area starts one row up and one
	// column left, in cell 4, and from offset 15 on it starts in cell 15. The 1 x 3 area has its
	// middle in row 1, so it starts in row 0, in cell 5. The 7 skips the body slots.
	const Row rows[] = {
		{ "a 2 x 2 item near the cell's top-left leans up and left", { 14, 14 }, { 2, 2 }, 7 + 4 },
		{ "at 15 pixels from both edges it takes the cell itself", { 15, 15 }, { 2, 2 }, 7 + 15 },
		{ "a 1 x 1 item takes the cell", { 1, 1 }, { 1, 1 }, 7 + 15 },
		{ "a 1 x 3 item is centred on its middle row and kept in the grid", { 5, 5 }, { 1, 3 }, 7 + 5 },
	};
	for (const Row &row : rows)
		EXPECT_EQ(FindPasteSlot({ cell15.x + row.offset.x, cell15.y + row.offset.y }, row.size), row.slot) << row.what;
	EXPECT_EQ(FindPasteSlot({ 133, 3 }, { 2, 2 }), 0) << "the head";
	EXPECT_EQ(FindPasteSlot({ 0, 0 }, { 1, 1 }), -1);
}

TEST_F(InventoryTest, PuttingDownSwapsWithOneItemAndStacksGold)
{
	Player &hero = arena_.Hero();
	hero._pHeldItem = Make(HeroItem::Potion);
	// PlaceHeldAt counts grid cells from 0, without the 7 body slots that panel slot numbers
	// include. The size is the caller's and is not read from the held item.
	ASSERT_TRUE(PlaceHeldAt(hero, 0, { 1, 1 }));
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	hero._pHeldItem = Make(HeroItem::Sword);
	const ItemCellSize sword = GetInventorySize(hero._pHeldItem);
	EXPECT_TRUE(PlaceHeldAt(hero, 0, sword)) << "the sword's area covers only the potion";
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Potion) << "the potion is in the hand";
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Sword);
	// The sword takes over the potion's entry, so the count stays at one.
	EXPECT_EQ(hero._pNumInv, 1);
	EXPECT_EQ(TopLeftCell(0), 0);

	// Two entries under the area refuse the put-down and change nothing.
	ASSERT_TRUE(PlaceHeldAt(hero, 1, { 1, 1 }));
	hero._pHeldItem = Make(HeroItem::Sword);
	// The 2 x 3 area from cell 0 covers the sword's column and the potion in cell 1. The hand can
	// take back only one item, so the put-down is refused as a whole.
	EXPECT_FALSE(PlaceHeldAt(hero, 0, { 2, 3 }));
	EXPECT_EQ(hero._pNumInv, 2);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Sword);
	// Cell 9 is the last column of row 0. A second column must not wrap round to cell 10 in the
	// next row.
	EXPECT_FALSE(PlaceHeldAt(hero, 9, { 2, 1 })) << "an area past the grid's edge";

	ClearBelongings();
	Item pile;
	InitGoldItem(pile, 4000);
	ASSERT_TRUE(PlaceItemInInventory(hero, pile, false));
	// The total is set by hand to match the pile, because the put-downs below add to it.
	hero._pGold = 4000;
	InitGoldItem(hero._pHeldItem, 1500);
	// The pile takes 1000 of the 1500 coins to reach its limit of 5000. The total grows by those
	// 1000 only: coins in the hand are not counted in it until they are put down.
	EXPECT_TRUE(PlaceHeldAt(hero, TopLeftCell(0), { 1, 1 }));
	EXPECT_EQ(hero._pInventory[0].value, GoldPileLimit);
	EXPECT_EQ(hero._pHeldItem.value, 500) << "the hand keeps what the pile cannot take";
	EXPECT_EQ(hero._pGold, 5000);
	// Cell 0 is not the full pile's cell, so the remaining 500 coins become a second entry and
	// bring the total to 5500.
	EXPECT_TRUE(PlaceHeldAt(hero, 0, { 1, 1 }));
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	EXPECT_EQ(hero._pNumInv, 2);
	EXPECT_EQ(hero._pGold, 5500);
}

TEST_F(InventoryTest, TheHoverNamesTheItemUnderThePointer)
{
	Player &hero = arena_.Hero();
	// The bow is stored in the left hand alone and the right hand's slot stays empty. The first
	// row below hovers over that empty slot and still expects the bow.
	WearInHands(HeroItem::Bow, -1);
	Item pile;
	InitGoldItem(pile, 1500);
	ASSERT_TRUE(PlaceItemInInventory(hero, pile, false));
	Item ring = Make(HeroItem::Ring);
	ring.magical = item_quality::Magic;
	// Left unidentified, so the hover must give the plain name while the colour already tells that
	// the ring is magic.
	ring.identified = false;
	ASSERT_TRUE(PlaceItemInInventory(hero, ring, false));
	hero._pBelt[2] = Make(HeroItem::Potion);
	OpenPanels.InventoryOpen = true;
	const Point panel = SidePanelOrigin(SidePanel::Inventory);
	// Slot rectangles are relative to the panel, but the mouse position is on the screen, so the
	// panel's origin is added. The 3 pixels move the point off the slot's edge.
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
	// The hover answers with an entry number, not a cell: entry 0 gives 7 and entry 1 gives 8
	// wherever they lie in the grid. Body slots keep their own number, so the bow gives 4, the
	// left hand, even from the right. Belt slot 2 gives 49. The last two rows differ in colour
	// only: an empty cell resets it to white and leaves the text alone, while a point off the
	// slots touches neither.
	const Row rows[] = {
		{ "the right hand shows the two-handed bow", inPanelSlot(static_cast<int>(BodySlot::RightHand)), 4, std::string(hero._pEquipment[4].getName()), UiFlags::ColorWhite },
		{ "a gold pile tells its coins", inPanelSlot(cellOf(0)), 7, "1,500 gold pieces", UiFlags::ColorWhite },
		{ "a magic item in blue", inPanelSlot(cellOf(1)), 8, std::string(PlainItemName(ring).str()), UiFlags::ColorBlue },
		{ "a belt slot", { main.x + 205 + 2 * 29 + 4, main.y + 8 }, 47 + 2, std::string(hero._pBelt[2].getName()), UiFlags::ColorWhite },
		{ "an empty cell", inPanelSlot(NumBodySlots + 39), -1, "unchanged", UiFlags::ColorWhite },
		{ "off every slot", { panel.x + 1, panel.y + 1 }, -1, "unchanged", UiFlags::ColorRed },
	};
	for (const Row &row : rows) {
		// An empty expected name would match a hover that wrote nothing, so it is ruled out first.
		ASSERT_FALSE(row.text.empty()) << row.what;
		// Text and colour start at values that no item row expects, so a hover that leaves them
		// alone shows up.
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

TEST_F(InventoryTest, WithTheVisualStoresRepairCursorTheHoverTellsTheRepairCost)
{
	// Prices a repair at one coin for each lost point of durability, so the sword at 28 of 40
	// costs 12. The ring has lost none, and a cost of 0 has to read as fully repaired.
	struct RepairingStore : test::SizedItemServices {
		bool IsVisualStoreOpen() override { return open; }
		int32_t VisualStoreRepairCost(const Item &item) override { return item.maxDur - item.durability; }
		bool open = true;
	};
	RepairingStore store;
	// The store stands in for the fixture's services, and grid placement needs the item sizes from
	// whichever services are set.
	store.sizes = items_.sizes;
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
		// The length check comes first because the subtraction would wrap round for a text shorter
		// than the tail.
		return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
	};
	struct Row {
		const char *what;
		int entry;
		int cursor;
		bool open;
		// Empty means that no cost may be shown at all.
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
		// The cost may stand in the panel's text or in the floating one, so both are searched.
		const std::string shown = HoverInfoText.text + HoverInfoText.floating;
		if (row.lastLine.empty())
			EXPECT_EQ(shown.find("Gold"), std::string::npos) << row.what << ": " << shown;
		else
			EXPECT_TRUE(endsWith(HoverInfoText.text, row.lastLine) || endsWith(HoverInfoText.floating, row.lastLine)) << row.what << ": " << shown;
	}
	HoverInfoText = {};
	store.targets.inventorySlot = -1;
	// The fixture's services return before the local store is destroyed, otherwise the global
	// pointer would outlive it.
	SetItemServices(previous);
}

TEST_F(InventoryTest, TheAuthoritysEquipBySeedChecksTheEntryFirst)
{
	Player &hero = arena_.Hero();
	hero._pClass = 0;
	hero._pMode = 0;
	items_.sizes[HeroItem::Sword] = { 1, 3 };
	items_.sizes[HeroItem::Greatsword] = { 2, 3 };
	const auto arrange = [&] {
		WearInHands(-1, -1);
		// The order of this list fixes the entry numbers the rows use: potion 0, greatsword 1,
		// sword 2. With three entries, entry 3 is the first one past the list.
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
	// Only the first row passes. The others fail on one condition each: the seed, an occupied
	// hand, the entry's range, the kind of item, or the strength it needs. The greatsword has to
	// stay last, because the check after the loop looks at the inventory that row leaves behind.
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
		EXPECT_EQ(!left.isEmpty() && left.IDidx == HeroItem::Sword, row.equipped) << row.what;
		// A successful equip takes the sword out of the grid, and both hands were empty, so
		// nothing comes back in exchange.
		EXPECT_EQ(hero._pNumInv, row.equipped ? 2 : 3) << row.what;
		hero._pHeldItem.clear();
	}
	// Make sets the flag to true for every item, so false here can only come from the requirements
	// being worked out again during the refused call.
	EXPECT_FALSE(hero._pInventory[1].statFlag) << "the refused greatsword's flag was refreshed";
}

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
	// The same click is made twice with the mouse unmoved. Only the inspected player differs, so
	// the different outcome must come from that.
	HandleInventoryClick(false, false);
	// Cleared before the second click, so that it reaches the hero's own inventory.
	SetInspectedPlayer(nullptr);
	EXPECT_TRUE(hero._pHeldItem.isEmpty()) << "nothing taken while another player's inventory is shown";
	EXPECT_EQ(hero._pNumInv, 1);
	HandleInventoryClick(false, false);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Potion) << "the own inventory answers";
	hero._pHeldItem.clear();
}

TEST_F(InventoryTest, EveryPutDownOnTheGridIsAnnouncedForTheLocalPlayer)
{
	Player &hero = arena_.Hero();
	ASSERT_EQ(&hero, LocalPlayer());
	std::vector<NetCommand> &sent = GetMultiplayerServices().queuedCommands;
	// Gives the grid cell and the item's seed from the newest command, or a pair of -1 if the
	// queue is empty or ends in another kind of command. Only the newest is compared, so a swap
	// may queue other commands before it.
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
	hero._pHeldItem = Make(HeroItem::Potion);
	hero._pHeldItem.seed = 12;
	// The same cell is announced again, now with seed 12: the command must describe the potion
	// that lies there after the swap, not the one that went into the hand.
	ASSERT_TRUE(PlaceHeldAt(hero, 3, { 1, 1 }));
	EXPECT_EQ(lastAnnounced(), std::pair(3, 12)) << "a swap's new entry";

	Item pile;
	InitGoldItem(pile, 100);
	pile.seed = 13;
	hero._pHeldItem.clear();
	hero._pHeldItem = pile;
	ASSERT_TRUE(PlaceHeldAt(hero, 20, { 1, 1 }));
	EXPECT_EQ(lastAnnounced(), std::pair(20, 13)) << "a new pile";
	InitGoldItem(hero._pHeldItem, 50);
	// The 50 coins join the pile and make no entry of their own, so the seed to announce is the
	// pile's 13.
	ASSERT_TRUE(PlaceHeldAt(hero, 20, { 1, 1 }));
	EXPECT_EQ(lastAnnounced(), std::pair(20, 13)) << "coins added to a pile announce the pile";

	sent.clear();
	auto other = std::make_unique<Player>();
	other->_pHeldItem = Make(HeroItem::Potion);
	// The put-down itself succeeds for the other player. Only the announcement is held back.
	ASSERT_TRUE(PlaceHeldAt(*other, 0, { 1, 1 }));
	EXPECT_TRUE(sent.empty()) << "only the local player's changes are announced";
}

TEST_F(InventoryTest, TheItemSendersTellTheLocalPlayersSlots)
{
	Player &hero = arena_.Hero();
	ASSERT_EQ(&hero, LocalPlayer());
	std::vector<NetCommand> &sent = GetMultiplayerServices().queuedCommands;
	Item bow = Make(HeroItem::Bow);
	bow.seed = 21;
	ASSERT_TRUE(PlaceItemInInventory(hero, bow, false));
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
	// The command carries the cell it was asked for, not the anchor. An offset of 21 is two rows
	// down and one column right, the last cell of the 2 x 3 bow, while the 21 in the last column
	// is the bow's seed. Cell 39 is the last of the grid and 40 is outside it. The belt's slots
	// end at 7. The worn-out mark travels in the parameter together with the slot number.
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
		// The queue is shared by the cases, so it is emptied first. Exactly one command may then
		// be there, and it belongs to this case.
		sent.clear();
		c.send();
		if (c.expectedId < 0) {
			EXPECT_TRUE(sent.empty());
			// The queue is empty here, and front() must not be called on it.
			continue;
		}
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

TEST_F(InventoryTest, PuttingDownOnTheBodySwapsByTheHandRules)
{
	Player &hero = arena_.Hero();
	// The sizes decide whether an item that is taken off still fits into the grid, so they are
	// fixed here.
	items_.sizes[HeroItem::Sword] = { 1, 3 };
	items_.sizes[HeroItem::Shield] = { 2, 2 };
	items_.sizes[HeroItem::Bow] = { 2, 3 };
	items_.sizes[HeroItem::Cap] = { 2, 2 };
	const Point leftHand { 20, 80 };
	const Point rightHand { 250, 80 };
	const Point head { 140, 10 };
	Item &left = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	Item &right = hero._pEquipment[static_cast<int>(BodySlot::RightHand)];
	auto wear = [&](int16_t leftBase, int16_t rightBase) { WearInHands(leftBase, rightBase); };
	// Class 0 wields a single weapon, and mode 0 is one in which the hero may handle items. Later
	// steps change both and set them back.
	hero._pClass = 0;
	hero._pMode = 0;

	// A two-handed weapon over a sword and a shield: the shield goes into the inventory, the sword to the hand.
	wear(HeroItem::Sword, HeroItem::Shield);
	hero._pHeldItem = Make(HeroItem::Bow);
	// The point is on the right hand, but a two-handed weapon is stored in the left and leaves the
	// right empty. Two items come off and the hand holds only one, so the shield needs room in the
	// grid.
	PasteHeldItem(hero, rightHand);
	EXPECT_EQ(left.IDidx, HeroItem::Bow);
	EXPECT_TRUE(right.isEmpty());
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Sword);
	ASSERT_EQ(hero._pNumInv, 1);
	EXPECT_EQ(hero._pInventory[0].IDidx, HeroItem::Shield);

	// A sword onto the right hand beside a sword, for a class that wields one weapon: it replaces the left's.
	wear(HeroItem::Sword, -1);
	left.seed = 7;
	hero._pHeldItem = Make(HeroItem::Sword);
	// The pointer chooses the right hand, yet the left one changes. Two weapons side by side are
	// not allowed for this class, so the new sword goes where the old one was.
	PasteHeldItem(hero, rightHand);
	EXPECT_NE(left.seed, 7);
	EXPECT_TRUE(right.isEmpty());
	EXPECT_EQ(hero._pHeldItem.seed, 7) << "the worn sword is in the hand";
	// A class that wields two weapons puts it beside the other.
	wear(HeroItem::Sword, -1);
	hero._pClass = 4;
	hero._pHeldItem = Make(HeroItem::Club);
	// The same put-down for class 4 fills the free right hand. Nothing is displaced, so the hand
	// ends up empty.
	PasteHeldItem(hero, rightHand);
	EXPECT_EQ(right.IDidx, HeroItem::Club);
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	hero._pClass = 0;

	// A one-handed item beside a two-handed one takes the two-handed one off.
	wear(HeroItem::Bow, -1);
	hero._pHeldItem = Make(HeroItem::Shield);
	// The shield stays in the hand it was put on, and the bow leaves the other one because it
	// needs both.
	PasteHeldItem(hero, rightHand);
	EXPECT_EQ(right.IDidx, HeroItem::Shield);
	EXPECT_TRUE(left.isEmpty());
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Bow);
	// A weapon of the same class takes the two-handed one's hand for a class that wields one weapon.
	wear(HeroItem::Bow, -1);
	hero._pHeldItem = Make(HeroItem::Sword);
	// Unlike the shield, the sword moves to the left hand although the pointer is on the right,
	// because it replaces the bow as the weapon.
	PasteHeldItem(hero, rightHand);
	EXPECT_EQ(left.IDidx, HeroItem::Sword);
	EXPECT_TRUE(right.isEmpty());
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Bow);

	// Both hands full, no room in the inventory for either: nothing moves.
	wear(HeroItem::Sword, HeroItem::Shield);
	// A grid cell that is not 0 counts as taken. Filling the grid with -1 blocks it without any
	// real entry, so neither worn item finds room and the whole put-down must be called off.
	std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { -1 });
	hero._pHeldItem = Make(HeroItem::Bow);
	PasteHeldItem(hero, leftHand);
	EXPECT_EQ(left.IDidx, HeroItem::Sword);
	EXPECT_EQ(right.IDidx, HeroItem::Shield);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Bow);

	// A helm swaps with the worn one; a ring on the head, an unusable item or a busy hero change nothing.
	wear(-1, -1);
	hero._pEquipment[static_cast<int>(BodySlot::Head)] = Make(HeroItem::Cap);
	// Both caps have the same base, so only the seed shows which one is worn and which one is in
	// the hand.
	hero._pEquipment[static_cast<int>(BodySlot::Head)].seed = 3;
	hero._pHeldItem = Make(HeroItem::Cap);
	PasteHeldItem(hero, head);
	EXPECT_EQ(hero._pHeldItem.seed, 3);
	EXPECT_NE(hero._pEquipment[static_cast<int>(BodySlot::Head)].seed, 3);
	hero._pHeldItem = Make(HeroItem::Ring);
	PasteHeldItem(hero, head);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Ring) << "a ring is not worn on the head";
	hero._pHeldItem = Make(HeroItem::Greatsword);
	PasteHeldItem(hero, leftHand);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Greatsword) << "its strength is not met";
	EXPECT_TRUE(left.isEmpty());
	hero._pHeldItem = Make(HeroItem::Sword);
	// The first mode after the walking ones, in which put-downs are refused. The sword would
	// otherwise fit into the empty hand.
	hero._pMode = PlayerModeWalkLast + 1;
	PasteHeldItem(hero, leftHand);
	EXPECT_TRUE(left.isEmpty()) << "not while attacking";
	hero._pMode = 0;
}

TEST_F(InventoryTest, TheBeltTakesOnlyBeltItemsAndSwapsWithTheHand)
{
	Player &hero = arena_.Hero();
	hero._pClass = 0;
	items_.sizes[HeroItem::Sword] = { 1, 3 };
	const Point beltSlot2 { 205 + 2 * 29 + 3, 8 };
	// A point off the panel, so that only the belt point can find a slot.
	const Point nowhere { -1000, -1000 };
	// The belt point is relative to the main panel, where slot 2 starts at 205 + 2 * 29 = 263.
	// Slots end after the eighth, so x = 437 finds none.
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
	hero._pHeldItem.seed = 2;
	// The slot is taken this time. The seeds show that the new potion lies in the belt and the old
	// one came into the hand.
	PasteHeldItem(hero, nowhere, beltSlot2);
	EXPECT_EQ(hero._pBelt[2].seed, 2u);
	EXPECT_EQ(hero._pHeldItem.seed, 1u) << "the slot's potion is in the hand";
}

TEST_F(InventoryTest, ShiftClicksMoveItemsBetweenTheGridTheBodyAndTheBelt)
{
	Player &hero = arena_.Hero();
	items_.sizes[HeroItem::Sword] = { 1, 3 };
	items_.sizes[HeroItem::Shield] = { 2, 2 };
	hero._pMode = 0;
	Item &left = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	Item &right = hero._pEquipment[static_cast<int>(BodySlot::RightHand)];
	const Point none { -1000, -1000 };
	// Finds the entry's cell at each call, because every reset places the item anew. No panel
	// origin is added: PickUpFromSlot takes points relative to the panel.
	auto cellPoint = [&](int entry) {
		const Rectangle rect = InventorySlotRect(7 + TopLeftCell(entry));
		return Point { rect.x + 1, rect.y + 1 };
	};
	auto reset = [&](int16_t leftBase, int16_t rightBase, int16_t gridBase) {
		WearInHands(leftBase, rightBase);
		Item item = Make(gridBase);
		// In this test seed 9 marks the item that starts in the grid and 5 the one that starts on
		// the body, so a swap shows as the two seeds changing places.
		item.seed = 9;
		ASSERT_TRUE(PlaceItemInInventory(hero, item, false));
	};

	// Class 4 could wield a second weapon in the free right hand. Running both classes shows that
	// a shift click still swaps with the left.
	for (const uint8_t heroClass : { uint8_t { 0 }, uint8_t { 4 } }) {
		hero._pClass = heroClass;
		// A shield replaces the worn shield beside a sword; the worn one goes into the inventory.
		reset(HeroItem::Sword, HeroItem::Shield, HeroItem::Shield);
		right.seed = 5;
		PickUpFromSlot(hero, cellPoint(0), none, true, false);
		EXPECT_EQ(right.seed, 9u);
		EXPECT_EQ(left.IDidx, HeroItem::Sword);
		// One entry left and one came in, so the count is unchanged.
		ASSERT_EQ(hero._pNumInv, 1);
		EXPECT_EQ(hero._pInventory[0].seed, 5u);
		EXPECT_TRUE(hero._pHeldItem.isEmpty());
		// A sword swaps with the left hand's sword, whatever the class.
		reset(HeroItem::Sword, -1, HeroItem::Sword);
		left.seed = 5;
		PickUpFromSlot(hero, cellPoint(0), none, true, false);
		EXPECT_EQ(left.seed, 9u) << "class " << int(heroClass);
		EXPECT_TRUE(right.isEmpty());
		ASSERT_EQ(hero._pNumInv, 1);
		EXPECT_EQ(hero._pInventory[0].seed, 5u);
	}
	hero._pClass = 0;

	// A potion goes to the belt, and from the belt back into the inventory; a worn item into the inventory.
	reset(-1, -1, HeroItem::Potion);
	// With the belt empty the potion goes into slot 0, and the hand is not used on the way.
	PickUpFromSlot(hero, cellPoint(0), none, true, false);
	EXPECT_EQ(hero._pNumInv, 0);
	EXPECT_EQ(hero._pBelt[0].seed, 9u);
	// Slot 0 starts at x = 205, so this belt point is just inside it. The first point is off the
	// panel.
	PickUpFromSlot(hero, none, { 206, 6 }, true, false);
	EXPECT_TRUE(hero._pBelt[0].isEmpty());
	EXPECT_EQ(hero._pNumInv, 1);
	left = Make(HeroItem::Sword);
	PickUpFromSlot(hero, { 20, 80 }, none, true, false);
	EXPECT_TRUE(left.isEmpty());
	// The potion from the belt and the sword from the body.
	EXPECT_EQ(hero._pNumInv, 2);
	// A full inventory keeps the worn item where it is.
	left = Make(HeroItem::Sword);
	// The grid is blocked as a whole, so the shift click has nowhere to put the sword and must not
	// lose it.
	std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { -1 });
	PickUpFromSlot(hero, { 20, 80 }, none, true, false);
	EXPECT_EQ(left.IDidx, HeroItem::Sword);

	// Without shift the slot's item comes into the hand.
	reset(-1, -1, HeroItem::Ring);
	PickUpFromSlot(hero, cellPoint(0), none, false, false);
	// The item leaves the grid for the hand, so the inventory is empty afterwards.
	EXPECT_EQ(hero._pHeldItem.seed, 9u);
	EXPECT_EQ(hero._pNumInv, 0);
	// Not while the hero attacks.
	reset(-1, -1, HeroItem::Ring);
	// The same pick-up is repeated in a mode past the walking ones, where it must leave both the
	// hand and the grid as they are.
	hero._pMode = PlayerModeWalkLast + 1;
	PickUpFromSlot(hero, cellPoint(0), none, false, false);
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	EXPECT_EQ(hero._pNumInv, 1);
	hero._pMode = 0;
}

} // namespace
} // namespace morvellian
