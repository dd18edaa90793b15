// The shared stash as the player meets it beside the inventory: where a dropped item lands, swaps and
// refused drops, the page search of automatic placing, the gold limit, the arena potion, the withdraw box
// with the inventory's room checked when the coins move, the navigation buttons, the dense numbering
// after a removal, taking an item straight to the belt, Ctrl+click in the inventory moving an item in, and
// the drawn page's slot tints and the hovered item's outline.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "game/game_events.hpp"
#include "game/input_services.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/stash_panel.hpp"
#include "item_generation/item_generation.hpp"
#include "items/floor_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "render/paletted_surface.hpp"
#include "stash/stash.hpp"
#include "menus/engine_services.hpp"

namespace morvellian {
namespace {

namespace HeroItem = test::HeroItem;

// The stash and its panel state are globals, so they are reset both before and after each test.
// The hero comes from the arena and starts without belongings, and the item services are replaced
// for the length of the test.
class StashTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		previousItems_ = SetItemServices(&items_);
		Stash.Reset();
		StashPanel = {};
		test::ClearBelongings(arena_.Hero());
	}
	void TearDown() override
	{
		// Text input for the withdraw box is ended before the panel flags are wiped, so a test
		// that stops with the box open leaves nothing behind.
		StopGoldWithdrawInput();
		Stash.Reset();
		OpenPanels = {};
		SetItemServices(previousItems_);
	}

	static Item Make(int16_t base)
	{
		Item item;
		SetItemBaseAttributes(item, base);
		item.statFlag = true;
		return item;
	}
	// Coins are built through the floor services, and the pile keeps its amount in the item's
	// value field.
	static Item Gold(int32_t coins)
	{
		Item pile;
		GetFloorServices().InitGoldItem(pile, coins);
		return pile;
	}
	/// The screen point of a point inside the stash panel.
	static Point Screen(Point panelPoint)
	{
		const Rectangle panel = LeftPanelRect();
		return { panel.x + panelPoint.x, panel.y + panelPoint.y };
	}
	/// The screen point `offset` pixels into the cell.
	static Point InCell(Point cell, Point offset = { 5, 5 })
	{
		const Point corner = GetStashSlotPosition(cell);
		return { corner.x + offset.x, corner.y + offset.y };
	}
	// The grid is indexed by column first, then row. A cell holds the item's index plus one, and 0
	// means free: Stash.items[0] appears as 1.
	static uint16_t At(uint32_t page, int x, int y) { return Stash.Page(page)[static_cast<size_t>(x)][static_cast<size_t>(y)]; }
	/// Marks every cell of the page used by one filler item.
	static void FillPage(uint32_t page)
	{
		// The number is read after the filler is appended, so it is the filler's index plus one.
		// The fill overwrites whatever the page's cells held before, without removing those items
		// from the list.
		Stash.items.push_back(Make(HeroItem::Potion));
		const auto value = static_cast<uint16_t>(Stash.items.size());
		for (auto &column : Stash.Page(page))
			column.fill(value);
	}

	test::Arena arena_;
	test::SizedItemServices items_;

private:
	ItemServices *previousItems_ = nullptr;
};

