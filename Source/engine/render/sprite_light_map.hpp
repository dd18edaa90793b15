#pragma once
// The per-pixel light map that the world drawing hands to the light-mapped sprite blitters: one light
// level (0 = fully lit ... 15 = black) per destination pixel of the view, and the light tables that
// darken a colour to a level.
#include <cstddef>
#include <cstdint>

namespace morvellian {

struct SpriteLightMap {
	/// The destination pixel that corresponds to map row 0, column 0.
	const uint8_t *origin = nullptr;
	/// Destination bytes per map row (the destination's pitch).
	uint16_t rowLength = 0;
	/// One light level per pixel.
	const uint8_t *levels = nullptr;
	/// Map bytes per row: the screen width for the full map, 64 for a window cropped around an object.
	uint16_t stride = 0;
	/// 256 bytes per light level: entry [level][colour] is the colour darkened to that level.
	const uint8_t *lightTables = nullptr;
	/// Byte size of `levels`.
	size_t size = 0;
	/// Tables the world drawing carries along; the blitters do not use them.
	const uint8_t *fullyLitTable = nullptr;
	const uint8_t *fullyDarkTable = nullptr;
};

/// The light-map byte under the destination pixel at `dst`. Pixels above the map's first row read its
/// first row; columns past the stride read the row's last column and rows past the last read the last
/// row, so no pixel reads outside the map.
[[nodiscard]] inline const uint8_t *LightMapPixelAddress(const SpriteLightMap &map, const uint8_t *dst)
{
	const ptrdiff_t o = dst - map.origin;
	const ptrdiff_t w = map.rowLength;
	ptrdiff_t row;
	ptrdiff_t column;
	if (o >= 0) {
		row = o / w;
		column = o % w;
	} else {
		row = 0;
		column = ((o % w) + w) % w;
	}
	const ptrdiff_t stride = map.stride;
	if (column >= stride)
		column = stride - 1;
	const ptrdiff_t rows = stride > 0 ? static_cast<ptrdiff_t>(map.size) / stride : 0;
	if (row >= rows)
		row = rows - 1;
	return map.levels + row * stride + column;
}

} // namespace morvellian
