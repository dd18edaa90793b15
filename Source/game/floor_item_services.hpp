#pragma once
// What the in-game menu takes from the floor items: whether the cornerstone's item was brought onto its
// pedestal in this game, so that a save stores it in the settings.
#include "floor/floor_items.hpp"

namespace morvellian {

inline bool CornerstoneActive()
{
	return CornerStone.loaded;
}

} // namespace morvellian
