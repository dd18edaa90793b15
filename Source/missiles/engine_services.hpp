#pragma once
// What the missiles take from the core engine's lighting: moving a light with a new radius, under the
// name the missile code uses for it.
#include "utils/rectangle.hpp"
#include "view/lighting.hpp"

namespace morvellian {

/// Moves the light to the tile with the radius; -1 is no light.
inline void ChangeLight(int id, Point tile, int radius)
{
	MoveAndResizeLight(id, tile, radius);
}

} // namespace morvellian
