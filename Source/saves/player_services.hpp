#pragma once
// What the save records take from the players and their companions: the companions' down state and the
// reset of their slots around a loaded hero, and the animation sprites picked again for a loaded player.
#include "companions/companion_hiring.hpp"
#include "players/companion_party.hpp"
#include "players/player_graphics.hpp"

namespace morvellian {

/// Hired, and marked down or in a dungeon with less than one hit point.
[[nodiscard]] inline bool IsCompanionDown(int slot)
{
	return IsCompanionSlotDown(slot);
}

/// Both companion slots cleared; in a solo game of three records, records 1 and 2 fresh.
inline void ResetCompanionSlots()
{
	ClearCompanionSlots();
}

/// Points the player's animation at the sheet of its mode and facing; nothing without graphics.
inline void SelectPlayerAnimationSprite(Player &player)
{
	SyncPlayerSprites(player);
}

} // namespace morvellian
