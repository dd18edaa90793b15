/*
 * Turns a pad direction into one move inside whichever panel GetPanelNavigator picks. The handler
 * first passes the direction through its own repeater and stops when that yields no step. The item
 * panels then compute a new slot or cell, store it in the shared Focus and put the pointer on it,
 * so a later click acts there. MoveHorizontal and MoveVertical hold the inventory's rules, while
 * the stash and the visual store share grid helpers and hand over to the inventory at their edges.
 * Lists and pages change their selection instead of the pointer. When no slot or cell has the
 * focus, the item panels begin from the pointer's position.
 */
#include "game/pad_navigation.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/lifecycle.hpp"
#include "game/input_services.hpp"
#include "hud/spell_book.hpp"
#include "hud/spell_list.hpp"
#include "inventory/inventory_panel.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "menus/menu_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian {

// Kept between calls and shared by the inventory, stash and store code. StashMove and
// VisualStoreMove look at inventorySlot first, so code that moves the focus onto a stash or store
// cell must set it to -1, or the next step still runs in the inventory.
PadFocus Focus;

namespace {

constexpr int GridFirst = 7;
constexpr int GridLast = 46;
constexpr int BeltFirst = 47;
constexpr int BeltLast = 54;
constexpr int GridColumns = 10;
constexpr int StashSize = 10;
constexpr int StoreColumns = 10;
constexpr int StoreRows = 9;

// One repeater per panel, so that the repeat state of one panel does not hold back or trigger a
// step in another.
DirectionRepeater inventoryRepeater { 150 };
DirectionRepeater stashRepeater { 150 };
DirectionRepeater storeRepeater { 150 };
DirectionRepeater speedbookRepeater { 200 };
DirectionRepeater statRepeater { 200 };
DirectionRepeater questLogRepeater { 200 };
DirectionRepeater spellbookRepeater { 200 };
DirectionRepeater storeTextRepeater { 200 };

// Pointer targets for body slots 0..6, relative to the right panel's corner and indexed by the
// slot number.
constexpr Point BodySlotPointerPoints[7] = { { 161, 31 }, { 61, 191 }, { 262, 191 }, { 219, 46 }, { 46, 118 }, { 277, 118 }, { 161, 118 } };

Player *Hero()
{
	return LocalPlayer();
}

const Item *HeldItem()
{
	const Player *hero = Hero();
	// Null stands for both "no local player" and "nothing held", so callers treat the two alike as
	// an empty hand.
	return hero != nullptr && !hero->_pHeldItem.isEmpty() ? &hero->_pHeldItem : nullptr;
}

ItemCellSize SizeOf(const Item *item)
{
	// An empty hand counts as 1 x 1, which lets the footprint code run without a special case.
	return item != nullptr ? GetInventorySize(*item) : ItemCellSize { 1, 1 };
}

int TypeOf(const Item &item)
{
	return static_cast<int>(item.type);
}

bool IsGridSlot(int slot)
{
	return slot >= GridFirst && slot <= GridLast;
}

bool IsBeltSlot(int slot)
{
	return slot >= BeltFirst && slot <= BeltLast;
}

int ColumnOf(int slot)
{
	// Meaningful for grid slots: slot 26 gives (26 - 7) % 10 = column 9 and, in RowOf, 19 / 10 =
	// row 1. Test IsGridSlot first where body or belt slots can arrive.
	return (slot - GridFirst) % GridColumns;
}

int RowOf(int slot)
{
	return (slot - GridFirst) / GridColumns;
}

/// The item number in a grid slot's cell (0 empty).
int CellItem(int slot)
{
	const Player *hero = Hero();
	if (hero == nullptr || !IsGridSlot(slot))
		return 0;
	// Cells may hold an item's number with either sign. Dropping the sign makes all cells of one
	// item compare equal, which the skipping in StepSideways and StepVertically needs.
	return std::abs(hero->_pInvGrid[slot - GridFirst]);
}

Point Offset(Point a, int dx, int dy)
{
	return { a.x + dx, a.y + dy };
}

int Distance(Point a, Point b, bool sideways)
{
	// Sideways tripling of the height difference favours slots at the same height: a slot 40 to
	// the right scores 40, one 15 lower scores 45 and loses although it is closer.
	return std::abs(a.x - b.x) + (sideways ? 3 : 1) * std::abs(a.y - b.y);
}

/// The body slot the held item's type belongs to for a move from the grid's top row (-1 none).
int BodySlotForType(int type, int column)
{
	switch (type) {
	case 1:
	case 2:
	case 3:
	case 4:
	case 10: return 4;
	case 5: return 5;
	case 6:
	case 8:
	case 9: return 6;
	case 7: return 0;
	// Type 12 fits two body slots, so the column decides: columns 0..4 lead to slot 1 and columns
	// 5..9 to slot 2.
	case 12: return column <= 4 ? 1 : 2;
	case 13: return 3;
	default: return -1;
	}
}

void MovePointerTo(Point target)
{
	// Leaves the cursor alone when it is already on the target.
	if (MousePosition == target)
		return;
	SetCursorPosition(target);
}

/// One step left or right in the grid with an empty hand, skipping the cells of the item under the focus.
int StepSideways(int slot, int dx)
{
	const int item = CellItem(slot);
	const int column = ColumnOf(slot);
	int next = slot;
	// Nine steps cross the whole row from one end to the other. With a two-cell item in slots 7
	// and 8, a step right from 7 passes 8 and lands on 9. If the item reaches the side of the
	// grid, the focus stays where it was.
	for (int step = 1; step <= 9; ++step) {
		const int targetColumn = column + dx * step;
		if (targetColumn < 0 || targetColumn >= GridColumns)
			return slot;
		next = slot + dx * step;
		if (item == 0 || CellItem(next) != item)
			return next;
	}
	return next;
}

/// One row up or down in the grid with an empty hand, skipping the item's cells; -1 when the step leaves
/// the grid through its top, -2 through its bottom.
int StepVertically(int slot, int dy)
{
	const int item = CellItem(slot);
	// Four steps cover the grid's four rows. From slot 9 on an item that also fills 19, a step
	// down passes 19 and returns 29. Leaving the grid is reported by a negative code, because only
	// the caller knows which body or belt slot lies beyond.
	for (int step = 1; step <= 4; ++step) {
		const int next = slot + dy * GridColumns * step;
		if (next < GridFirst)
			return -1;
		if (next > GridLast)
			return -2;
		if (item == 0 || CellItem(next) != item)
			return next;
	}
	return slot;
}

int BodySlotFromTopRow(int column)
{
	// Columns 0..2 lie below body slot 1, columns 3..6 below slot 6 and columns 7..9 below slot 2.
	// MoveVertical's way down uses the same split, so going up and down again returns to the same
	// column.
	if (column <= 2)
		return 1;
	if (column <= 6)
		return 6;
	return 2;
}

int MoveHorizontal(int slot, AxisX x)
{
	if (x == AxisX::None)
		return slot;
	const Item *held = HeldItem();
	const bool left = x == AxisX::Left;
	if (slot < GridFirst) {
		if (held == nullptr) {
			// Indexed by body slot. An entry equal to its own index ends a row: going right runs
			// 4, 6, 5 and stops, 1 to 2 and stops, 0 to 3 and stops.
			static constexpr int Left[7] = { 0, 1, 1, 0, 4, 6, 4 };
			static constexpr int Right[7] = { 3, 2, 2, 3, 6, 5, 5 };
			return left ? Left[slot] : Right[slot];
		}
		const int type = TypeOf(*held);
		// A held item moves only between body slots that take its type: these types switch between
		// 4 and 5, type 12 between 1 and 2, and the others have no second slot to go to.
		const bool hand = (type >= 1 && type <= 5) || type == 10;
		if (hand)
			return left ? 4 : 5;
		if (type == 12)
			return left ? 1 : 2;
		return slot;
	}
	if (held == nullptr) {
		// The belt is one row without multi-cell items to skip, so the step is plain and stops at
		// 47 and 54.
		if (IsBeltSlot(slot)) {
			if (left)
				return slot == BeltFirst ? slot : slot - 1;
			return slot == BeltLast ? slot : slot + 1;
		}
		return StepSideways(slot, left ? -1 : 1);
	}
	const int width = SizeOf(held).width;
	if (left) {
		// Without this stop, subtracting one would go from the first column to the end of the row
		// above, or from the belt into the grid.
		if (slot == BeltFirst || (IsGridSlot(slot) && ColumnOf(slot) == 0))
			return slot;
		return slot - 1;
	}
	// The slot is the held item's left column, so slot + width is the first cell beyond it. The
	// values 17, 27, 37 and 47 are the starts of the next rows and 55 is the end of the belt. A
	// two-wide item at slot 15 gives 17 and stays, as it already fills columns 8 and 9.
	const int edge = slot + width;
	if (edge == 17 || edge == 27 || edge == 37 || edge == 47 || edge == 55)
		return slot;
	return slot + 1;
}

int MoveVertical(int slot, AxisY y)
{
	if (y == AxisY::None)
		return slot;
	const Item *held = HeldItem();
	const bool up = y == AxisY::Up;
	// A reference into Focus: the column is written when an empty hand leaves the grid through its
	// top, and read when it comes back down from a body slot.
	int &column = Focus.rememberedColumn;
	if (slot < GridFirst) {
		if (held == nullptr) {
			if (up) {
				// Upward chains run 1, 4, 0 on one side, 2, 5, 3 on the other, and 6 to 0 in the
				// middle. Slots 0 and 3 lead to themselves and so are the top.
				static constexpr int Up[7] = { 0, 4, 5, 3, 0, 3, 0 };
				return Up[slot];
			}
			switch (slot) {
			case 0: return 6;
			// The remembered column is used only if it lies below this body slot, else a fixed
			// slot is taken. After leaving column 4, going down gives slot 11; with column 0
			// remembered it gives 12.
			case 6: return column >= 3 && column <= 6 ? GridFirst + column : 12;
			case 4: return 1;
			case 1: return column > 2 ? 8 : GridFirst + column;
			case 2: return column >= 7 && column <= 9 ? GridFirst + column : 15;
			case 3: return 5;
			case 5: return 2;
			default: return slot;
			}
		}
		if (up)
			return slot;
		// A held item enters the top row at fixed slots that leave room for its width: a two-wide
		// item entering at 15 fills columns 8 and 9. The remembered column plays no part here.
		switch (slot) {
		case 0:
		case 6: return 11;
		case 1:
		case 4: return SizeOf(held).width == 1 ? 8 : 7;
		default: return 15;
		}
	}
	if (held == nullptr) {
		if (IsBeltSlot(slot))
			return up ? slot - 10 : slot;
		const int next = StepVertically(slot, up ? -1 : 1);
		// The column is saved before the focus leaves the grid, since a body slot has no column to
		// recover it from.
		if (next == -1) {
			column = ColumnOf(slot);
			return BodySlotFromTopRow(column);
		}
		// The belt has eight slots below the bottom row's ten columns, so 37..44 lead to 47..54,
		// while 45 and 46 have nothing beneath them and keep the focus.
		if (next == -2) {
			const int from = slot;
			return from >= 37 && from <= 44 ? from + 10 : slot;
		}
		return next;
	}
	const ItemCellSize size = SizeOf(held);
	if (up) {
		// One row up is ten slots less, and that also holds from the belt: 47 - 10 is 37, the cell
		// right above it. From the top row the item goes to the body slot for its type, or stays
		// if it has none.
		if (IsBeltSlot(slot) || (IsGridSlot(slot) && RowOf(slot) >= 1))
			return slot - 10;
		const int body = BodySlotForType(TypeOf(*held), ColumnOf(slot));
		return body >= 0 ? body : slot;
	}
	if (IsBeltSlot(slot))
		return slot;
	// The slot is the item's top row, so slot + 10 x height is the row that a step down would
	// newly cover. An item three high moves from 7 (37 is in the grid) but not from 17 (47 is
	// not).
	if (slot + 10 * size.height <= GridLast)
		return slot + 10;
	// Of held items, only a 1 x 1 item of type 0 may step from the grid onto the belt.
	const bool beltItem = size.width == 1 && size.height == 1 && TypeOf(*held) == 0;
	if (beltItem && slot >= 37 && slot <= 44)
		return slot + 10;
	return slot;
}

void PlacePointerForSlot(int slot)
{
	// A negative slot means no focus, and the pointer then goes to the screen's corner.
	if (slot < 0 || slot > BeltLast) {
		MovePointerTo({ 0, 0 });
		return;
	}
	if (slot < GridFirst) {
		MovePointerTo(GetEquipSlotPosition(slot));
		return;
	}
	if (IsBeltSlot(slot)) {
		MovePointerTo(GetSlotCenter(slot));
		return;
	}
	// In the grid the pointer aims at the middle of a footprint, not of a cell. A held item's
	// footprint starts at the slot itself. With an empty hand it starts at the first cell of the
	// item there, whichever of its cells has the focus.
	int anchor = slot;
	ItemCellSize size { 1, 1 };
	const Player *hero = Hero();
	if (const Item *held = HeldItem(); held != nullptr) {
		size = SizeOf(held);
	} else if (hero != nullptr) {
		const int item = CellItem(slot);
		const int first = FirstGridSlotOfItem(item);
		if (first >= 0) {
			anchor = first;
			// Cell numbers start at 1 and the inventory list at 0. A found first slot already
			// proves that the number is not 0, so the index cannot be -1.
			size = GetInventorySize(hero->_pInventory[item - 1]);
		}
	}
	const Point centre = GetSlotCenter(anchor);
	// Moves from the first cell's centre to the footprint's centre with 28-pixel cells: an item 2
	// wide and 3 high adds 14 and 28, a 1 x 1 item adds nothing.
	MovePointerTo({ centre.x + (size.width * 28 - 28) / 2, centre.y + (size.height * 28 - 28) / 2 });
}

void MoveInInventoryStep(AxisDirection direction)
{
	// Without a focus, the slot nearest the pointer becomes the starting point, and the step is
	// then applied to it in the same call.
	if (Focus.inventorySlot < 0)
		Focus.inventorySlot = FindNearestSlot(MousePosition, HeldItem(), false);
	Focus.inventorySlot = std::min(Focus.inventorySlot, BeltLast);
	const int before = Focus.inventorySlot;
	// The vertical move starts from the result of the horizontal one, so a diagonal makes both:
	// right and down from slot 7 with an empty hand over empty cells gives 8, then 18.
	int slot = MoveHorizontal(before, direction.x);
	slot = MoveVertical(slot, direction.y);
	Focus.inventorySlot = slot;
	if (slot != before)
		PlacePointerForSlot(slot);
}

// ---- Stash and visual store grids ----

struct GridSpace {
	// Size and lookups of one grid, held as plain function pointers so that the stepping and
	// pointer code below serves both the stash and the store. The code using itemAt takes a
	// negative number as an empty cell.
	int columns;
	int rows;
	Point (*position)(Point cell);
	int (*itemAt)(Point cell);
	Point (*itemCell)(int item);
	Point (*itemSize)(int item);
};

Point StashPosition(Point cell)
{
	return GetInputServices().StashCellPosition(cell);
}
int StashItem(Point cell)
{
	return GetInputServices().StashItemAt(cell);
}
Point FindStashCellOfItem(int item)
{
	return GetInputServices().StashItemCell(item);
}
Point StashSizeOf(int item)
{
	return GetInputServices().StashItemSize(item);
}
Point StorePosition(Point cell)
{
	return GetInputServices().StoreCellPosition(cell);
}
int StoreItem(Point cell)
{
	return GetInputServices().StoreItemAt(cell);
}
Point StoreCell(int item)
{
	return GetInputServices().StoreItemCell(item);
}
Point StoreSizeOf(int item)
{
	return GetInputServices().StoreItemSize(item);
}

constexpr GridSpace StashGrid { StashSize, StashSize, StashPosition, StashItem, FindStashCellOfItem, StashSizeOf };
constexpr GridSpace StoreGrid { StoreColumns, StoreRows, StorePosition, StoreItem, StoreCell, StoreSizeOf };

/// The size used on a grid: the held item's, else the item's at the cell, else 1 x 1.
Point GridSizeAt(const GridSpace &grid, Point cell)
{
	// The held item wins, so the cell passed in matters only with an empty hand.
	if (const Item *held = HeldItem(); held != nullptr) {
		const ItemCellSize size = SizeOf(held);
		return { size.width, size.height };
	}
	const int item = grid.itemAt(cell);
	return item >= 0 ? grid.itemSize(item) : Point { 1, 1 };
}

/// The pointer on a grid cell: its position plus 14 x the size; an empty hand over an item uses the item's
/// first cell and size.
void PlacePointerOnGridCell(const GridSpace &grid, Point cell)
{
	Point anchor = cell;
	Point size { 1, 1 };
	if (const Item *held = HeldItem(); held != nullptr) {
		const ItemCellSize held_size = SizeOf(held);
		size = { held_size.width, held_size.height };
	} else if (const int item = grid.itemAt(cell); item >= 0) {
		anchor = grid.itemCell(item);
		size = grid.itemSize(item);
	}
	const Point position = grid.position(anchor);
	MovePointerTo({ position.x + 14 * size.x, position.y + 14 * size.y });
}

/// A step of one axis on a grid; false when the step leaves the grid at that side.
bool StepOnGrid(const GridSpace &grid, Point &cell, int dx, int dy, Point size)
{
	// Only an empty hand skips over the cells of an item. A held item moves by single cells, so it
	// can be lined up anywhere.
	const int item = HeldItem() == nullptr ? grid.itemAt(cell) : -1;
	Point next = cell;
	for (;;) {
		next = Offset(next, dx, dy);
		// The cell is the footprint's top left, so the limit shrinks with its size: a held item
		// two wide may stand at column 8 of 10 at most. On this return the caller's cell is
		// unchanged, and callers use it to choose where to go next.
		if (next.x < 0 || next.y < 0 || next.x > grid.columns - size.x || next.y > grid.rows - size.y)
			return false;
		if (item < 0 || grid.itemAt(next) != item)
			break;
	}
	cell = next;
	return true;
}

/// The inventory slot nearest (x + 3y) to the inventory panel's left edge at a height.
int NearestInventorySlotFromLeft(int y)
{
	const Rectangle panel = RightPanelRect();
	return FindNearestSlot({ panel.x, y }, HeldItem(), true);
}

bool IsInventoryLeftEdge(int slot)
{
	// Judged by the item's first cell under an empty hand: on slot 8 of an item that starts at
	// slot 7, a step left leaves the inventory at once, since the item already touches the left
	// side.
	int anchor = slot;
	if (IsGridSlot(slot) && HeldItem() == nullptr) {
		const int first = FirstGridSlotOfItem(CellItem(slot));
		if (first >= 0)
			anchor = first;
	}
	return anchor == 0 || anchor == 1 || anchor == 3 || anchor == 4 || anchor == 6 || anchor == 7 || anchor == 17 || anchor == 27 || anchor == 37;
}

/// The anchor slot of the slot for moves out of the inventory: the item's first cell under an empty hand.
int AnchorSlot(int slot)
{
	if (IsGridSlot(slot) && HeldItem() == nullptr) {
		const int first = FirstGridSlotOfItem(CellItem(slot));
		if (first >= 0)
			return first;
	}
	return slot;
}

} // namespace

