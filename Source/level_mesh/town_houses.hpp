#pragma once
// The town's houses rebuilt in 3D: facade walls on the tile centre lines along the outline of a house's
// built tiles, textured with wall tiles cut from the house's own art and raised to an eave height measured
// from that art, gabled roofs over a few rectangles that cover the built tiles, and for the cathedral a
// corner tower with a pyramid roof.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "level_mesh/level_mesh.hpp"
#include "level_mesh/piece_images.hpp"
#include "level_mesh/town_regions.hpp"

namespace morvellian {

/// The built mask: a byte per tile, [y x 112 + x], not 0 = built.
using BuiltMask = std::span<const uint8_t>;

void BuildTownHouseGeometry(LevelMeshState &state, LevelMeshBuilder &builder, const TownRegion &house, BuiltMask built,
    bool isCathedral);

/// Palette indexes that count as roof colours.
using RoofColours = std::array<bool, 256>;
/// The first row (from the face's base) of four roof-coloured rows in a row, when it lies at row 35 or
/// higher; -1 otherwise.
int MeasureEaveRow(int piece, int face, const RoofColours &roofColours);
/// The highest bright 32 x 32 window of roof art among the pieces (the first one is the fallback).
RoofCrop FindRoofCrop(std::span<const int> pieces);

/// An axis-aligned rectangle of tiles, inclusive.
struct TileRect {
	int32_t x0, y0, x1, y1;
	bool operator==(const TileRect &) const = default;
};
/// A greedy cover of the built tiles by at most 8 rectangles of built tiles.
std::vector<TileRect> DecomposeRoofRects(std::span<const Point> builtTiles, int minX, int minY, int maxX, int maxY);

} // namespace morvellian
