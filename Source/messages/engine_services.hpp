#pragma once
// What the game message queue takes from the core engine's drawing: darkening the inside of the message
// box.
#include "engine/surface.hpp"

namespace morvellian {

/// Clips the rectangle to the surface and replaces every pixel by its blend with colour 0.
inline void DarkenSurfaceRect(const Surface &out, int x, int y, int width, int height)
{
	FillSurfaceRect(out, x, y, width, height);
}

} // namespace morvellian
