#pragma once
// What the missiles and the object actions take from the players' item values: the recomputation of a
// player's item-derived values, the refresh of an item's requirement check and the monster's level as the
// item drops reckon it, under the names this code uses for them.
#include "items/item.hpp"
#include "monsters/item_services.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {

/// Recomputes every item-derived value of the player; `loadGraphics` also reloads its graphics.
inline void ComputePlayerItemValues(Player &player, bool loadGraphics)
{
	RecalculatePlayerItems(player, loadGraphics);
}

/// Whether the player meets the item's requirements, kept with the item.
inline void RefreshItemRequirements(Item &item, const Player &player)
{
	item.updateRequiredStatsCacheForPlayer(player);
}

} // namespace morvellian
