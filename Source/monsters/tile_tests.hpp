#pragma once
// The tile tests of walking and placing: whether a tile may be walked on, and whether anything (a solid
// piece, a monster, a player or an object) takes it. Objects are asked through the monsters' services.
#include "utils/rectangle.hpp"

namespace morvellian {

/// An object on the tile decides (a door with `doorsCountAsFree` is walkable at once, a solid object is
/// not); otherwise the piece must not be solid. False outside the map.
[[nodiscard]] bool IsTileWalkable(Point tile, bool doorsCountAsFree = false);
/// Outside the map, solid, or holding a monster, a player or an object.
[[nodiscard]] bool IsTileOccupied(Point tile);
/// Outside the map, a missile-blocking piece, or an object missiles cannot pass.
[[nodiscard]] bool IsMissileBlockedAt(Point tile);

} // namespace morvellian
