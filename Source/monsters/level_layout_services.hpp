#pragma once
// What the monsters, the missiles, the objects, the object actions and the quests take from the level
// generator's layout: the mega-tile grids, the set piece and the lair's quarters, the region id of every
// tile and the giving of a mega-tile rectangle a region of its own, under the names this code uses for
// them.
#include "levels/level_grids.hpp"
#include "levels/transparency.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The level's 40 x 40 mega-tile ids, [x][y] (0 no tile).
inline auto &MegaTileMap = MegaTileGrid;
/// The mega-tile ids as generated, before the quest set pieces changed them.
inline auto &SavedMegaTileMap = SavedLayoutGrid;
/// The quest set piece of the level, in mega-tiles.
inline MegaRect &SetPieceRect = SetPieceArea;
/// On dungeon level 16, the mega-tile origins of the layout's four quarters.
inline auto &SealQuarterPositions = LairQuarterPositions;

/// The region id of every tile (0 none): two tiles of one room share an id.
inline auto &RegionMap = TransparencyMap;

/// Gives the inner tiles of the mega-tile rectangle the next region id, then advances the id.
inline void AssignRegionRectFromMegaTiles(MegaRect megaRect)
{
	FillTransparencyMegaRect(megaRect);
}

} // namespace morvellian
