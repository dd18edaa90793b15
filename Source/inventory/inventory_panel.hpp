#pragma once
// The inventory panel's slots and the local player's click path in it.
//
// The slot table (7 equipment slots, then the 40 grid cells, in inventory-panel pixels) is the panel's;
// a left click picks an item up from a slot onto the cursor or puts the held item down: on the grid at the
// area that best covers the pointer, swapping with the one item there and stacking gold piles; on the body
// into the slot of its kind, swapping with the worn item by the hand rules and onto the belt (least: no quick
// transfer or stash). Using an item is inventory/item_use.hpp's. The host's
// interaction commands go through these same functions, so they give what the core's own click gives.
#include <cstdint>
#include <optional>

#include "items/item.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Slots 0..6 are the equipment in body-slot order, 7..46 the grid cells in row-major order.
inline constexpr int InventoryPanelSlots = 47;
inline constexpr int InventoryGridColumns = 10;
inline constexpr int InventoryGridRows = 4;

/// A slot's rectangle relative to the inventory panel (slot 0..46).
[[nodiscard]] Rectangle InventorySlotRect(int slot);
/// The slot whose rectangle holds the point (relative to the inventory panel), or -1.
[[nodiscard]] int InventorySlotAtPanelPoint(Point point);

// The equip location that counts for a player and an item's size in cells are the players' inventory
// rules (players/player_inventory.hpp: `EffectiveEquipLocation`, `GetInventorySize`).

/// The inventory slot (0..46) under the pointer while the inventory is open, else -1. Least: the info box
/// text about the slot's item (gold amounts, repair costs) is not set yet.
int PrintGoldOrRepairInfo();

/// The slot for a held item of the size under the point (relative to the inventory panel): a body slot, or
/// the grid slot (7 + cell) of the top-left cell of the area that best covers the point; else the belt
/// slot (47 + b) under `beltPoint` (relative to the main panel); -1 none.
[[nodiscard]] int FindPasteSlot(Point point, ItemCellSize size, Point beltPoint = { -1, -1 });
/// The held one-handed item into hand slot `hand`: it goes there unless the other hand holds an item of
/// the same class that may not be wielded beside it, whose hand it then takes. A two-handed item in the
/// other hand is taken off (announced for the local player outside host-authoritative games, where the
/// authority takes it off itself) and becomes the held item; otherwise the item
/// the held one replaces does. With `announce` the other machines hear of the new item.
void PlaceInHandSlot(Player &player, BodySlot hand, bool announce);
/// Whether the held item may go onto body slot `slot` (0..6): an item of the slot's kind (a hand slot
/// takes one- and two-handed items) whose requirements the player meets.
[[nodiscard]] bool CanEquipHeldItemAt(const Player &player, int slot);
/// The held item onto body slot `slot` by the hand rules of `PasteHeldItem` (the caller has checked it
/// with `CanEquipHeldItemAt`); the hand then holds the item it displaced. False, and nothing changed, when
/// a two-handed item finds no room in the inventory for the second hand's item. The authority carries out
/// a client's equip from the hand with it, so both make the same moves.
bool EquipHeldItem(Player &player, int slot, bool announce);
/// Puts the held item into the grid with its top-left cell at `cell` (0..39): on free cells, swapped with
/// the one entry the area covers, or gold stacked onto a pile (up to the pile limit, the rest kept in the
/// hand). False, and nothing changed, when the area covers more than one entry or leaves the grid.
bool PlaceHeldAt(Player &player, int cell, ItemCellSize size);
/// What the hand will hold once `PlaceHeldAt` put the held item at `cell`: nothing, the entry it swaps
/// with, or the coins a pile leaves over; none when the placement would be refused.
[[nodiscard]] std::optional<Item> HeldAfterPlacing(const Player &player, int cell, ItemCellSize size);

/// Puts the player's held item down on the slot under the point (relative to the inventory panel). A
/// body slot takes only an item of its kind whose requirements the player meets (else the hero says so)
/// while standing or walking; the worn item becomes the held item. A one-handed item replaces the other
/// hand's item of the same class unless the class wields two weapons; a two-handed item goes into the
/// left hand, moving a second item (the shield first) into the inventory.
/// On the belt (`beltPoint`, relative to the main panel) only a belt item goes, swapping with the slot's.
void PasteHeldItem(Player &player, Point point, Point beltPoint = { -1, -1 });
/// Takes the item of the slot under the points (as `PasteHeldItem`'s) into the hand; with `automatic`
/// (shift) it moves instead: a body or belt item into the inventory, an inventory item onto the belt or
/// the body (the worn item it replaces into the inventory). A failed move has the hero say why. With
/// `secondModifier` (control) an item taken into the hand is dropped near the hero at once.
void PickUpFromSlot(Player &player, Point point, Point beltPoint, bool automatic, bool secondModifier);
/// Moves the item at the inventory location (body slot, inventory entry or belt slot) into the stash; when
/// the stash has no room the hero asks where to put it (false).
bool TransferToStash(Player &player, int location);
/// A left click at the pointer in the local player's inventory: in a Survivors run with the visual store
/// open, Shift sells the hovered inventory item; else the held item is put down, else with the stash open
/// Ctrl moves the hovered item into it, else the slot's item is taken up or moved (`quickTransfer`, shift;
/// `toStash`, control: a sale to the open visual store, else the item taken is dropped); nothing while
/// another player's inventory is shown.
void HandleInventoryClick(bool quickTransfer, bool toStash);
/// A left click over the main panel: the same as in the inventory, only strictly inside the belt's area.
void HandleBeltClick(bool quickTransfer, bool toStash);
/// The inventory location (Player::InventoryLocation) of a panel slot: a body slot as it is (the right
/// hand's rectangle showing a two-handed left-hand item gives the left hand), a grid cell as 7 + the
/// inventory entry covering it; -1 for an empty slot or cell, or a slot outside 0..46.
[[nodiscard]] int InventoryLocationOfPanelSlot(const Player &player, int slot);
/// The hover over the open inventory panel or the belt: the inventory location of the displayed player's
/// item under the pointer (-1 none; a belt slot also redraws the belt) becomes the hover target, and the
/// info box tells of it: a gold pile's coin count, else the item's name in its quality's colour with its
/// detail lines. Off every slot nothing changes. Least: the visual store's repair cost line is the visual
/// store's to add.
int UpdateInventoryHover();
/// The authority's equip of a client's inventory entry (the co-operative mode): when the hand is empty and
/// the entry is the item of that seed, a body item the player can use, it is moved onto the body as a
/// Shift+click on its first cell moves it. True when the move was made.
bool EquipInventoryItemBySeed(Player &player, int entry, uint32_t seed);

} // namespace morvellian
