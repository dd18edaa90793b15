#pragma once
// The capture page of the HD sprite overlay. When the classic renderer reaches an actor with HD art in
// its painter's order, the 8-bit pixels under the sprite's area are captured here; after the frame is
// painted, each captured area is compared with the final frame: a changed pixel was painted over by
// something in front of the sprite. That yields a per-pixel occlusion mask (the 1-based number of the
// highest entry changed there, bit 15 where the pixel lies in a see-through occluder area) and a visible
// flag per entry. A zoomed view scaled up into the frame scales the page with it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "utils/rectangle.hpp"

namespace morvellian {

/// How a world view rendered small was scaled up: a point p lands at offset + p x zoom / 4 (zoom in
/// quarter steps), limited to the clip rectangle.
struct HdZoomGeometry {
	int32_t zoom = 4;
	int32_t offsetX = 0, offsetY = 0;
	Rectangle clip;
};

struct HdPageEntry {
	int32_t x = 0, y = 0, width = 0, height = 0;
	uint64_t offset = 0; ///< into the page's pixels
	bool visible = true;
};

/// Bit of a mask value: the pixel lies in an occluder area.
inline constexpr uint16_t HdMaskOccluderBit = 0x8000;
/// The most entries a page holds.
inline constexpr size_t HdPageMaxEntries = 32766;

struct HdSpritePage {
	std::vector<HdPageEntry> entries;
	std::vector<uint8_t> pixels;
	std::vector<uint16_t> mask; ///< width x height
	std::vector<uint16_t> maskCopy;
	std::vector<uint8_t> coverage;
	std::vector<Rectangle> maskRects;
	std::vector<Rectangle> coveredRects;
	int32_t width = 0, height = 0;
};

/// Empties the entries for a frame of w x h (the mask is kept when the size stays).
void ResetHdSpritePage(HdSpritePage &page, int32_t width, int32_t height);
/// Captures the area (clipped to the page) of the source; the new entry's index, or -1 when there is no
/// source, the area is empty on the page or the page is full.
int32_t CaptureHdSpriteBackground(HdSpritePage &page, const uint8_t *source, int32_t pitch, Rectangle area);
/// Compares the entries with the final frame and writes the mask and the visible flags; `out` receives
/// the union of the entries (empty when there is none).
void ResolveHdSpriteOcclusion(HdSpritePage &page, const uint8_t *frame, int32_t pitch, const std::vector<Rectangle> &occluders, Rectangle &out);
/// Scales the entries and their pixels as the zoomed view was scaled.
void RescaleHdSpritePage(HdSpritePage &page, const HdZoomGeometry &zoom);
/// A rectangle of the small view scaled into the frame (ceil rounding, within the clip); empty results
/// keep their corner with zero size.
[[nodiscard]] Rectangle ZoomHdRectangle(const HdZoomGeometry &zoom, Rectangle r);

} // namespace morvellian