Point GetSlotCenter(int slot)
{
	if (IsBeltSlot(slot)) {
		// The belt is drawn in the main panel, not the right one, in steps of 29 pixels. Slot 49
		// is the third cell, so its centre lies 205 + 58 + 14 = 277 from the panel's left.
		const Rectangle &panel = MainPanelRect();
		const int i = slot - BeltFirst;
		return { panel.x + 205 + 29 * i + 14, panel.y + 5 + 14 };
	}
	const Rectangle rect = InventorySlotRect(slot);
	const Rectangle panel = RightPanelRect();
	return { panel.x + rect.x + rect.width / 2, panel.y + rect.y + rect.height / 2 };
}

Point GetEquipSlotPosition(int slot)
{
	// Guards the table, which has entries for the seven body slots only.
	if (slot < 0 || slot > 6)
		return { 0, 0 };
	const Rectangle panel = RightPanelRect();
	return { panel.x + BodySlotPointerPoints[slot].x, panel.y + BodySlotPointerPoints[slot].y };
}

int FindNearestSlot(Point point, const Item *held, bool sideways)
{
	int candidates[8];
	int count = 0;
	if (held == nullptr) {
		// An empty hand may go to any body slot, a held item only to the one for its type. Grid
		// slots are considered in both cases further down, belt slots in neither.
		for (int slot = 0; slot < GridFirst; ++slot)
			candidates[count++] = slot;
	} else {
		switch (TypeOf(*held)) {
		case 1:
		case 2:
		case 3:
		case 4:
		case 10: candidates[count++] = 4; break;
		case 5: candidates[count++] = 5; break;
		case 6:
		case 8:
		case 9: candidates[count++] = 6; break;
		case 7: candidates[count++] = 0; break;
		case 12:
			// Type 12 has two possible slots. The nearer one is entered, with slot 1 winning a
			// tie.
			candidates[count++] = Distance(point, GetSlotCenter(1), sideways) <= Distance(point, GetSlotCenter(2), sideways) ? 1 : 2;
			break;
		case 13: candidates[count++] = 3; break;
		default: break;
		}
	}
	int best = 0;
	int bestDistance = std::numeric_limits<int>::max();
	const auto consider = [&](int slot) {
		const int distance = Distance(point, GetSlotCenter(slot), sideways);
		// The strict comparison keeps the earlier slot on equal distances, so a body slot wins
		// over a grid slot. The grid always supplies candidates, so the initial 0 is never
		// returned unmeasured.
		if (distance < bestDistance) {
			best = slot;
			bestDistance = distance;
		}
	};
	for (int i = 0; i < count; ++i)
		consider(candidates[i]);
	for (int slot = GridFirst; slot <= GridLast; ++slot)
		consider(slot);
	return best;
}

