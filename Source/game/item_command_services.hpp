#pragma once
// What the item commands and the authority's inputs take from the items: the granted-item records, an item
// put at an inventory cell, the co-operative equip by seed and an item's use.
#include <cstdint>

#include "floor/floor_items.hpp"
#include "inventory/inventory_panel.hpp"
#include "inventory/item_use.hpp"
#include "players/player_inventory.hpp"

namespace morvellian {

/// False while a live granted-item record of the item exists.
[[nodiscard]] inline bool IsItemNotRecentlyTaken(uint32_t seed, uint16_t createInfo, int32_t baseIndex)
{
	return IsItemPickupFree(seed, createInfo, baseIndex);
}

/// The item put at the inventory cell of its top-left corner, replacing an entry that covers the rectangle;
/// false when the cell or the rectangle leaves the grid or the list is full.
inline bool PlaceInventoryItemAt(Player &player, const Item &item, int cell)
{
	return SetInventoryItemAt(player, cell, item);
}

/// Equips the inventory entry when the hand is empty and the entry is the item of the seed; true when done.
inline bool EquipInventoryItemSurvivors(Player &player, int entry, uint32_t seed)
{
	return EquipInventoryItemBySeed(player, entry, seed);
}

/// The use effect of an item of the kind on the player.
inline void UsePlayerItem(Player &player, item_misc_id useKind, SpellID spell, int location)
{
	UseItem(player, useKind, spell, location);
}

} // namespace morvellian