TEST_F(StashTest, ADroppedItemIsCentredOnTheNearestCellEdgeAndKeptOnThePage)
{
	// Cells are 29 pixels apart, starting at (17, 48): column 5 begins at 17 + 5 * 29 = 162 and
	// row 2 at 48 + 2 * 29 = 106. For an item two cells wide, the first 15 pixels of a cell pick
	// the edge on its left. A top-left cell that would push the item off the 10 x 10 grid is
	// pulled back, so a 2 x 3 item aimed at (9, 9) lands at (8, 7), ending on column 9 and row 9.
	struct Row {
		const char *what;
		Point point; ///< relative to the stash panel
		ItemCellSize size;
		Point topLeft;
	};
	// Column 5 starts at x 162, row 2 at y 106.
	const Row rows[] = {
		{ "a 2-wide item in the left 15 pixels of column 5", { 162 + 14, 106 + 20 }, { 2, 1 }, { 4, 2 } },
		{ "in the right 14 pixels", { 162 + 15, 106 + 20 }, { 2, 1 }, { 5, 2 } },
		{ "in the left part of column 0 it stays at column 0", { 17 + 3, 106 + 20 }, { 2, 1 }, { 0, 2 } },
		{ "a 2-high item in the top 15 pixels of row 2", { 162 + 20, 106 + 14 }, { 1, 2 }, { 5, 1 } },
		{ "a 2 x 3 item on cell (9, 9)", { 17 + 29 * 9 + 20, 48 + 29 * 9 + 20 }, { 2, 3 }, { 8, 7 } },
		{ "a 1 x 1 item takes its cell", { 162 + 1, 106 + 1 }, { 1, 1 }, { 5, 2 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		const std::optional<Point> at = FindStashDropPosition(row.point, row.size);
		ASSERT_TRUE(at.has_value());
		EXPECT_EQ(*at, row.topLeft);
	}
	// The grid spans x 17 to 306, ten columns of 29 pixels. 16 is the last pixel before it and 17
	// + 290 = 307 the first one past it.
	EXPECT_FALSE(FindStashDropPosition({ 16, 60 }, { 1, 1 }).has_value()) << "left of the grid";
	EXPECT_FALSE(FindStashDropPosition({ 17 + 290, 60 }, { 1, 1 }).has_value()) << "right of the grid";
}

TEST_F(StashTest, ADropOverOneItemSwapsAndOverTwoDoesNothing)
{
	Player &hero = arena_.Hero();
	hero._pHeldItem = Make(HeroItem::Sword); // 1 x 3
	// The sword is three cells high and would be centred above the grid, so it is kept at the top
	// and covers rows 0 to 2 of column 0. Its recorded position is the lowest of them, (0, 2).
	PlaceHeldItemInStash(InCell({ 0, 0 }));
	ASSERT_TRUE(hero._pHeldItem.isEmpty());
	ASSERT_EQ(Stash.items.size(), 1u);
	EXPECT_EQ(Stash.items[0].position, Point(0, 2)) << "the bottom-left cell";
	EXPECT_EQ(At(0, 0, 0), 1);
	EXPECT_EQ(At(0, 0, 2), 1);

	hero._pHeldItem = Make(HeroItem::Potion);
	PlaceHeldItemInStash(InCell({ 1, 0 }));
	ASSERT_EQ(Stash.items.size(), 2u);

	// A 2 x 2 shield over column 0 and 1: two different items under it.
	hero._pHeldItem = Make(HeroItem::Shield);
	// Two pixels into cell (1, 1) is its left and upper part, so the 2 x 2 shield is centred on
	// cells (0, 0) to (1, 1). That covers the sword in column 0 and the potion at (1, 0).
	PlaceHeldItemInStash(InCell({ 1, 1 }, { 2, 2 }));
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Shield) << "over two items the drop does nothing";
	EXPECT_EQ(Stash.items.size(), 2u);

	// Over the potion alone: the shield takes its number and the potion ends in the hand.
	PlaceHeldItemInStash(InCell({ 2, 1 }, { 2, 2 }));
	// Aimed one column further right, the shield covers (1, 0) to (2, 1) and meets the potion
	// alone.
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Potion);
	ASSERT_EQ(Stash.items.size(), 2u);
	// The shield goes into the potion's place in the list, index 1, so its cells hold 2 and no
	// other item has to be renumbered.
	EXPECT_EQ(Stash.items[1].IDidx, HeroItem::Shield);
	EXPECT_EQ(At(0, 1, 0), 2);
	EXPECT_EQ(At(0, 2, 1), 2);
	EXPECT_EQ(At(0, 0, 0), 1) << "the sword stays";
	EXPECT_TRUE(Stash.changed);
}

