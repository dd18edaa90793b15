#pragma once
// Where an item goes in a hero's belongings and how it leaves them: the fit test and the free-place
// search of the 10 x 4 inventory grid, placing into the inventory, the belt and a free body slot (with the
// hand rule of two weapons or a weapon and a shield), gold piles and their limit, removals, the changes
// received from other machines (checked against the grid before they are applied), repacking and the
// split of oversized piles.
//
// Item sizes in cells come from the item services (the cursor sprites). Pick-ups from the floor and the
// stash's part are the inventory area's (inventory/inventory_grid.hpp).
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
[[nodiscard]] Item &GetBodyItem(Player &player, BodySlot slot);
/// Not empty, worn in a body slot and its requirements met.
[[nodiscard]] bool IsEquippable(const Item &item);
[[nodiscard]] bool CanFitItemInInventory(const Player &player, const Item &item);
/// The same, counting the cells of inventory entry `entry` as free.
[[nodiscard]] bool CanFitItemInInventoryExcept(const Player &player, const Item &item, int entry);
/// Whether the auto-equip option of the item's kind is on (weapons never for class 3).
[[nodiscard]] bool AutoEquipEnabled(const Player &player, const Item &item);
/// The coins the inventory can still take at the pile limit.
[[nodiscard]] int32_t RoomForGold(const Player &player);
[[nodiscard]] bool HasInventoryItemWithIndex(const Player &player, int16_t base);
/// Tops up the piles below the limit, then lays new piles on free cells; the coins that did not fit. The
/// local player's changed piles are announced unless `announce` is false (a change every lockstep peer
/// makes on the same tick).
int32_t AddGoldToInventory(Player &player, int32_t coins, bool announce = true);
/// Takes the amount from the player's gold piles in entry order (leaving full piles alone with
/// `skipFullPiles`): a pile that covers the rest shrinks, every other one is removed. Returns what could
/// not be taken; `_pGold` is not changed.
int32_t TakeGoldFromInventory(Player &player, int32_t amount, bool skipFullPiles);
/// `AddGoldToInventory` with the pile's coins; what is left stays in the pile. True when it all went in.
bool AutoPlaceGold(Player &player, Item &gold, bool announce = true);
/// Takes `amount` coins (1 up to the pile's value) out of the gold pile at inventory entry `entry`, the
/// pile leaving the inventory when it is used up; the coins taken as a gold item (empty when nothing was
/// taken).
Item SplitGoldPile(Player &player, int entry, int32_t amount);
/// Copies the item into the body slot; with `announce` the other machines are told.
/// Tells the other players what the player now holds in the body slot (command 43, low priority); with
/// `forceSpellChange` a staff there readies its spell even when another spell is readied.
void SendEquipmentChange(const Player &player, BodySlot slot, bool forceSpellChange);
void SetEquipment(Player &player, BodySlot slot, const Item &item, bool announce);
void RemoveInventoryItemAtCell(Player &player, int cell);
/// Removes the first inventory entry of that base item; false when there is none.
bool RemoveInventoryItemWithIndex(Player &player, int16_t base);
/// A received inventory change at the top-left cell: the entry covering the rectangle is replaced, or a
/// new one added. A cell outside the grid, a rectangle that leaves it or a full list is refused (false).
bool SetInventoryItemAt(Player &player, int cell, const Item &item);
/// A received equipment change: a two-handed weapon empties the other hand, then the totals follow.
void FixHandsAfterEquip(Player &player, BodySlot slot);
/// A received removal of another player's body slot; a slot outside 0..6 is refused.
bool ApplyRemoteEquipmentRemoval(Player &player, int slot);
/// Lays the inventory out again by size, tallest and widest first, each item at the first cell from the
/// top left (row by row) where it fits; when an item finds no place the inventory stays exactly as it was.
/// The belt is not touched. True when repacked.
bool RepackInventory(Player &player);
/// After the pile limit fell: piles above it keep the limit and the excess goes into the inventory, else
/// to the floor near the player (lost only when no floor tile is left).
void SplitOversizedGoldPiles(Player &player);
/// Removes inventory entry n: the entries after it move down a place and the grid follows; for the local
/// player the other machines are told (its first cell).
void RemoveInventoryItem(Player &player, int entry, bool recomputeScrolls);
/// Takes inventory entry n off the grid and out of the list and returns it: the last entry moves into
/// its place (its grid cells renumbered); nothing is announced or recalculated.
Item TakeInventoryItemMovingLast(Player &player, int entry);
/// The first inventory entry holding an item of the item id, or -1.
[[nodiscard]] int FindInventoryItemWithId(const Player &player, int16_t itemId);
/// An inventory entry (not a belt slot) holds an item of the item id.
[[nodiscard]] bool HasInventoryItemWithId(const Player &player, int16_t itemId);
/// Removes the first inventory item of the item id (RemoveInventoryItem); false when the player has none.
bool TakeInventoryItemWithId(Player &player, int16_t itemId);
/// For the local player, announces inventory entry n at its first grid cell.
void SendInventoryItemUpdate(const Player &player, int entry);
/// Tells the other machines which local inventory entry covers the grid cell (command 45); nothing for an
/// empty cell or without a local player.
void SendInventoryItemChange(bool highPriority, int cell);
/// Tells the other machines what the local player's belt slot holds (command 47).
void SendBeltItemChange(bool highPriority, int slot);
/// Tells the other machines that the local player's body slot was emptied (command 44); the slot byte may
/// carry the worn-out mark.
void SendEquipmentRemoval(bool highPriority, int32_t slot);
/// Empties a belt slot (the local player's change is announced) and recomputes the scroll spells.
void RemoveBeltItem(Player &player, int slot);

} // namespace morvellian
