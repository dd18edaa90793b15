#pragma once
// Pad navigation in panels: while a panel is open the left stick and the D-pad move the pointer between
// its elements (the speedbook's icons, the inventory's body slots, grid and belt, the stash grid, the
// visual store's grid and buttons, the attribute buttons, the quest log, the spell book's pages and the
// store dialogs' lines), so that the pad's actions act on them as a click would.
#include <cstdint>

#include "game/controller_input.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Item;

/// The focus: an inventory slot 0..54 (-1 none), a stash cell and a visual-store cell ((-1, -1) none; the
/// store's row -1 holds the tab buttons and row 9 the buttons below the grid).
struct PadFocus {
	int inventorySlot = -1;
	Point stashCell { -1, -1 };
	Point storeCell { -1, -1 };
	int rememberedColumn = 0;
	bool cameFromStash = false;
	bool cameFromStore = false;
};
extern PadFocus Focus;

using PanelNavigator = void (*)(AxisDirection direction);
/// The handler of the open panel, or null.
[[nodiscard]] PanelNavigator GetPanelNavigator();

void MoveInSpeedbook(AxisDirection direction);
void StashMove(AxisDirection direction);
void VisualStoreMove(AxisDirection direction);
void MoveInInventory(AxisDirection direction);
void MoveToStatButton(AxisDirection direction);
void MoveInQuestLog(AxisDirection direction);
void MoveInSpellbook(AxisDirection direction);
void MoveInStoreText(AxisDirection direction);

void PlacePointerOnFocusedSlot();
void FocusControllerOnInventory();
void FocusControllerOnVisualStore();
void ClearPadSlotFocus();
void PickOrPlaceInInventoryForPad();
void PickOrPlaceInStashForPad();
void ReleasePrimaryInVisualStore();

/// The nearest slot to a point that fits the held item: by x + y distance, or x + 3 y when `sideways`.
[[nodiscard]] int FindNearestSlot(Point point, const Item *held, bool sideways);
[[nodiscard]] Point FindNearestStashCell(Point point);
[[nodiscard]] int FirstGridSlotOfItem(int itemNumber);
[[nodiscard]] Point GetSlotCenter(int slot);
[[nodiscard]] Point GetEquipSlotPosition(int slot);

} // namespace morvellian