TEST_F(StashTest, AutomaticPlacingSearchesFromTheCurrentPageAndWrapsFrom99To0)
{
	Stash.SetPage(99);
	// The filler takes index 0 and blocks the whole current page, so the shield placed later gets
	// index 1 and its cells on page 0 hold 2.
	FillPage(99);
	// With the second argument false the call only answers whether there is room. The answer is
	// the same as for the real placing, but the grid stays untouched.
	ASSERT_TRUE(AutoPlaceItemInStash(Make(HeroItem::Shield), false));
	EXPECT_TRUE(Stash.Page(0) == StashRecord::PageGrid {}) << "without persist nothing is placed";
	ASSERT_TRUE(AutoPlaceItemInStash(Make(HeroItem::Shield), true));
	EXPECT_EQ(At(0, 0, 0), 2) << "the first free place of page 0";
	EXPECT_EQ(At(0, 1, 1), 2);
	// The 2 x 2 shield fills (0, 0) to (1, 1), and the position kept with the item is the
	// bottom-left cell.
	EXPECT_EQ(Stash.items[1].position, Point(0, 1));
	EXPECT_EQ(Stash.currentPage, 99u) << "the current page stays";

	// Filling all pages, the current one included, leaves the wrapped search nowhere to stop, and
	// it has to end with a refusal.
	for (uint32_t page = 0; page < StashPageCount; ++page)
		FillPage(page);
	EXPECT_FALSE(AutoPlaceItemInStash(Make(HeroItem::Potion), true)) << "no page has room";
}

TEST_F(StashTest, GoldPastTheLimitAndArenaPotionsNeverEnter)
{
	Player &hero = arena_.Hero();
	// With room for exactly 100 coins, a pile of 101 is refused whole and not split, while a pile
	// of 100 brings the stash right up to the limit.
	Stash.gold = MaxStashGold - 100;
	EXPECT_FALSE(AutoPlaceItemInStash(Gold(101), true));
	hero._pHeldItem = Gold(101);
	PlaceHeldItemInStash(InCell({ 3, 3 }));
	EXPECT_EQ(hero._pHeldItem.value, 101) << "the pile stays in the hand";
	EXPECT_EQ(Stash.gold, MaxStashGold - 100);
	hero._pHeldItem = Gold(100);
	PlaceHeldItemInStash(InCell({ 3, 3 }));
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	EXPECT_EQ(Stash.gold, MaxStashGold);

	Item arena = Make(HeroItem::Potion);
	arena.miscId = item_misc_id::ArenaPotion;
	EXPECT_FALSE(AutoPlaceItemInStash(arena, true));
	hero._pHeldItem = arena;
	PlaceHeldItemInStash(InCell({ 3, 3 }));
	EXPECT_FALSE(hero._pHeldItem.isEmpty()) << "it stays in the hand";
	// The list is empty even though 100 coins went in: gold is counted in Stash.gold and takes
	// neither an entry nor a cell.
	EXPECT_TRUE(Stash.items.empty());
}

TEST_F(StashTest, AWithdrawalTakesOnlyWhatTheInventoryHoldsWhenItHappens)
{
	Player &hero = arena_.Hero();
	// 38 of the 40 cells used: room for two piles.
	for (int i = 0; i < 38; ++i)
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	// The stash has more than the inventory can take, so it is the two free cells, 10000 coins,
	// that cap the typed 99999.
	Stash.gold = 20000;
	OpenGoldWithdraw();
	ASSERT_TRUE(OpenPanels.goldWithdraw);
	SDL_Event typed {};
	typed.type = SDL_TEXTINPUT;
	std::strcpy(typed.text.text, "99999");
	EXPECT_TRUE(HandleGoldWithdrawTextInputEvent(typed));
	EXPECT_EQ(GoldWithdrawText(), "10000") << "the maximum is the inventory's room when the box opened";

	// The inventory fills while the box stays open: one pile's room is left.
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	// The room is worked out again when Return is pressed. The field still says 10000, but just
	// one cell is free by then, so a single full pile moves and the remainder is never taken from
	// the stash.
	GoldWithdrawKeyPress(SDLK_RETURN);
	EXPECT_FALSE(OpenPanels.goldWithdraw);
	EXPECT_EQ(hero._pGold, GoldPileLimit) << "only what fits moves";
	EXPECT_EQ(Stash.gold, 20000 - GoldPileLimit) << "the rest stays in the stash";

	// All 40 cells are used and the one gold pile is full, so the direct withdrawal of 500 must
	// leave the stash's gold as it is.
	ASSERT_EQ(RoomForGold(hero), 0) << "39 potions and a full pile";
	WithdrawGold(hero, 500);
	EXPECT_EQ(Stash.gold, 20000 - GoldPileLimit);

	Stash.gold = 10;
	OpenGoldWithdraw();
	GoldWithdrawKeyPress(SDLK_RETURN);
	EXPECT_EQ(Stash.gold, 10) << "an empty field withdraws nothing";
	EXPECT_FALSE(OpenPanels.goldWithdraw);
}

