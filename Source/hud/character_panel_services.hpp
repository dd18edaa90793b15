#pragma once
// What the character panel's rows take from the players' attributes: the room left below the class
// maxima, to which the unspent points are clamped.
#include <cstdint>

#include "players/player.hpp"
#include "players/player_attributes.hpp"

namespace morvellian {

/// The sum over strength, magic, dexterity and vitality of the class maximum minus the base value.
inline int32_t GetUnspentAttributeCapacity(const Player &player)
{
	return GezOzudadingAttributeRoom(player);
}

} // namespace morvellian
