#include "players/player_inventory.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/fatal_error.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/class_data.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {

namespace {

constexpr int InventoryCells = InventoryColumns * InventoryRows;
constexpr uint8_t ClassBarbarian = 5;

bool IsSwordOrMace(const Item &item)
{
	return item.type == ItemType::Sword || item.type == ItemType::Mace;
}

bool IsEquippableKind(const Item &item)
{
	return !item.isEmpty() && item.loc >= item_equip_type::OneHand && item.loc <= item_equip_type::Amulet && item.statFlag;
}

/// Marks the cells of entry n placed with its top-left cell at `cell`.
void MarkCells(Player &player, int entry, int cell, ItemCellSize size)
{
	for (int y = 0; y < size.height; ++y) {
		for (int x = 0; x < size.width; ++x) {
			const bool bottomLeft = x == 0 && y == size.height - 1;
			player._pInvGrid[cell + InventoryColumns * y + x] = static_cast<int8_t>(bottomLeft ? entry + 1 : -(entry + 1));
		}
	}
}

bool SlotTakes(BodySlot slot, item_equip_type location)
{
	switch (slot) {
	case BodySlot::Head: return location == item_equip_type::Helm;
	case BodySlot::LeftRing:
	case BodySlot::RightRing: return location == item_equip_type::Ring;
	case BodySlot::Amulet: return location == item_equip_type::Amulet;
	case BodySlot::Chest: return location == item_equip_type::Armor;
	default: return false;
	}
}

} // namespace

item_equip_type EffectiveEquipLocation(const Player &player, const Item &item)
{
	if (player._pClass == ClassBarbarian && item.loc == item_equip_type::TwoHand
	    && (item.type == ItemType::Sword || item.type == ItemType::Mace))
		return item_equip_type::OneHand;
	return item.loc;
}

ItemCellSize GetInventorySize(const Item &item)
{
	return GetItemServices().InventoryItemSize(item);
}

bool CheckItemFitsAt(const Player &player, int cell, ItemCellSize size, int replace)
{
	const int rowStart = cell <= 0 ? 0 : InventoryColumns * (cell / InventoryColumns);
	const int column = cell <= 0 ? 0 : cell % InventoryColumns;
	for (int y = 0; y < size.height; ++y) {
		const int row = rowStart + InventoryColumns * y;
		if (row >= InventoryCells)
			return false;
		for (int x = 0; x < size.width; ++x) {
			if (column + x >= InventoryColumns)
				return false;
			const int8_t value = player._pInvGrid[row + column + x];
			if (value != 0 && std::abs(value) != replace + 1)
				return false;
		}
	}
	return true;
}

std::optional<int> FindSlotForItem(const Player &player, ItemCellSize size, int replace)
{
	auto fits = [&](int cell) { return CheckItemFitsAt(player, cell, size, replace); };
	if (size.height == 1) {
		for (int cell = 30; cell < 40; ++cell) {
			if (fits(cell))
				return cell;
		}
		for (int x = InventoryColumns - 1; x >= 0; --x) {
			for (const int cell : { x + 20, x + 10, x }) {
				if (fits(cell))
					return cell;
			}
		}
		return std::nullopt;
	}
	if (size.height == 2) {
		for (int x = InventoryColumns - size.width; x >= 0; --x) {
			for (const int cell : { x, x + 10, x + 20 }) {
				if (fits(cell))
					return cell;
			}
		}
		return std::nullopt;
	}
	if (size.width == 1 && size.height == 3) {
		for (int cell = 0; cell < 20; ++cell) {
			if (fits(cell))
				return cell;
		}
		return std::nullopt;
	}
	if (size.width == 2 && size.height == 3) {
		for (const int start : { 0, 10 }) {
			for (int cell = start; cell <= start + 8; ++cell) {
				if (fits(cell))
					return cell;
			}
		}
		return std::nullopt;
	}
	FatalError("Unknown item size: " + std::to_string(size.width) + "x" + std::to_string(size.height));
}

bool PlaceItemInInventory(Player &player, const Item &item, bool announce)
{
	if (player._pNumInv >= NumInvGridElem)
		return false;
	const ItemCellSize size = GetInventorySize(item);
	const std::optional<int> cell = FindSlotForItem(player, size, -1);
	if (!cell)
		return false;
	const int entry = player._pNumInv;
	player._pInventory[entry] = item;
	++player._pNumInv;
	MarkCells(player, entry, *cell, size);
	if (announce)
		GetMultiplayerServices().SendItemCommandAt(false, CmdInventoryChange, *cell, 0, item);
	RecalculateScrollSpells(player);
	return true;
}

bool CanPlaceOnBelt(const Player &player, const Item &item)
{
	const ItemCellSize size = GetInventorySize(item);
	return size.width == 1 && size.height == 1 && !item.isGold() && CanPlayerUseItem(player, item) && item.isUsable();
}