Point FindNearestStashCell(Point point)
{
	Point best { 0, 0 };
	int bestDistance = std::numeric_limits<int>::max();
	// Measures every cell, row by row. On equal distances the upper row wins, then the column
	// further left.
	for (int y = 0; y < StashSize; ++y) {
		for (int x = 0; x < StashSize; ++x) {
			const int distance = Distance(point, GetInputServices().StashCellPosition({ x, y }), false);
			if (distance < bestDistance) {
				best = { x, y };
				bestDistance = distance;
			}
		}
	}
	return best;
}

int FirstGridSlotOfItem(int itemNumber)
{
	// Zero marks an empty cell, and searching for it would return the first free cell as if an
	// item were there.
	if (itemNumber == 0)
		return -1;
	// Slots are searched from the top row and from left to right, so the first match is the top
	// left cell of an item's rectangle.
	for (int slot = GridFirst; slot <= GridLast; ++slot) {
		if (CellItem(slot) == itemNumber)
			return slot;
	}
	return -1;
}

PanelNavigator GetPanelNavigator()
{
	// The order decides when several panels are open. The stash and the store come before the
	// inventory because their handlers also move through the inventory's slots, which
	// MoveInInventory could not leave. The character panel takes part only while there are points
	// to spend, else the later panels get their turn.
	if (OpenPanels.SpellListOpen)
		return MoveInSpeedbook;
	if (OpenPanels.StashOpen)
		return StashMove;
	if (GetItemServices().IsVisualStoreOpen())
		return VisualStoreMove;
	if (OpenPanels.InventoryOpen)
		return MoveInInventory;
	const Player *hero = Hero();
	if (OpenPanels.CharacterPanelOpen && hero != nullptr && hero->_pStatPts > 0)
		return MoveToStatButton;
	if (OpenPanels.questLog)
		return MoveInQuestLog;
	if (OpenPanels.SpellBookOpen)
		return MoveInSpellbook;
	if (IsStoreOpen())
		return MoveInStoreText;
	return nullptr;
}

