#pragma once
// What the hero files take from the hero packing: a player rebuilt from the packed hero record.
#include "packing/saved_player_pack.hpp"

namespace morvellian {

/// Rebuilds the player from the packed hero record.
inline void UnpackPlayer(const SavedPlayerPack &packed, Player &player)
{
	UnpackSavedPlayer(packed, player);
}

} // namespace morvellian
