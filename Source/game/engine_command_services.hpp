#pragma once
// What the player commands take from the core engine's view: the vision of a player that arrives on a level.
#include "view/lighting.hpp"

namespace morvellian {

/// Sets the player's vision record to the tile and radius and marks vision for recomputation.
inline void UpdatePlayerVision(Point tile, int radius, int player)
{
	StartVision(tile, radius, player);
}

} // namespace morvellian