TEST_F(StashTest, TheGamesInputReachesTheOpenWithdrawBox)
{
	Player &hero = arena_.Hero();
	Stash.gold = 500;
	OpenStash();
	// The box is opened through the input services and fed through GameEventHandler, not by
	// calling the withdraw functions directly as the test above does. This checks the route from
	// the game's events to the box.
	GetInputServices().OpenGoldWithdrawBox();
	ASSERT_TRUE(OpenPanels.goldWithdraw) << "the flag the game's input and the host's status read";
	SDL_Event event {};
	event.type = SDL_TEXTINPUT;
	std::strcpy(event.text.text, "120");
	GameEventHandler(event, 0);
	EXPECT_EQ(GoldWithdrawText(), "120");
	// SDL_Event is a union, so the typed text is zeroed before the same object is filled in again
	// as a key press.
	event = {};
	event.type = SDL_KEYDOWN;
	event.key.keysym.sym = SDLK_RETURN;
	GameEventHandler(event, 0);
	EXPECT_FALSE(OpenPanels.goldWithdraw);
	EXPECT_EQ(hero._pGold, 120);
	EXPECT_EQ(Stash.gold, 380);
}

TEST_F(StashTest, NavigationButtonsStepAndStopAtTheEnds)
{
	struct Row {
		uint32_t from;
		int button;
		uint32_t to;
	};
	// Buttons 0 and 1 go back by ten pages and by one, buttons 3 and 4 forward by one and by ten.
	// Steps stop at the ends and do not wrap: 3 minus ten gives 0 and 95 plus ten gives 99, while
	// 12 goes to 2 and 50 to 60.
	const Row rows[] = { { 3, 0, 0 }, { 12, 0, 2 }, { 0, 1, 0 }, { 5, 1, 4 }, { 98, 3, 99 }, { 99, 3, 99 }, { 95, 4, 99 }, { 50, 4, 60 } };
	for (const Row &row : rows) {
		SCOPED_TRACE(testing::Message() << "page " << row.from << " button " << row.button);
		Stash.currentPage = row.from;
		const Rectangle button = StashNavButtonRect(row.button);
		const Point inside { button.x + 2, button.y + 2 };
		// The first call records which button is held, and the page does not turn until the
		// release. The release clears the record to -1 even when the page is already at its end
		// and does not change.
		CheckStashNavButtonHover(inside);
		EXPECT_EQ(StashPanel.pressedButton, row.button);
		ReleaseStashNavButton(inside);
		EXPECT_EQ(Stash.currentPage, row.to);
		EXPECT_EQ(StashPanel.pressedButton, -1);
	}
	Stash.currentPage = 5;
	const Rectangle back = StashNavButtonRect(1);
	// The press is inside the button but the release is 5 pixels left of its edge, so the held
	// button is dropped without a step.
	CheckStashNavButtonHover({ back.x + 1, back.y + 1 });
	ReleaseStashNavButton({ back.x - 5, back.y + 1 });
	EXPECT_EQ(Stash.currentPage, 5u) << "released outside the button";
}

TEST_F(StashTest, RemovingAnItemGivesTheLastItemItsNumberOnEveryPage)
{
	ASSERT_TRUE(AutoPlaceItemInStash(Make(HeroItem::Potion), true)); // 0 on page 0
	ASSERT_TRUE(AutoPlaceItemInStash(Make(HeroItem::Shield), true)); // 1 on page 0
	Stash.currentPage = 7;
	ASSERT_TRUE(AutoPlaceItemInStash(Make(HeroItem::Sword), true)); // 2 on page 7
	Stash.currentPage = 0;
	// The last entry, the sword at index 2, moves into the freed index 0, so its cells change from
	// 3 to 1. They are on page 7 while page 0 is current; if only the current page were rewritten,
	// they would point past the end of a list of two.
	RemoveStashItem(0);
	ASSERT_EQ(Stash.items.size(), 2u);
	EXPECT_EQ(Stash.items[0].IDidx, HeroItem::Sword);
	EXPECT_EQ(At(7, 0, 0), 1) << "the sword's cells on page 7 hold its new number";
	EXPECT_EQ(At(0, 0, 0), 0);
	EXPECT_EQ(At(0, 1, 0), 2) << "the shield keeps its number";
}

