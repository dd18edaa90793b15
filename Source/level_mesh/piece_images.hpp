#pragma once
// Piece images and the atlas tiles cut from them.
//
// A `PieceImage` is one dungeon piece (its column of micro tiles from the level's tile graphics) drawn once
// into palette indexes and opacity, 64 texels wide; variant 0 with its floor diamond, variant 1 without.
// The images are cached across rebuilds (the level mesh drops them when the graphics, the level type or
// the palette change); the tiles cut from them are cached for one rebuild and appended to the atlas lists
// of level_mesh/level_mesh.hpp: a 32 x 32 floor square from the floor diamond, a 32-wide wall tile from either
// isometric wall face (unskewed and hole-filled), a 64-wide tree tile and a 32 x 32 roof tile. Also here:
// the measurements the town builder classes pieces by.
#include <cstdint>
#include <vector>

#include "engine/surface.hpp"

namespace morvellian {

inline constexpr int PieceImageWidth = 64;
/// Piece ids 0..1378 have an image; higher ids give an empty one.
inline constexpr int PieceImageCacheSize = 1379;

struct PieceImage {
	bool loaded = false;
	int32_t height = 0;           ///< rows: 32 x max(1, micro tiles per piece / 2)
	std::vector<uint8_t> indexes; ///< 64 per row, rows top-down
	std::vector<uint8_t> opacity; ///< 1 opaque, same layout

	/// Texel (x, row), rows counted from the top; outside the image it is transparent.
	[[nodiscard]] bool OpaqueAt(int x, int row) const
	{
		return x >= 0 && x < PieceImageWidth && row >= 0 && row < height && opacity[static_cast<size_t>(row) * PieceImageWidth + x] != 0;
	}
	[[nodiscard]] uint8_t IndexAt(int x, int row) const { return indexes[static_cast<size_t>(row) * PieceImageWidth + x]; }
};

/// The cached image, drawn on first use; empty when no level graphics are loaded or the id is above 1378.
const PieceImage &GetPieceImage(int piece, int variant);
/// Draws the piece's micro tiles into an 8-bit target (its region 64 wide and `height` rows).
void DrawPieceImage(const Surface &target, int piece, int height, int variant);

/// Index in `FloorSquares`.
int GetFloorSquareTile(int piece);
/// Whether the piece's floor diamond is liquid: at least half of its opaque texels use the palette range
/// [first, last] that the level's palette cycles (its water and lava); false for an empty range.
bool IsLiquidFloorPiece(int piece, int first, int last);
/// Index in `WallTiles` of face 0 (left) or 1 (right), or -1 when the face is missing, not wall-like or dark.
int GetWallTile(int piece, int face);
/// Index in `TreeTiles`; `rows` receives the rows of art it holds.
int GetTreeTile(int piece, int variant, int &rows);

/// A 32 x 32 window of a piece's variant-0 image.
struct RoofCrop {
	int piece;
	int x;
	int row;
};
/// Index in `FloorSquares`.
int GetRoofTile(const RoofCrop &crop);

/// Texels of the 32 x 32 window at (x, row) that are opaque, not index 0 and brighter than r + g + b = 23.
int CountBrightTexels(const PieceImage &image, int x, int row);

struct PieceStats {
	int32_t opaqueHeight = 0; ///< image height minus the first row holding an opaque texel
	float density = 0;
	float meanRed = 0;
	float meanGreen = 0;
	float meanBlue = 0;
	int32_t opaqueAboveFloor = 0; ///< opaque texels above the bottom 32 rows
};
PieceStats MeasurePieceStats(int piece);
bool IsBlockLikePiece(int piece);

/// Drops both image caches.
void ClearPieceImageCaches();
/// Empties the atlas tile lists, the use counters and the tile caches.
void ResetAtlasTileCaches();

} // namespace morvellian
