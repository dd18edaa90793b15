#pragma once
// The hero's belongings meeting the floor: picking a floor item up into the hand or straight into the
// belongings (with the pick-up quest triggers and the torn notes), putting the held item down near the
// hero, and closing the inventory and the stash with the held item put back somewhere.
//
// The item commands that single player sends to itself (a pick-up request, a put item) are applied at
// once on this machine: there is no other to ask.
#include <optional>

#include "items/item.hpp"
#include "players/player.hpp"

namespace morvellian {

/// Takes the floor item straight into the player's equipment, belt or inventory (gold into the piles);
/// when it fits nowhere the local player says so and it stays on the floor.
void AutoPickupItem(Player &player, int floorSlot);
/// Takes the floor item into the player's hand (gold into the piles when it all fits).
void PickUpGroundItem(Player &player, int floorSlot);
/// The quest events of picking the item up, then the torn notes' combination.
void CheckQuestItemPickup(Player &player, Item &item);
/// Two other torn notes in the inventory and this one make the full note.
void CombineNotes(Player &player, Item &item);
/// The local player's request to pick a floor item up (to the hand or into the belongings).
void RequestFloorItemPickup(Player &player, int floorSlot, bool toHand);
/// Drops the local player's held item on a free tile next to him; false when none takes it.
bool DropHeldItemNearPlayer();
/// Puts the local player's held item back (a floor tile in front of him, else the belt, the inventory or
/// the stash) and closes the stash. An item that fits nowhere stays in the hand and the stash stays open
/// (false).
bool CloseStash();
/// Closes the stash and the visual store and then the inventory.
void CloseInventory();

} // namespace morvellian
