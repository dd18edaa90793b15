#pragma once
// Small drawing steps the panels share: a frame of a sprite list, a window of a surface clipped to it, a
// sprite drawn by its top-left corner, and text drawn with a black copy one row lower.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "engine/surface.hpp"
#include "fonts/fonts.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The part of the surface's region inside the rectangle (relative to the region); empty when they do
/// not meet.
inline Surface ClippedWindow(const Surface &out, Rectangle rect)
{
	const int left = std::clamp(rect.x, 0, out.w());
	const int top = std::clamp(rect.y, 0, out.h());
	const int right = std::clamp(rect.x + rect.width, left, out.w());
	const int bottom = std::clamp(rect.y + rect.height, top, out.h());
	return out.subregion(left, top, right - left, bottom - top);
}

/// Frame `frame` of a plain sprite list; none for an empty set, a sheet or a frame it lacks.
inline std::optional<ClxSprite> FrameOf(const OwnedClxSpriteSet &set, uint32_t frame)
{
	if (set.empty() || set.isSheet() || frame >= set.list().numSprites())
		return std::nullopt;
	return set.list()[frame];
}

/// Draws the sprite with its top-left pixel at the point.
inline void DrawSpriteTopLeft(const Surface &out, Point topLeft, ClxSprite sprite)
{
	RenderClxSprite(out, { topLeft.x, topLeft.y + sprite.height() - 1 }, sprite);
}

/// Draws the sprite with its top-left at `topLeft` (relative to `out`), showing only the part inside the
/// window (relative to `out` too).
inline void DrawSpriteInWindow(const Surface &out, Rectangle window, Point topLeft, ClxSprite sprite)
{
	const Surface clipped = ClippedWindow(out, window);
	if (clipped.w() <= 0 || clipped.h() <= 0)
		return;
	const int dx = clipped.region.x - out.region.x;
	const int dy = clipped.region.y - out.region.y;
	DrawSpriteTopLeft(clipped, { topLeft.x - dx, topLeft.y - dy }, sprite);
}

} // namespace morvellian
