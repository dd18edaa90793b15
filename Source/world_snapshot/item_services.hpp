#pragma once
// What the applied world takes from the items: the cursor that shows the item in the local player's hand.
#include "items/item_services.hpp"
#include "players/player.hpp"

namespace morvellian {

/// The item cursor of the player's held item (the hand when the hand is empty).
inline void SetCursorFromHeldItem(const Player &player)
{
	GetItemServices().SetCursorForItem(player._pHeldItem);
}

} // namespace morvellian
