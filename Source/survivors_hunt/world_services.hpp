#pragma once
// What the Survivors hunt takes from the world's tile tests and monster list, under the names the hunt
// uses for them.
#include "utils/rectangle.hpp"
#include "monsters/monster.hpp"
#include "monsters/tile_tests.hpp"

namespace morvellian {

/// Outside the map, a missile-blocking piece, or an object missiles cannot pass.
[[nodiscard]] inline bool TileBlocksMissiles(Point tile)
{
	return IsMissileBlockedAt(tile);
}

/// Removes the finished monsters that the sector window does not hold (golems are parked instead).
inline void DeleteRemovedMonsters()
{
	DeleteMonsterList();
}

} // namespace morvellian