TEST_F(StashTest, TakingStraightToTheBeltOrTheBody)
{
	Player &hero = arena_.Hero();
	ASSERT_TRUE(AutoPlaceItemInStash(Make(HeroItem::Potion), true));
	// Every belt slot is taken first, to show that a direct take with no place to go does not fall
	// back to the hand.
	for (Item &slot : hero._pBelt)
		slot = Make(HeroItem::Potion);
	TakeItemFromStash(InCell({ 0, 0 }), true);
	EXPECT_EQ(Stash.items.size(), 1u) << "a full belt leaves the potion in the stash";
	EXPECT_TRUE(hero._pHeldItem.isEmpty());

	// Slot 3 is the single free one, so the potion has to arrive exactly there.
	hero._pBelt[3].clear();
	TakeItemFromStash(InCell({ 0, 0 }), true);
	EXPECT_TRUE(Stash.items.empty());
	EXPECT_EQ(hero._pBelt[3].IDidx, HeroItem::Potion);

	ASSERT_TRUE(AutoPlaceItemInStash(Make(HeroItem::Shield), true));
	// The shield covers (0, 0) to (1, 1), and the click is on its bottom-right cell: any covered
	// cell leads to the item. With the second argument false it goes to the hand.
	TakeItemFromStash(InCell({ 1, 1 }), false);
	EXPECT_EQ(hero._pHeldItem.IDidx, HeroItem::Shield) << "into the hand";
	EXPECT_TRUE(Stash.items.empty());
}

TEST_F(StashTest, UsingAnItemFromTheStash)
{
	// The result of UseStashItem says whether the click was dealt with, not whether the item was
	// consumed. It is true for all three rows, and the size of the list tells the two outcomes
	// apart.
	struct Row {
		const char *what;
		item_misc_id misc;
		bool stays;
	};
	const Row rows[] = {
		{ "a map of doom stays", item_misc_id::MapOfDoom, true },
		{ "a scroll is not read from the stash", item_misc_id::Scroll, true },
		{ "a potion is used up", item_misc_id::Heal, false },
	};
	items_.ChangeCursor(CursorHand);
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		Stash.Reset();
		// The three variants share the potion's base data and differ in miscId alone, so the
		// different outcomes come from that field.
		Item item = Make(HeroItem::Potion);
		item.miscId = row.misc;
		ASSERT_TRUE(AutoPlaceItemInStash(item, true));
		EXPECT_TRUE(UseStashItem(0));
		EXPECT_EQ(Stash.items.size(), row.stays ? 1u : 0u);
	}
	Stash.Reset();
	ASSERT_TRUE(AutoPlaceItemInStash(Make(HeroItem::Shield), true));
	EXPECT_FALSE(UseStashItem(0)) << "a shield is not usable: the right click goes on";
	EXPECT_EQ(Stash.items.size(), 1u);
}

TEST_F(StashTest, CtrlClickInTheInventoryMovesTheHoveredItemIntoTheOpenStash)
{
	Player &hero = arena_.Hero();
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Shield), false));
	OpenPanels.InventoryOpen = OpenPanels.StashOpen = true;
	// The click acts on the hovered slot held in the item services' targets, so the test sets that
	// slot and needs no mouse position. The second argument of HandleInventoryClick stands for
	// Ctrl.
	items_.targets.inventorySlot = InvLocInventoryFirst;
	HandleInventoryClick(false, true);
	EXPECT_EQ(hero._pNumInv, 0);
	ASSERT_EQ(Stash.items.size(), 1u);
	EXPECT_EQ(Stash.items[0].IDidx, HeroItem::Shield);
	EXPECT_TRUE(hero._pHeldItem.isEmpty());

	for (uint32_t page = 0; page < StashPageCount; ++page)
		FillPage(page);
	ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Potion), false));
	// The hovered slot is still the first inventory entry, which the potion took over once the
	// shield had left. With no room on any page the Ctrl+click must leave it there and must not
	// turn into an ordinary pick-up.
	HandleInventoryClick(false, true);
	EXPECT_EQ(hero._pNumInv, 1) << "a full stash takes nothing";
	EXPECT_TRUE(hero._pHeldItem.isEmpty()) << "and the item is not picked up";
}

