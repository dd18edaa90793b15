#pragma once
// Tile patterns: small blocks matched against MegaTileGrid and replaced where they match, placed once at
// a random position or scattered over the whole layout with a percent chance. Every draw comes from the
// game generator, in the order given by each operation.
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "utils/rectangle.hpp"

namespace morvellian {

/// width and height 1..6; search 0 matches any tile, replace 0 keeps the cell; both indexed [row][column].
struct TilePattern {
	uint8_t width = 0;
	uint8_t height = 0;
	uint8_t search[6][6] = {};
	uint8_t replace[6][6] = {};
};

/// Tries up to `tries` positions from a random start, moving one column per try and wrapping rows; a
/// try is skipped when its top-left lies in SetPieceRoomArea or, with the cathedral rule, while it still
/// lies within 12 cells of the top or left edge (the position is moved one cell inwards then). A match
/// needs every cell unprotected and equal to its non-zero search byte; the replacement is written and the
/// position returned.
std::optional<Point> PlaceTilePattern(const TilePattern &pattern, int32_t tries, bool cathedralRule);

/// Tries the pattern at every position, rows outer and columns inner (the last row and column of the grid
/// are never a top-left); each position that matches and passes CanReplaceCathedralTile draws
/// GameRandomBelow(100) and is replaced when the draw is below the chance. Protection is not tested.
void ScatterTilePattern(const TilePattern &pattern, int chancePercent);
/// As ScatterTilePattern, but a position also fails when any cell of its rectangle is protected; true
/// when anything was replaced.
bool ScatterTilePatternChecked(const TilePattern &pattern, int chancePercent);
/// Keeps cathedral tiles 84..100 apart: false when the tile is in that range and a neighbour holds 84 or
/// more while the west cell holds at most 100.
bool CanReplaceCathedralTile(uint8_t tile, int x, int y);

/// A pattern from its search and replace bytes, row by row; cells past the end of either list are 0.
TilePattern MakeTilePattern(int width, int height, std::initializer_list<uint8_t> search, std::initializer_list<uint8_t> replace);
/// A pattern whose every search cell is `search`, with the replacement bytes row by row.
TilePattern UniformSearchPattern(int width, int height, uint8_t search, std::initializer_list<uint8_t> replace);
/// Places the stairs (or entrance) pattern with 199 tries and no cathedral rule; when it is placed and the
/// entry kind is one of `arrivals`, the view starts at (2x, 2y) + `viewOffset` of its cell. False when it
/// found no place.
bool PlaceStairsPattern(const TilePattern &pattern, uint8_t entry, std::initializer_list<uint8_t> arrivals, Point viewOffset);
/// A 1 x 1 pattern from -> to.
TilePattern SingleTilePattern(uint8_t from, uint8_t to);

} // namespace morvellian
