#pragma once
// What the Survivors overlay takes from the engine's surface drawing, under the name the overlay uses for it.
#include "engine/surface.hpp"

namespace morvellian {

/// Darkens the rectangle (clipped to the surface) through the palette's black-transparency table.
inline void DrawHalfTransparentRect(const Surface &out, int x, int y, int width, int height)
{
	FillSurfaceRect(out, x, y, width, height);
}

} // namespace morvellian
