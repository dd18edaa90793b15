#pragma once
// The smooth light map: one light level (0 fully lit ... 15 black) per pixel of the view, blended from the
// levels of neighbouring tile centres, for per-pixel lighting of tiles and sprites.
//
// The view is covered by diamond cells, each spanning the centres of four tiles (top, right, bottom,
// left). `BuildSmoothLightMap` walks the cells over the view and fills each with contour bands, level by
// level from its darkest corner down to its brightest, so that a pixel ends with the lowest level whose
// band covers it. `FillLightCell` fills the band of one level in one cell; `FillLightDiamond` and
// `FillLightTriangle` are its whole-cell and triangle fills. A pixel is covered when its top-left corner
// lies inside the band, or on a left or horizontal top edge of it, so neighbouring cells never write one
// pixel twice for one level. Inside a cell positions are held in sixteenths of a pixel.
#include <array>
#include <cstdint>
#include <vector>

#include "utils/rectangle.hpp"

namespace morvellian {

namespace smooth_light_detail {
constexpr std::array<std::array<uint8_t, 16>, 15> MakeCrossingTable()
{
	std::array<std::array<uint8_t, 16>, 15> table {};
	for (int r = 0; r < 15; ++r)
		for (int c = 1; c < 16; ++c)
			table[r][c] = static_cast<uint8_t>((16 * r + 8) / c);
	return table;
}
} // namespace smooth_light_detail

/// Where, in sixteenths of an edge from a corner of level lo to one of level hi, the light passes j + 0.5:
/// entry [j - lo][hi - lo] = (16 (j - lo) + 8) / (hi - lo), rounded down (0 for hi - lo = 0).
inline constexpr std::array<std::array<uint8_t, 16>, 15> LightCrossingTable = smooth_light_detail::MakeCrossingTable();

/// The map of the last build: `width` bytes per row, `rows` rows, row-major. The storage is kept from build
/// to build; a smaller view reuses it.
struct SmoothLightMapBuffer {
	std::vector<uint8_t> levels;
	uint16_t width = 0;
	uint16_t rows = 0;
};
extern SmoothLightMapBuffer SmoothLightMap;

/// Rebuilds `SmoothLightMap` for a view of `viewWidth` x `viewHeight` pixels. `firstTile` and its pixel
/// position (relative to the view's top-left pixel), `tileRows` and `tileColumns` are those of the world
/// drawing's walk over the view; the map gets 32 x (tilesPerPiece / 2) + 32 rows more than the view, so
/// that pieces rooted below the view's bottom edge still find light under them. Tile coordinates beyond
/// the 112 x 112 tile light map (indexed [x][y]) take the levels of its edge tiles.
void BuildSmoothLightMap(Point firstTile, Point firstTilePixel, uint16_t viewWidth, uint16_t viewHeight, int tileRows,
    int tileColumns, const uint8_t (*tileLightMap)[112], uint8_t tilesPerPiece);

/// The corner levels of one cell.
struct LightCellCorners {
	uint8_t top;
	uint8_t right;
	uint8_t bottom;
	uint8_t left;
};

/// A position in sixteenths of a pixel.
struct SubPixelPoint {
	int32_t x;
	int32_t y;
};

/// Writes the byte `level` to every pixel of the cell whose top corner is at pixel `top` where the light
/// interpolated between the corners is at most `level`, clipped to the buffer.
void FillLightCell(LightCellCorners corners, Point top, uint8_t level, uint8_t *buffer, int width, int rows);

/// Fills a whole cell with `level`; the cell must lie inside the buffer (its left corner at column 0 or
/// more, its right corner left of column `width`, its top and bottom corners inside the rows).
void FillLightDiamond(Point top, uint8_t level, uint8_t *buffer, int width);

/// Fills a triangle given in sixteenths, clipped to the buffer. Only triangles whose signed area
/// (b - a) x (c - a) is negative (y grows downward) are filled.
void FillLightTriangle(SubPixelPoint a, SubPixelPoint b, SubPixelPoint c, uint8_t level, uint8_t *buffer, int width,
    int rows);

} // namespace morvellian
