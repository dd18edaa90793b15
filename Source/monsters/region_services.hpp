#pragma once
// What the monsters, the missiles, the objects and the quests take from the level's room regions: the
// region id of every tile and the giving of a mega-tile rectangle a region of its own, under the names
// this code uses for them.
#include "levels/level_grids.hpp"
#include "levels/transparency.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The region id of every tile (0 none): two tiles of one room share an id.
inline auto &RegionMap = TransparencyMap;

/// Gives the inner tiles of the mega-tile rectangle the next region id, then advances the id.
inline void AssignRegionRectFromMegaTiles(MegaRect megaRect)
{
	FillTransparencyMegaRect(megaRect);
}

} // namespace morvellian