void PlacePointerOnFocusedSlot()
{
	PlacePointerForSlot(Focus.inventorySlot);
}

void FocusControllerOnInventory()
{
	Focus.inventorySlot = GridFirst;
	PlacePointerOnFocusedSlot();
}

void FocusControllerOnVisualStore()
{
	// The inventory and stash focus must go, since VisualStoreMove would otherwise continue in the
	// inventory. The origin flag is reset too, so Up from the belt does not jump to the store
	// before the focus has come from there.
	Focus.inventorySlot = -1;
	Focus.stashCell = { -1, -1 };
	Focus.storeCell = { 0, 0 };
	Focus.cameFromStore = false;
	const ItemCellSize size = SizeOf(HeldItem());
	const Point position = GetInputServices().StoreCellPosition({ 0, 0 });
	MovePointerTo({ position.x + 14 * size.width, position.y + 14 * size.height });
}

void ClearPadSlotFocus()
{
	// The next step then starts from wherever the pointer is. The store cell and the remembered
	// column are kept.
	Focus.inventorySlot = -1;
	Focus.stashCell = { -1, -1 };
}

void MoveInInventory(AxisDirection direction)
{
	const AxisDirection step = StepDirectionRepeater(inventoryRepeater, direction);
	if (step.IsNone())
		return;
	MoveInInventoryStep(step);
}