bool TryPlaceItemInBelt(Player &player, const Item &item, bool place, bool announce)
{
	if (!CanPlaceOnBelt(player, item))
		return false;
	for (int slot = 0; slot < MaxBeltItems; ++slot) {
		if (!player._pBelt[slot].isEmpty())
			continue;
		if (!place)
			return true;
		player._pBelt[slot] = item;
		RecalculateScrollSpells(player);
		GetMenuServices().RedrawComponent(BeltDisplay);
		if (announce)
			GetMultiplayerServices().SendItemCommandAt(false, CmdBeltChange, slot, 0, item);
		return true;
	}
	return false;
}

bool CanWieldInFreeHand(const Player &player, const Item &item)
{
	if (!IsEquippableKind(item))
		return false;
	const item_equip_type location = EffectiveEquipLocation(player, item);
	if (location != item_equip_type::OneHand && location != item_equip_type::TwoHand)
		return false;
	const Item &left = player._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	const Item &right = player._pEquipment[static_cast<int>(BodySlot::RightHand)];
	if (left.isEmpty() && right.isEmpty())
		return true;
	if (!left.isEmpty() && !right.isEmpty())
		return false;
	const Item &other = left.isEmpty() ? right : left;
	const bool bothOneHand = location == item_equip_type::OneHand && EffectiveEquipLocation(player, other) == item_equip_type::OneHand;
	if (GetClassAttributes(player._pClass).HasFlag(PlayerClassFlag::DualWield) && bothOneHand && IsSwordOrMace(item) && IsSwordOrMace(other))
		return true;
	return bothOneHand && item.itemClass != other.itemClass;
}

bool TryAutoEquip(Player &player, const Item &item, bool place, bool announce)
{
	if (!IsEquippableKind(item) || player._pMode > PlayerModeWalkLast)
		return false;
	for (int index = 0; index < NumBodySlots; ++index) {
		const auto slot = static_cast<BodySlot>(index);
		if (!player._pEquipment[index].isEmpty())
			continue;
		const bool hand = slot == BodySlot::LeftHand || slot == BodySlot::RightHand;
		if (hand ? !CanWieldInFreeHand(player, item) : !SlotTakes(slot, item.loc))
			continue;
		if (!place)
			return true;
		player._pEquipment[index] = item;
		if (announce)
			GetMultiplayerServices().SendItemCommandAt(false, CmdEquipmentChange, index, 0, item);
		RecalculatePlayerItems(player, false);
		return true;
	}
	return false;
}

int FindInventoryItemWithId(const Player &player, int16_t itemId)
{
	for (int i = 0; i < std::clamp(player._pNumInv, 0, NumInvGridElem); ++i) {
		if (!player._pInventory[i].isEmpty() && player._pInventory[i].IDidx == itemId)
			return i;
	}
	return -1;
}

bool TakeInventoryItemWithId(Player &player, int16_t itemId)
{
	const int entry = FindInventoryItemWithId(player, itemId);
	if (entry < 0)
		return false;
	RemoveInventoryItem(player, entry, true);
	return true;
}

void RemoveInventoryItem(Player &player, int entry, bool recomputeScrolls)
{
	if (entry < 0 || entry >= player._pNumInv || entry >= NumInvGridElem)
		return;
	const int value = entry + 1;
	if (&player == LocalPlayer()) {
		for (int cell = 0; cell < InventoryCells; ++cell) {
			if (std::abs(player._pInvGrid[cell]) == value) {
				GetMultiplayerServices().SendParam1Command(false, CmdInventoryRemoval, cell);
				break;
			}
		}
	}
	for (int8_t &cell : player._pInvGrid) {
		if (std::abs(cell) == value)
			cell = 0;
	}
	player._pInventory[entry].clear();
	--player._pNumInv;
	if (player._pNumInv > 0 && entry != player._pNumInv) {
		for (int i = entry; i < player._pNumInv; ++i) {
			player._pInventory[i] = player._pInventory[i + 1];
			player._pInventory[i + 1].clear();
		}
		for (int8_t &cell : player._pInvGrid) {
			if (cell > value)
				--cell;
			else if (cell < -value)
				++cell;
		}
	}
	if (recomputeScrolls)
		RecalculateScrollSpells(player);
}

void SendInventoryItemUpdate(const Player &player, int entry)
{
	if (&player != LocalPlayer() || entry < 0 || entry >= player._pNumInv)
		return;
	for (int cell = 0; cell < InventoryCells; ++cell) {
		if (std::abs(player._pInvGrid[cell]) == entry + 1) {
			GetMultiplayerServices().SendItemCommandAt(false, CmdInventoryChange, cell, 0, player._pInventory[entry]);
			return;
		}
	}
}

void RemoveBeltItem(Player &player, int slot)
{
	if (slot < 0 || slot >= MaxBeltItems)
		return;
	if (&player == LocalPlayer())
		GetMultiplayerServices().SendParam1Command(false, CmdBeltRemoval, slot);
	player._pBelt[slot].clear();
	RecalculateScrollSpells(player);
	GetMenuServices().RedrawComponent(BeltDisplay);
}

int32_t CountInventoryGold(const Player &player)
{
	int32_t gold = 0;
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (player._pInventory[i].isGold())
			gold += player._pInventory[i].value;
	}
	return gold;
}

} // namespace morvellian
