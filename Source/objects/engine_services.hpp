#pragma once
// What the dungeon objects take from the core engine's lighting: the restoring of the base light grid
// around a tile, under the name the object code uses for it.
#include "utils/rectangle.hpp"
#include "view/lighting.hpp"

namespace morvellian {

/// Copies the base light grid over the square of side 2 radius + 5 around the tile.
inline void CopyBaseLightArea(Point tile, int radius)
{
	RestoreLightArea(tile, radius);
}

} // namespace morvellian
