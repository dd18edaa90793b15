#pragma once
// What the world snapshot takes from the player packing: the 1692-byte packed player record.
#include "packing/packed_player.hpp"

namespace morvellian {

/// The player packed into the network player record.
[[nodiscard]] inline PackedPlayer PackPlayerRecord(const Player &player)
{
	PackedPlayer packed {};
	PackPlayer(packed, player);
	return packed;
}

} // namespace morvellian
