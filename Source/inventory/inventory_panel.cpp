#include "inventory/inventory_panel.hpp"

#include <algorithm>
#include <cstdlib>

#include "floor/floor_items.hpp"
#include "render/ui_canvas.hpp"
#include "items/item_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {

namespace {

constexpr int InventoryCellPixels = 29;

constexpr Rectangle EquipmentSlotRects[NumBodySlots] = {
	{ 132, 2, 58, 59 },   // head
	{ 47, 177, 28, 29 },  // left ring
	{ 248, 177, 28, 29 }, // right ring
	{ 205, 32, 28, 29 },  // amulet
	{ 17, 75, 58, 86 },   // left hand
	{ 248, 75, 58, 87 },  // right hand
	{ 132, 75, 58, 87 },  // body
};

bool FitsBodySlot(const Player &player, const Item &item, int slot)
{
	const item_equip_type location = EffectiveEquipLocation(player, item);
	switch (static_cast<BodySlot>(slot)) {
	case BodySlot::Head: return location == item_equip_type::Helm;
	case BodySlot::LeftRing:
	case BodySlot::RightRing: return location == item_equip_type::Ring;
	case BodySlot::Amulet: return location == item_equip_type::Amulet;
	case BodySlot::Chest: return location == item_equip_type::Armor;
	case BodySlot::LeftHand:
	case BodySlot::RightHand: {
		if (location == item_equip_type::OneHand)
			return true;
		const int other = slot == static_cast<int>(BodySlot::LeftHand) ? static_cast<int>(BodySlot::RightHand) : static_cast<int>(BodySlot::LeftHand);
		return location == item_equip_type::TwoHand && player._pEquipment[other].isEmpty();
	}
	}
	return false;
}

/// Takes inventory item `index` off the grid and out of the list; the last item moves into its place.
Item RemoveInventoryItem(Player &player, int index)
{
	Item taken = player._pInventory[index];
	for (int8_t &cell : player._pInvGrid) {
		if (std::abs(cell) == index + 1)
			cell = 0;
	}
	const int last = player._pNumInv - 1;
	if (index != last) {
		player._pInventory[index] = player._pInventory[last];
		for (int8_t &cell : player._pInvGrid) {
			if (std::abs(cell) == last + 1)
				cell = static_cast<int8_t>(cell > 0 ? index + 1 : -(index + 1));
		}
	}
	player._pInventory[last].clear();
	player._pNumInv = last;
	return taken;
}

/// Marks the cells of entry `entry` for an item of the size at the top-left cell: the bottom-left cell
/// holds the entry's number, the others its negation.
void MarkEntryCells(Player &player, int entry, int cell, ItemCellSize size)
{
	const int column = cell % InventoryGridColumns;
	const int row = cell / InventoryGridColumns;
	const int number = entry + 1;
	const int anchor = (row + size.height - 1) * InventoryGridColumns + column;
	for (int y = row; y < row + size.height; ++y) {
		for (int x = column; x < column + size.width; ++x) {
			const int index = y * InventoryGridColumns + x;
			player._pInvGrid[index] = static_cast<int8_t>(index == anchor ? number : -number);
		}
	}
}

void ClearEntryCells(Player &player, int entry)
{
	for (int8_t &cell : player._pInvGrid) {
		if (std::abs(cell) == entry + 1)
			cell = 0;
	}
}

/// The held item becomes a new entry at the top-left cell; the hand is emptied.
bool AppendHeld(Player &player, int cell, ItemCellSize size)
{
	if (player._pNumInv >= NumInvGridElem)
		return false;
	const int entry = player._pNumInv++;
	player._pInventory[entry] = player._pHeldItem.pop();
	MarkEntryCells(player, entry, cell, size);
	return true;
}

/// The held item and entry `entry` change places; the held item takes the entry's index and the cells of
/// its own rectangle.
void SwapHeldWithEntry(Player &player, int entry, int cell, ItemCellSize size)
{
	std::swap(player._pInventory[entry], player._pHeldItem);
	if (player._pHeldItem.isGold())
		player._pGold = CountInventoryGold(player);
	ClearEntryCells(player, entry);
	MarkEntryCells(player, entry, cell, size);
}

bool PointInRect(Point point, const Rectangle &rect)
{
	return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

} // namespace

int FindPasteSlot(Point point, ItemCellSize size)
{
	for (int slot = 0; slot < NumBodySlots; ++slot) {
		if (PointInRect(point, InventorySlotRect(slot)))
			return slot;
	}
	for (int cell = 0; cell < NumInvGridElem; ++cell) {
		const Rectangle rect = InventorySlotRect(NumBodySlots + cell);
		if (!PointInRect(point, rect))
			continue;
		// The area that best covers the pointer: an even size leans towards the half the pointer is in.
		int columnOffset = (size.width - 1) / 2;
		if (size.width % 2 == 0 && PointInRect({ point.x + 14, point.y }, rect))
			++columnOffset;
		int rowOffset = (size.height - 1) / 2;
		if (size.height % 2 == 0 && PointInRect({ point.x, point.y + 14 }, rect))
			++rowOffset;
		const int row = std::clamp(cell / InventoryGridColumns - rowOffset, 0, std::max(0, InventoryGridRows - size.height));
		const int column = std::clamp(cell % InventoryGridColumns - columnOffset, 0, std::max(0, InventoryGridColumns - size.width));
		return NumBodySlots + row * InventoryGridColumns + column;
	}
	return -1;
}

bool PlaceHeldAt(Player &player, int cell, ItemCellSize size)
{
	if (cell < 0 || cell >= NumInvGridElem || player._pHeldItem.isEmpty())
		return false;
	Item &held = player._pHeldItem;
	if (held.isGold()) {
		const int8_t value = player._pInvGrid[cell];
		if (value == 0) {
			const int32_t coins = held.value;
			if (!AppendHeld(player, cell, { 1, 1 }))
				return false;
			player._pGold += coins;
			return true;
		}
		const int entry = std::abs(value) - 1;
		if (entry >= player._pNumInv)
			return false;
		Item &pile = player._pInventory[entry];
		if (value > 0 && pile.isGold()) {
			const int32_t moved = std::min(held.value, std::max(0, GoldPileLimit - pile.value));
			pile.value += moved;
			SetGoldItemCursor(pile);
			player._pGold += moved;
			held.value -= moved;
			if (held.value <= 0)
				held.clear();
			else
				SetGoldItemCursor(held);
			return true;
		}
		player._pGold += held.value;
		SwapHeldWithEntry(player, entry, cell, GetInventorySize(held));
		return true;
	}
	const int column = cell % InventoryGridColumns;
	const int row = cell / InventoryGridColumns;
	if (column + size.width > InventoryGridColumns || row + size.height > InventoryGridRows)
		return false;
	int covered = -1;
	for (int y = row; y < row + size.height; ++y) {
		for (int x = column; x < column + size.width; ++x) {
			const int value = std::abs(player._pInvGrid[y * InventoryGridColumns + x]);
			if (value == 0)
				continue;
			if (covered != -1 && covered != value - 1)
				return false;
			covered = value - 1;
		}
	}
	if (covered == -1)
		return AppendHeld(player, cell, size);
	if (covered >= player._pNumInv)
		return false;
	SwapHeldWithEntry(player, covered, cell, size);
	return true;
}

Rectangle InventorySlotRect(int slot)
{
	if (slot < 0 || slot >= InventoryPanelSlots)
		return {};
	if (slot < NumBodySlots)
		return EquipmentSlotRects[slot];
	const int cell = slot - NumBodySlots;
	return { 17 + InventoryCellPixels * (cell % InventoryGridColumns), 222 + InventoryCellPixels * (cell / InventoryGridColumns), InventoryCellPixels,
		InventoryCellPixels };
}

int InventorySlotAtPanelPoint(Point point)
{
	for (int slot = 0; slot < InventoryPanelSlots; ++slot) {
		if (PointInRect(point, InventorySlotRect(slot)))
			return slot;
	}
	return -1;
}

int PrintGoldOrRepairInfo()
{
	if (!OpenPanels.inventory)
		return -1;
	const Point origin = SidePanelOrigin(SidePanel::Inventory);
	return InventorySlotAtPanelPoint({ MousePosition.x - origin.x, MousePosition.y - origin.y });
}

void HandleInventoryClick(bool quickTransfer, bool toStash)
{
	(void)quickTransfer;
	(void)toStash;
	Player *player = LocalPlayer();
	const int slot = PrintGoldOrRepairInfo();
	if (player == nullptr || slot < 0)
		return;
	ItemServices &items = GetItemServices();
	Item &held = player->_pHeldItem;
	if (held.isEmpty()) {
		if (slot < NumBodySlots) {
			if (player->_pEquipment[slot].isEmpty())
				return;
			held = player->_pEquipment[slot].pop();
		} else {
			const int number = std::abs(player->_pInvGrid[slot - NumBodySlots]);
			if (number == 0 || number > player->_pNumInv)
				return;
			held = RemoveInventoryItem(*player, number - 1);
		}
		items.ChangeCursor(held.curs + CursorFirstItem);
		return;
	}
	const Point origin = SidePanelOrigin(SidePanel::Inventory);
	const int target = FindPasteSlot({ MousePosition.x - origin.x, MousePosition.y - origin.y }, GetInventorySize(held));
	if (target < 0)
		return;
	if (target < NumBodySlots) {
		if (!player->_pEquipment[target].isEmpty() || !FitsBodySlot(*player, held, target))
			return;
		player->_pEquipment[target] = held.pop();
	} else if (!PlaceHeldAt(*player, target - NumBodySlots, GetInventorySize(held))) {
		return;
	}
	items.ChangeCursor(held.isEmpty() ? CursorHand : held.curs + CursorFirstItem);
}

int InventoryLocationOfPanelSlot(const Player &player, int slot)
{
	if (slot < 0 || slot >= InventoryPanelSlots)
		return -1;
	if (slot < NumBodySlots)
		return player._pEquipment[slot].isEmpty() ? -1 : slot;
	const int entry = std::abs(player._pInvGrid[slot - NumBodySlots]) - 1;
	return entry >= 0 && entry < player._pNumInv ? InvLocInventoryFirst + entry : -1;
}

} // namespace morvellian
