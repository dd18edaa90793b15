#pragma once
// What the floor items' files share: the magic rock's stand, whether an item's fall is shown, and the
// floor animation's tick. Only the files of this area include it.
#include <cstdint>

#include "items/item.hpp"
#include "players/player.hpp"

namespace morvellian::floor_support {

inline constexpr int8_t ObjectMagicRockStand = 23;

/// The fall is shown while the local player exists and has finished entering the level.
inline bool ShowFall()
{
	const Player *local = LocalPlayer();
	return local != nullptr && local->_pLevelEntryDelay == 0;
}

/// Runs the floor animation one tick and the magic rock's loop.
void AdvanceFloorItem(Item &item);

} // namespace morvellian::floor_support
