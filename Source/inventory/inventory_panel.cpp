#include "inventory/inventory_panel.hpp"

#include <cstdlib>

#include "render/ui_canvas.hpp"
#include "items/item_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"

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

/// Puts the item on the grid with its top-left cell at `cell` when every cell it needs is free.
bool PlaceOnGrid(Player &player, const Item &item, int cell)
{
	if (player._pNumInv >= NumInvGridElem)
		return false;
	const ItemCellSize size = GetInventorySize(item);
	const int column = cell % InventoryGridColumns;
	const int row = cell / InventoryGridColumns;
	if (column + size.width > InventoryGridColumns || row + size.height > InventoryGridRows)
		return false;
	for (int y = row; y < row + size.height; ++y) {
		for (int x = column; x < column + size.width; ++x) {
			if (player._pInvGrid[y * InventoryGridColumns + x] != 0)
				return false;
		}
	}
	const int number = player._pNumInv + 1;
	player._pInventory[player._pNumInv] = item;
	player._pNumInv = number;
	// The item's number marks its bottom-left cell; its other cells hold the negated number.
	const int anchor = (row + size.height - 1) * InventoryGridColumns + column;
	for (int y = row; y < row + size.height; ++y) {
		for (int x = column; x < column + size.width; ++x) {
			const int index = y * InventoryGridColumns + x;
			player._pInvGrid[index] = static_cast<int8_t>(index == anchor ? number : -number);
		}
	}
	return true;
}

} // namespace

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
		const Rectangle rect = InventorySlotRect(slot);
		if (point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height)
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
	if (slot < NumBodySlots) {
		if (!player->_pEquipment[slot].isEmpty() || !FitsBodySlot(*player, held, slot))
			return;
		player->_pEquipment[slot] = held.pop();
	} else if (!PlaceOnGrid(*player, held, slot - NumBodySlots)) {
		return;
	} else {
		held.clear();
	}
	items.ChangeCursor(CursorHand);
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
