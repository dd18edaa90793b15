#pragma once
// Doors: which object types are doors, the pieces a door puts into the level when it closes (every door
// starts closed) and opens, and the arch pieces an opened door leaves on its neighbour.
#include "objects/object.hpp"

namespace morvellian {

/// Inline: the object tick asks it for every object on every tick.
[[nodiscard]] inline bool IsDoorType(int type)
{
	switch (type) {
	case OBJ_L1LDOOR:
	case OBJ_L1RDOOR:
	case OBJ_L2LDOOR:
	case OBJ_L2RDOOR:
	case OBJ_L3LDOOR:
	case OBJ_L3RDOOR:
	case OBJ_L5LDOOR:
	case OBJ_L5RDOOR: return true;
	default: return false;
	}
}
/// Closed state: not selectable but from the side, drawn with the actors, blocking missiles, and the
/// closed pieces of its type on the door tile and, for cathedral and crypt doors, on the neighbour its
/// arch rests on.
void SetDoorClosedPieces(DungeonObject &door);
/// Open state: selectable from the front, drawn first, letting missiles through, and the open pieces.
void SetDoorOpenPieces(DungeonObject &door);
/// The neighbour piece an opened cathedral (crypt) door's arch rests on; an unlisted piece stays.
void ApplyDoorArchFixup(Point tile, bool left);
void ApplyCryptDoorArchFixup(Point tile, bool left);

} // namespace morvellian