void StashMove(AxisDirection direction)
{
	AxisDirection step = StepDirectionRepeater(stashRepeater, direction);
	if (step.IsNone())
		return;
	// With no focus on either side, the side nearer to the pointer wins, and the stash wins a tie.
	// MoveInInventoryStep looks up its starting slot itself, so none is stored here.
	if (Focus.inventorySlot < 0 && Focus.stashCell.x < 0) {
		const int slot = FindNearestSlot(MousePosition, HeldItem(), false);
		const Point cell = FindNearestStashCell(MousePosition);
		if (Distance(MousePosition, GetSlotCenter(slot), false) < Distance(MousePosition, GetInputServices().StashCellPosition(cell), false)) {
			Focus.cameFromStash = false;
			MoveInInventoryStep(step);
			return;
		}
		Focus.stashCell = cell;
	}
	if (Focus.inventorySlot >= 0) {
		const Point heldSize = GridSizeAt(StashGrid, { 0, 0 });
		// Reverses the move from the stash's bottom row to the belt: belt slots 47..54 lead to
		// columns 2..9. The held item's height is taken off so that its lowest row meets the
		// bottom edge. Without the flag, Up goes to the inventory grid as usual.
		if (step.y == AxisY::Up && IsBeltSlot(Focus.inventorySlot) && Focus.cameFromStash) {
			Focus.stashCell = { Focus.inventorySlot - 45, StashSize - heldSize.y };
			Focus.inventorySlot = -1;
			// The vertical part is used up by the crossing. A diagonal's horizontal part is still
			// open and is carried out on the stash grid below.
			step.y = AxisY::None;
			if (step.x == AxisX::None) {
				PlacePointerOnGridCell(StashGrid, Focus.stashCell);
				return;
			}
		} else if (step.x == AxisX::Left && IsInventoryLeftEdge(Focus.inventorySlot)) {
			const Point centre = GetSlotCenter(AnchorSlot(Focus.inventorySlot));
			Point cell = FindNearestStashCell(centre);
			// The nearest cell is where the item's right column should be, so its left column lies
			// width - 1 further left: for a three-wide item, column 9 becomes 7.
			cell.x = std::max(0, cell.x - (heldSize.x - 1));
			Focus.stashCell = cell;
			Focus.inventorySlot = -1;
			step.x = AxisX::None;
			if (step.y == AxisY::None) {
				PlacePointerOnGridCell(StashGrid, Focus.stashCell);
				return;
			}
		} else {
			MoveInInventoryStep(step);
			return;
		}
	}

	Point cell = Focus.stashCell;
	const Point size = GridSizeAt(StashGrid, cell);
	if (step.x != AxisX::None) {
		if (!StepOnGrid(StashGrid, cell, step.x == AxisX::Left ? -1 : 1, 0, size)) {
			if (step.x == AxisX::Right) {
				Focus.stashCell = { -1, -1 };
				// The step failed without changing the local cell, so its height is still valid
				// although the focus was just cleared. The inventory is entered at about that
				// height.
				Focus.inventorySlot = NearestInventorySlotFromLeft(GetInputServices().StashCellPosition(cell).y);
				PlacePointerOnFocusedSlot();
			}
			return;
		}
	}
	if (step.y != AxisY::None) {
		if (!StepOnGrid(StashGrid, cell, 0, step.y == AxisY::Up ? -1 : 1, size) && step.y == AxisY::Down) {
			const Item *held = HeldItem();
			// Belt slots sit below columns 2..9, so column 2 leads to 47 and column 9 to 54.
			// Columns 0 and 1 would give 45 and 46, which are grid slots, and are therefore kept
			// out.
			if ((held == nullptr || GetInputServices().CanPlaceOnBelt(*held)) && cell.x >= 2) {
				Focus.stashCell = { -1, -1 };
				Focus.inventorySlot = cell.x + 45;
				Focus.cameFromStash = true;
				PlacePointerOnFocusedSlot();
				return;
			}
		}
	}
	Focus.stashCell = cell;
	PlacePointerOnGridCell(StashGrid, cell);
}

