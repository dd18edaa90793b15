#pragma once
// Transparency regions: parts of a level that are hidden and shown together. Each world tile of
// TransparencyMap holds a region id (0 none); `NextTransparencyId` is the id the next region gets (8-bit,
// wrapping after 255).
#include <cstdint>

#include "utils/rectangle.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

/// No regions, every region flag cleared, the next id 1.
void ResetTransparencyMap();

/// Gives every world tile from (x, y) to (x + w, y + h), both ends included, the next id, then advances
/// it. Tiles outside the world grid are skipped.
void FillTransparencyRect(MegaRect worldRect);
/// The inner world tiles of a mega rectangle: FillTransparencyRect(2x + 17, 2y + 17, 2w - 1, 2h - 1).
void FillTransparencyMegaRect(MegaRect megaRect);
/// FillTransparencyMegaRect(a.x, a.y, b.x - a.x, b.y - a.y).
void FillTransparencyMegaArea(Point a, Point b);

/// Every mega cell holding the floor id whose first world tile has no region starts a region of its
/// own: the floor it reaches, and the walls around that floor.
void AssignTransparencyRegions(uint8_t floor);
/// Gives the next id to the floor tiles connected to the start (sideways and diagonally) that have no
/// region yet, and to every non-floor tile beside them.
void FloodFillTransparencyRegion(Point start, uint8_t floor);

void CopyTransparencyId(Point from, Point to);

/// The see-through marks of the regions of the 3 x 3 tiles around a tile, cleared or set (a hero that
/// walks or teleports). Outside the cathedral, the catacombs and the crypt every region is see-through.
void ClearTransparencyAround(Point tile);
void RevealTransparencyAround(Point tile);

} // namespace morvellian
