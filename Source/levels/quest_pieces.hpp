#pragma once
// Quest pieces in generated levels: the fixed bits of map that the quests of the current level need,
// applied to the 40 x 40 layout at the place the generator reserved for them.
#include "utils/rectangle.hpp"

namespace morvellian {

/// For every quest available on the current level, in id order, its piece at the reserved cell: the
/// Butcher's room region, the banner room in the saved layout, the blind room's doors, the blood stone,
/// Warlord and Bone Chamber pieces, and the stairs positions of the Skeleton King and the Bone Chamber.
/// A piece file that cannot be read or does not fit the level is fatal.
void ApplyQuestSetPieces(Point cell);

} // namespace morvellian