void VisualStoreMove(AxisDirection direction)
{
	AxisDirection step = StepDirectionRepeater(storeRepeater, direction);
	if (step.IsNone())
		return;
	InputServices &input = GetInputServices();
	const int tab = input.VisualStoreTab();
	const Item *held = HeldItem();
	// Clears the store cell along with setting the slot, so that the two sides do not both hold
	// the focus.
	const auto focusInventory = [&](int slot) {
		Focus.storeCell = { -1, -1 };
		Focus.inventorySlot = slot;
		PlacePointerOnFocusedSlot();
	};
	const auto focusButton = [&](Point cell) {
		Focus.storeCell = cell;
		// Rows outside the grid stand for buttons: row -1 has buttons 0 and 1, row 9 has buttons 2
		// and 3. The column is 0 or 1 in both.
		const int button = cell.y < 0 ? cell.x : 2 + cell.x;
		MovePointerTo(input.VisualStoreButtonCentre(button));
	};

	if (Focus.inventorySlot >= 0 || Focus.storeCell.x < 0) {
		// Unlike in the stash, a missing focus is sought among the inventory slots alone.
		// FocusControllerOnVisualStore is what sets a store cell at the start.
		if (Focus.inventorySlot < 0)
			Focus.inventorySlot = FindNearestSlot(MousePosition, held, false);
		const int slot = Focus.inventorySlot;
		const Point heldSize = GridSizeAt(StoreGrid, { 0, 0 });
		if (step.y == AxisY::Up && IsBeltSlot(slot) && Focus.cameFromStore) {
			Focus.inventorySlot = -1;
			// On tab 0 the belt's first two slots lead back to the buttons below the grid, 47 to
			// column 0 and 48 to column 1. The other slots, and all of them on the other tabs,
			// lead to the grid's bottom, where 49 becomes column 4.
			if (slot >= 49 || tab != 0) {
				Focus.storeCell = { slot - 45, StoreRows - heldSize.y };
				PlacePointerOnGridCell(StoreGrid, Focus.storeCell);
			} else {
				focusButton({ slot - 47, StoreRows });
			}
			return;
		}
		if (step.x == AxisX::Left && IsInventoryLeftEdge(slot)) {
			const Point centre = GetSlotCenter(AnchorSlot(slot));
			int row = 0;
			for (int y = 0; y < StoreRows; ++y) {
				// Keeps the last row that begins at or above the slot's centre, so the store is
				// entered at the same height. If the slot is above all rows, row 0 remains.
				if (input.StoreCellPosition({ 0, y }).y <= centre.y)
					row = y;
			}
			Focus.inventorySlot = -1;
			Focus.storeCell = { StoreColumns - heldSize.x, std::clamp(row, 0, StoreRows - 1) };
			PlacePointerOnGridCell(StoreGrid, Focus.storeCell);
			return;
		}
		MoveInInventoryStep(step);
		return;
	}

	Point cell = Focus.storeCell;
	// The two button rows are handled before the grid and return, because row -1 and row 9 are no
	// cells and must not reach the grid's lookups.
	if (cell.y < 0) {
		if (step.x == AxisX::Left && cell.x == 1) {
			focusButton({ 0, -1 });
		} else if (step.x == AxisX::Right) {
			// The second tab button is reachable only on tab 0. Elsewhere a step right from the
			// first goes straight to the inventory.
			if (cell.x == 0 && tab == 0)
				focusButton({ 1, -1 });
			else
				focusInventory(GridFirst);
		} else if (step.y == AxisY::Down) {
			Focus.storeCell = { cell.x, 0 };
			PlacePointerOnGridCell(StoreGrid, Focus.storeCell);
		}
		return;
	}
	if (cell.y == StoreRows) {
		if (step.x == AxisX::Left && cell.x == 1) {
			focusButton({ 0, StoreRows });
		} else if (step.x == AxisX::Right) {
			if (cell.x == 0)
				focusButton({ 1, StoreRows });
			else
				focusInventory(GridFirst);
		} else if (step.y == AxisY::Up) {
			Focus.storeCell = { cell.x, StoreRows - 1 };
			PlacePointerOnGridCell(StoreGrid, Focus.storeCell);
		} else if (step.y == AxisY::Down) {
			// The two buttons lie above belt slots 47 and 48. With an item that the belt does not
			// take, or on another tab, the focus goes to the first grid slot instead.
			if (tab == 0 && (held == nullptr || input.CanPlaceOnBelt(*held)))
				focusInventory(BeltFirst + cell.x);
			else
				focusInventory(GridFirst);
		}
		return;
	}

	const Point size = GridSizeAt(StoreGrid, cell);
	if (step.x != AxisX::None && !StepOnGrid(StoreGrid, cell, step.x == AxisX::Left ? -1 : 1, 0, size)) {
		if (step.x == AxisX::Right)
			focusInventory(NearestInventorySlotFromLeft(input.StoreCellPosition(cell).y));
		return;
	}
	if (step.y != AxisY::None && !StepOnGrid(StoreGrid, cell, 0, step.y == AxisY::Up ? -1 : 1, size)) {
		// Buttons are offered to an empty hand only. A held item stays in the grid's top row.
		if (step.y == AxisY::Up && held == nullptr) {
			focusButton({ 0, -1 });
			return;
		}
		if (step.y == AxisY::Down) {
			// Below the grid, an empty hand on tab 0 meets the buttons first. On other tabs, or
			// with an item the belt takes, columns 2..9 lead to the belt, and the flag set there
			// lets Up come back.
			if (held == nullptr && tab == 0) {
				focusButton({ 0, StoreRows });
				return;
			}
			if (held != nullptr && !input.CanPlaceOnBelt(*held))
				return;
			if (cell.x >= 2) {
				Focus.cameFromStore = true;
				focusInventory(cell.x + 45);
				return;
			}
		}
	}
	Focus.storeCell = cell;
	PlacePointerOnGridCell(StoreGrid, cell);
}