// Moving an item from each kind of place into the stash tells the other players the place is empty: the
// command of the emptied body slot, inventory cell or belt slot.
TEST_F(StashTest, AnItemMovedIntoTheStashIsAnnouncedAsGoneFromItsPlace)
{
	Player &hero = arena_.Hero();
	ASSERT_EQ(&hero, LocalPlayer());
	// A param of -1 marks a value that depends on where the inventory put the shield; the loop
	// works it out from the grid.
	const struct {
		const char *place;
		int location;
		uint8_t command;
		int32_t param;
	} cases[] = {
		{ "the head", static_cast<int>(BodySlot::Head), CmdRemoveEquipment, static_cast<int32_t>(BodySlot::Head) },
		{ "the inventory", InvLocInventoryFirst, CmdInventoryRemoval, -1 }, // the first cell the entry covers
		{ "the belt", InvLocBeltFirst + 2, CmdBeltRemoval, 2 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.place);
		// Each case starts again with an item in all three kinds of place, so that the transfer
		// has to pick the one at its own location and the stash ends with a single item.
		test::ClearBelongings(hero);
		Stash.Reset();
		hero._pEquipment[static_cast<int>(BodySlot::Head)] = Make(HeroItem::Cap);
		ASSERT_TRUE(PlaceItemInInventory(hero, Make(HeroItem::Shield), false));
		hero._pBelt[2] = Make(HeroItem::Potion);
		// Grid cells name their inventory entry by its number plus one, and the sign can differ
		// between the cells of one item. Comparing the absolute value with 1 finds the first cell
		// of entry 0 whatever its sign.
		const auto covered = std::find_if(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), [](int8_t cell) { return std::abs(cell) == 1; });
		const int32_t param = c.param >= 0 ? c.param : static_cast<int32_t>(covered - std::begin(hero._pInvGrid));
		MultiplayerServices &net = GetMultiplayerServices();
		// The queue is emptied after the items are set out, so the commands found below come from
		// the transfer alone.
		net.queuedCommands.clear();
		ASSERT_TRUE(TransferToStash(hero, c.location));
		ASSERT_EQ(Stash.items.size(), 1u);
		const auto sent = std::find_if(net.queuedCommands.begin(), net.queuedCommands.end(),
		    [&](const NetCommand &command) { return command.id == c.command && command.params[0] == param; });
		EXPECT_NE(sent, net.queuedCommands.end()) << "command " << static_cast<int>(c.command) << " not among the " << net.queuedCommands.size() << " sent";
	}
}

/// Item services whose every picture is a 10 x 10 block of colour 77.
struct PictureItemServices : test::SizedItemServices {
	PictureItemServices()
	    : bytes(clx_fixture::BlockList(10, 10, 1, 77, std::nullopt))
	{
	}
	std::optional<ClxSprite> CursorSprite(int32_t cursor) override
	{
		(void)cursor;
		// The sprite is read from the buffer held by this object, whichever cursor is asked for,
		// so the object has to outlive the drawing.
		return ClxSpriteList(bytes.data())[0];
	}
	std::vector<uint8_t> bytes;
};

/// An engine that draws (the tests' default runs headless).
struct ShownEngine : EngineServices {
	// DrawStash is tested for the pixels it leaves, so the engine must not report a headless run
	// here.
	bool IsHeadless() override { return false; }
};

// Copies by iterator range, so zero bytes inside the art data are kept and do not end the string
// early.
std::string Bytes(const std::vector<uint8_t> &data)
{
	return { data.begin(), data.end() };
}

