#pragma once
// Cathedral tile dressing: the in-place passes over LayoutGrid that join walls, cap wall ends, fix
// corners, vary walls and floors and add shadows, the special-piece codes after expansion, and the
// loading of cathedral and crypt set maps. Scan orders are part of the behaviour: a cell changed earlier
// in a scan is seen by later tests of the same scan. Cells outside the grid never match a tile test.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"

namespace morvellian {

void FixCathedralTileJoins();
void CapCathedralWallEnds();
void FixCathedralCornerTiles();
/// Each unprotected cell with variants becomes a variant of its group with chance 1 in 4.
void VaryCathedralTiles();
void AddCathedralShadows();
/// Unprotected floor 13 becomes 162 or 163 with chance 1 in 3 each.
void VaryCathedralFloors();
/// Overlay codes in SpecialPieceMap for the pieces that carry overlay art.
void MarkCathedralSpecialPieces();

/// The group of a tile in the variant table (0: no variants).
uint8_t CathedralVariantGroup(uint8_t tile);
/// The shadow class of a tile (0: none).
uint8_t CathedralShadowClass(uint8_t tile);

/// Doors and lights of the cathedral pieces in the world rectangle [x0, x1) x [y0, y1).
void SpawnCathedralPieceObjects(int x0, int y0, int x1, int y1);
/// Doors of the crypt pieces in the world rectangle [x0, x1) x [y0, y1).
void SpawnCryptDoorObjects(int x0, int y0, int x1, int y1);

/// A cathedral or crypt set map as the whole level (LoadDunAsLevel with floor 13 and fill 22), then
/// varied, expanded, marked, and given its doors and lights. The error of loading the piece is returned.
std::expected<void, std::string> LoadCathedralSetMap(std::string_view path, Point viewPoint);
/// A set level's map before its quest changes, into LayoutGrid and SavedLayoutGrid. A piece that cannot
/// be read or does not fit is fatal.
void LoadCathedralPreMap(std::string_view path);

} // namespace morvellian