void MoveInSpeedbook(AxisDirection direction)
{
	const AxisDirection step = StepDirectionRepeater(speedbookRepeater, direction);
	if (step.IsNone())
		return;
	const std::vector<SpellListEntry> entries = BuildSpellListEntries();
	// An empty list must stop here, as entries[start] is read below without a further test.
	if (entries.empty())
		return;
	// The pointer is aimed 28 right of and 28 above an entry's location. Distances and comparisons
	// use the same point.
	const auto point = [](const SpellListEntry &entry) { return Point { entry.location.x + 28, entry.location.y - 28 }; };
	std::size_t start = 0;
	int bestDistance = std::numeric_limits<int>::max();
	for (std::size_t i = 0; i < entries.size(); ++i) {
		const int distance = Distance(MousePosition, point(entries[i]), false);
		if (distance < bestDistance) {
			bestDistance = distance;
			start = i;
		}
	}
	Point chosen = point(entries[start]);
	if (step.y != AxisY::None) {
		const bool up = step.y == AxisY::Up;
		// Takes the first entry in scan order that shares the column and lies beyond the pointer,
		// not the closest one. Up scans from the front and Down from the back, so the result
		// depends on the order BuildSpellListEntries gives. Without a match the nearest icon is
		// kept.
		for (std::size_t k = 0; k < entries.size(); ++k) {
			const std::size_t i = up ? k : entries.size() - 1 - k;
			const Point candidate = point(entries[i]);
			if (candidate.x != chosen.x)
				continue;
			if (up ? candidate.y < MousePosition.y : candidate.y > MousePosition.y) {
				chosen = candidate;
				break;
			}
		}
	}
	// Compares with the row chosen above, so a diagonal step first changes the row and then moves
	// along the new one.
	if (step.x != AxisX::None) {
		const bool left = step.x == AxisX::Left;
		for (std::size_t k = 0; k < entries.size(); ++k) {
			const std::size_t i = left ? k : entries.size() - 1 - k;
			const Point candidate = point(entries[i]);
			if (candidate.y != chosen.y)
				continue;
			if (left ? candidate.x < MousePosition.x : candidate.x > MousePosition.x) {
				chosen = candidate;
				break;
			}
		}
	}
	MovePointerTo(chosen);
}

