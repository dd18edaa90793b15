#pragma once
// Where an item goes in a hero's belongings: the fit test and the free-place search of the 10 x 4
// inventory grid, placing into the inventory, the belt and a free body slot (with the hand rule of two
// weapons or a weapon and a shield), and the gold the inventory holds.
//
// Item sizes in cells come from the item services (the cursor sprites). The other inventory operations
// (pick-ups, gold piles, removals, the panel) are not built yet.
#include <cstdint>
#include <optional>

#include "items/item_services.hpp"
#include "players/player.hpp"

namespace morvellian {

inline constexpr int InventoryColumns = 10;
inline constexpr int InventoryRows = 4;

/// The equip location that counts for the player: a barbarian wields two-handed swords and maces in one
/// hand.
[[nodiscard]] item_equip_type EffectiveEquipLocation(const Player &player, const Item &item);
/// The item's size in cells (the item services').
[[nodiscard]] ItemCellSize GetInventorySize(const Item &item);
/// Every cell of the rectangle at `cell` (its top-left) lies in the grid and is free or belongs to
/// inventory entry `replace` (-1: free cells only).
[[nodiscard]] bool CheckItemFitsAt(const Player &player, int cell, ItemCellSize size, int replace);
/// The top-left cell of the first place for the size in the grid's search order, or none; a size the
/// search does not know ends the program with "Unknown item size: " and the size.
[[nodiscard]] std::optional<int> FindSlotForItem(const Player &player, ItemCellSize size, int replace);
/// Copies the item into the next inventory entry at the first free place; false when there is none.
bool PlaceItemInInventory(Player &player, const Item &item, bool announce);
[[nodiscard]] bool CanPlaceOnBelt(const Player &player, const Item &item);
/// The first empty belt slot takes the item (with `place` false only the answer); false when none does.
bool TryPlaceItemInBelt(Player &player, const Item &item, bool place, bool announce);
/// Whether the item may go into a free hand beside what the other hand holds.
[[nodiscard]] bool CanWieldInFreeHand(const Player &player, const Item &item);
/// The first free body slot that takes the item (with `place` false only the answer); false when none
/// does or the player is neither standing nor walking.
bool TryAutoEquip(Player &player, const Item &item, bool place, bool announce);
[[nodiscard]] int32_t CountInventoryGold(const Player &player);
/// Removes inventory entry n: the entries after it move down a place and the grid follows; for the local
/// player the other machines are told (its first cell).
void RemoveInventoryItem(Player &player, int entry, bool recomputeScrolls);
/// The first inventory entry holding an item of the item id, or -1.
[[nodiscard]] int FindInventoryItemWithId(const Player &player, int16_t itemId);
/// Removes the first inventory item of the item id (RemoveInventoryItem); false when the player has none.
bool TakeInventoryItemWithId(Player &player, int16_t itemId);
/// For the local player, announces inventory entry n at its first grid cell.
void SendInventoryItemUpdate(const Player &player, int entry);
/// Empties a belt slot (the local player's change is announced) and recomputes the scroll spells.
void RemoveBeltItem(Player &player, int slot);

} // namespace morvellian
