#pragma once
// Doors: which object types are doors, and the pieces a door puts into the level when it closes (every
// door starts closed).
#include "objects/object.hpp"

namespace morvellian {

[[nodiscard]] bool IsDoorType(int type);
/// Closed state: not selectable but from the side, drawn with the actors, blocking missiles, and the
/// closed pieces of its type on the door tile and, for cathedral and crypt doors, on the neighbour its
/// arch rests on.
void SetDoorClosedPieces(DungeonObject &door);

} // namespace morvellian
