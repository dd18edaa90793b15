#pragma once
// What the missiles and the portals take from the level's state: the tile at which the local player
// arrives on a level and the level's trigger list, under the names this code uses for them.
#include <algorithm>
#include <cstddef>
#include <span>

#include "levels/triggers.hpp"
#include "utils/rectangle.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

/// The tile at which the local player arrives when a level is built; the view is centred on it.
inline Point &LevelEntryTile = ViewPosition;

/// The current level's triggers, in the order they were found.
inline std::span<const Trigger> LevelTriggers()
{
	return { TriggerList, static_cast<std::size_t>(std::clamp(TriggerCount, 0, MaxTriggers)) };
}

} // namespace morvellian