void MoveToStatButton(AxisDirection direction)
{
	const AxisDirection step = StepDirectionRepeater(statRepeater, direction);
	if (step.y == AxisY::None)
		return;
	const Player *hero = Hero();
	InputServices &input = GetInputServices();
	if (input.IsStatButtonPressed() && (hero == nullptr || hero->_pStatPts <= 0))
		return;
	const Rectangle panel = LeftPanelRect();
	constexpr int ButtonTops[4] = { 138, 166, 195, 223 };
	// If the pointer is on none of the buttons, it counts as being on the first: Down then goes to
	// the second and Up to the first.
	int button = 0;
	for (int i = 0; i < 4; ++i) {
		if (MousePosition.x >= panel.x + 137 && MousePosition.x < panel.x + 137 + 41 && MousePosition.y >= panel.y + ButtonTops[i]
		    && MousePosition.y < panel.y + ButtonTops[i] + 22)
			button = i;
	}
	// Stops at the ends instead of wrapping round. The pointer then goes to the middle of the 41 x
	// 22 button, for the first one 157 right of and 149 below the panel's corner.
	button = step.y == AxisY::Up ? std::max(0, button - 1) : std::min(3, button + 1);
	MovePointerTo({ panel.x + 137 + 41 / 2, panel.y + ButtonTops[button] + 22 / 2 });
}

void MoveInQuestLog(AxisDirection direction)
{
	const AxisDirection step = StepDirectionRepeater(questLogRepeater, direction);
	if (step.y == AxisY::None)
		return;
	// Only the vertical direction counts here; the quest log moves its own selection and the
	// pointer stays.
	step.y == AxisY::Up ? GetInputServices().QuestLogUp() : GetInputServices().QuestLogDown();
}

void MoveInSpellbook(AxisDirection direction)
{
	const AxisDirection step = StepDirectionRepeater(spellbookRepeater, direction);
	// Pages stop at 0 and at the last one. Vertical steps do nothing here.
	if (step.x == AxisX::Left)
		SpellBookPage = std::max(0, SpellBookPage - 1);
	else if (step.x == AxisX::Right)
		SpellBookPage = std::min(SpellBookPageCount() - 1, SpellBookPage + 1);
}

void MoveInStoreText(AxisDirection direction)
{
	const AxisDirection step = StepDirectionRepeater(storeTextRepeater, direction);
	if (step.y == AxisY::Up)
		StoreSelectPreviousLine();
	else if (step.y == AxisY::Down)
		StoreSelectNextLine();
}

void PickOrPlaceInInventoryForPad()
{
	if (Focus.inventorySlot < 0)
		Focus.inventorySlot = FindNearestSlot(MousePosition, HeldItem(), false);
	const int slot = Focus.inventorySlot;
	// Body and belt slots need no search for an item's first cell, so they are simply clicked, and
	// focus and pointer stay.
	if (!IsGridSlot(slot)) {
		HandleInventoryClick(false, false);
		return;
	}
	const ItemCellSize footprint = SizeOf(HeldItem());
	int found = 0;
	for (int dy = 0; dy < footprint.height && found == 0; ++dy) {
		for (int dx = 0; dx < footprint.width && found == 0; ++dx) {
			const int cell = slot + dx + GridColumns * dy;
			// The column test stops a wide footprint from wrapping into the next row: from slot
			// 16, a second cell would be 17, which is column 0 of the row below.
			if (IsGridSlot(cell) && ColumnOf(cell) >= ColumnOf(slot))
				found = CellItem(cell);
		}
	}
	// Must be looked up before the click, which can take the item out of the grid. Picking up a 2
	// x 2 item from slot 18 whose first cell is 7 moves the focus to 7, and the pointer is then
	// centred for the item now held.
	const int anchor = FirstGridSlotOfItem(found);
	HandleInventoryClick(false, false);
	if (anchor >= 0)
		Focus.inventorySlot = anchor;
	PlacePointerOnFocusedSlot();
}

void PickOrPlaceInStashForPad()
{
	InputServices &input = GetInputServices();
	if (Focus.stashCell.x < 0)
		Focus.stashCell = FindNearestStashCell(MousePosition);
	const Point footprint = GridSizeAt(StashGrid, { -1, -1 });
	for (int dy = 0; dy < footprint.y; ++dy) {
		for (int dx = 0; dx < footprint.x; ++dx) {
			const int item = input.StashItemAt(Offset(Focus.stashCell, dx, dy));
			if (item >= 0) {
				const Point anchor = input.StashItemCell(item);
				// The focus moves to the first item found under the footprint, so that after a
				// pick-up or a swap it rests on that item's first cell.
				if (anchor.x >= 0)
					Focus.stashCell = anchor;
				// Ends the outer loop as well, since the break leaves only the inner one.
				dy = footprint.y;
				break;
			}
		}
	}
	// The click uses the pointer as it stood before. It is moved afterwards, when the hand may
	// hold something else and the footprint has another size.
	input.StashClick(MousePosition, false, false);
	PlacePointerOnGridCell(StashGrid, Focus.stashCell);
}

void ReleasePrimaryInVisualStore()
{
	// The right and bottom edges are exclusive. A release outside the left panel is ignored.
	if (!GetItemServices().IsVisualStoreOpen() || MousePosition.x < LeftPanelRect().x || MousePosition.x >= LeftPanelRect().x + LeftPanelRect().width
	    || MousePosition.y < LeftPanelRect().y || MousePosition.y >= LeftPanelRect().y + LeftPanelRect().height)
		return;
	GetInputServices().ReleaseVisualStoreButtons(MousePosition);
}

} // namespace morvellian
