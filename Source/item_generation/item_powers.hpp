#pragma once
// Item powers: an effect with two parameters, written into an item record once when the item is generated
// or regenerated. Every power first draws one value from the game generator, whether or not it uses it, so
// the draws are part of item generation's reproducible sequence.
#include <cstdint>

#include "items/item.hpp"
#include "items/item_data.hpp"

namespace morvellian {

struct Player;

/// Applies the power and returns the rolled amount (the value an affix's price is read from). The player
/// is read only by ManaToLife and LifeToMana.
int32_t ApplyItemPower(const Player &player, Item &item, const ItemPower &power);

/// The to-hit bonus of the ToHitDamagePercent powers for their first parameter (one draw); any other key
/// ends the program with "Unknown to hit bonus".
int32_t RollToHitBonus(int32_t key);

} // namespace morvellian
