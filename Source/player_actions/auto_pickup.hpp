#pragma once
// The automatic pickup of the items next to the local player when it arrives on a tile: gold while the
// inventory can take it, healing, mana and rejuvenation potions up to the chosen count of each kind,
// elixirs and oils, each switched by a gameplay option. The pickup is asked for as a click into the
// belongings asks for it, so the item code takes the item (or finds it gone).
#include "items/item.hpp"
#include "players/player.hpp"

namespace morvellian {

/// Asks for the pickup of each item on the eight tiles around the player that `ShouldAutoPickup` takes;
/// only for the local player, and in town only with "Auto Pickup in Town" on. The player's own tile is
/// not looked at.
void AutoPickupAround(Player &player);
/// Whether the local player takes this floor item automatically.
[[nodiscard]] bool ShouldAutoPickup(const Item &item);
/// The items of the misc id in the player's inventory list and belt, each counting one.
[[nodiscard]] int CountCarriedByMiscId(const Player &player, item_misc_id miscId);

} // namespace morvellian
