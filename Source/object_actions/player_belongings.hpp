#pragma once
// The player's items as shrine effects and quest objects walk them, and the gold that effects take from
// the inventory's piles (the piles they give are the floor items' gold, floor/floor_items.hpp).
#include <cstdint>
#include <vector>

#include "players/player.hpp"

namespace morvellian {

/// The non-empty body slots, then the inventory items (the inventory count of them), then the belt.
[[nodiscard]] std::vector<Item *> CollectPlayerItems(Player &player);
/// The inventory and the belt only.
[[nodiscard]] std::vector<Item *> CollectPlayerPackItems(Player &player);
/// Takes up to the amount from the inventory's gold piles (emptied piles leave the inventory) and the gold
/// total.
void TakePlayerGold(Player &player, int32_t amount);

} // namespace morvellian