TEST_F(StashTest, ThePageShownTintsItsItemsCellsAndOutlinesTheHoveredItem)
{
	// Panel and button art that draw nothing, so that the grey background shows what the page adds.
	level_fixture::LevelAssets art;
	art.AddToArchive("data\\stash.clx", Bytes(clx_fixture::BlockList(320, 352, 1, 0, 0)));
	art.AddToArchive("data\\stashnavbtns.clx", Bytes(clx_fixture::BlockList(27, 16, 5, 0, 0)));
	art.Install();
	PictureItemServices pictures;
	ItemServices *previous = SetItemServices(&pictures);
	ShownEngine shown;
	EngineServices *previousEngine = SetEngineServices(&shown);
	Item potion = Make(HeroItem::Potion);
	potion.magical = item_quality::Magic;
	Item shield = Make(HeroItem::Shield);
	shield.magical = item_quality::Unique;
	ASSERT_TRUE(AutoPlaceItemInStash(potion, true)); // (0, 0)
	ASSERT_TRUE(AutoPlaceItemInStash(shield, true)); // (1, 0) to (2, 1)
	Stash.Page(1)[5][5] = 1;                         // another page is not drawn
	// Hovered items are named by their index in the list, without the added one that grid cells
	// use: 1 is the shield.
	StashPanel.hoveredItem = 1;

	// A single flat colour makes each change readable as a number: a magic item's cell is expected
	// at 250 - 63 = 187 and a unique one's at 250 - 47 = 203.
	constexpr uint8_t Grey = 250;
	SdlSurfaceUniquePtr screen = CreatePalettedSurface(640, 480);
	// The pitch can be wider than the 640 visible pixels, so the fill uses pitch times height and
	// the lookup below steps by pitch as well.
	std::memset(screen->pixels, Grey, static_cast<size_t>(screen->pitch) * 480);
	DrawStash(Surface(screen.get()));
	FreeStashGraphics();
	// Both replaced services are local objects of this test, so the earlier ones go back before
	// those objects are destroyed.
	SetEngineServices(previousEngine);
	SetItemServices(previous);
	const auto at = [&screen](Point cell, Point offset) {
		const Point corner = GetStashSlotPosition(cell);
		return static_cast<const uint8_t *>(screen->pixels)[(corner.y + offset.y) * screen->pitch + corner.x + offset.x];
	};
	EXPECT_EQ(at({ 0, 0 }, { 20, 5 }), Grey - 63) << "the magic potion's cell";
	// The tint covers offsets 0 to 27 of a cell and offset 28 is the line, which makes up the 29
	// pixels from one cell to the next.
	EXPECT_EQ(at({ 0, 0 }, { 27, 27 }), Grey - 63) << "its 28 x 28 square";
	EXPECT_EQ(at({ 0, 0 }, { 28, 5 }), Grey) << "the line between two cells stays";
	EXPECT_EQ(at({ 0, 0 }, { 5, 25 }), 77) << "the picture over the tint, from the cell's bottom-left";
	// The picture is 10 pixels wide and starts at the cell's left edge, so it ends at offset 9.
	// Offset 10 is the first pixel beside it, where an outline would show; the same spot is
	// checked for the hovered shield below.
	EXPECT_EQ(at({ 0, 0 }, { 10, 25 }), Grey - 63) << "no outline around an item not hovered";
	EXPECT_EQ(at({ 2, 0 }, { 20, 5 }), Grey - 47) << "every cell of the unique shield";
	EXPECT_EQ(at({ 2, 1 }, { 20, 5 }), Grey - 47);
	// The shield covers (1, 0) to (2, 1), so its bottom-left cell is (1, 1), and the picture is
	// drawn once there, not in each cell.
	EXPECT_EQ(at({ 1, 1 }, { 5, 25 }), 77) << "the shield's picture stands on its bottom-left cell";
	EXPECT_EQ(at({ 1, 1 }, { 10, 25 }), ItemOutlineColor(Stash.items[1], true)) << "the hovered shield is outlined";
	EXPECT_EQ(at({ 3, 0 }, { 20, 5 }), Grey) << "a free cell";
	EXPECT_EQ(at({ 5, 5 }, { 20, 5 }), Grey) << "a cell used on another page";
}

} // namespace
} // namespace morvellian
