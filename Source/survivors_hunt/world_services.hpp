#pragma once
// What the Survivors hunt takes from the world's tile tests, monster list, monster walking and object list,
// under the names the hunt uses for them.
#include "utils/rectangle.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/tile_tests.hpp"
#include "object_actions/object_actions.hpp"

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

/// Removes entry n of the active object list (nothing when n is not below the count).
inline void DeleteObjectEntry(int n)
{
	DeleteObjectAtActivePosition(n);
}

/// Starts the monster's walk in the direction when the way is open and returns true; direction 8 (none)
/// returns true without walking; false when the way is blocked.
inline bool TryMonsterWalk(Monster &monster, int direction)
{
	return TryMonsterStep(monster, direction);
}

} // namespace morvellian
