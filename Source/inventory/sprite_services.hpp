#pragma once
// What the cursor's hover test takes from the sprite drawing: whether a frame's pixel is opaque.
#include "render/clx_draw.hpp"

namespace morvellian {

/// Whether the frame's pixel at the point (inside the frame) is not transparent.
[[nodiscard]] inline bool IsOpaqueSpritePixel(Point point, ClxSprite sprite)
{
	return IsClxPixelSolid(point, sprite);
}

} // namespace morvellian
