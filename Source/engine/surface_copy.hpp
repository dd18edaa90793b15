#pragma once
// Rectangle copies between surfaces and the single-pixel blend.
//
// The copies clip against the destination's region only (the source rectangle is trusted), clear the HD
// capture tags under what they write, and report the copy to the installed host render hooks.
#include <cstdint>

#include "engine/surface.hpp"

namespace morvellian {

/// Copies `srcRect` of `src` to `target` on `dst`, clipped to the destination; `srcRect` is adjusted in place.
void CopySurfaceRectClipped(const Surface &src, Rectangle &srcRect, const Surface &dst, Point target);

/// As `CopySurfaceRectClipped`, but copies only source pixels whose index is not 0.
void CopySurfaceRectMasked(const Surface &src, Rectangle &srcRect, const Surface &dst, Point target);

/// Replaces the pixel p at the point by BlendTable[colour][p]; nothing for a point outside the region.
void BlendSurfacePixel(const Surface &out, Point position, uint8_t colour);

} // namespace morvellian
