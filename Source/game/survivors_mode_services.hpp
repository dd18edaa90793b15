#pragma once
// What the authority's command application takes from the Survivors mode: whether a co-op hunter's
// commands may change the world.
#include "survivors/survivors_services.hpp"

namespace morvellian {

/// On the authority of a Survivors co-op game, false for a player whose hunter is not registered or while
/// the co-op storage is paused; true in every other game.
[[nodiscard]] inline bool CoopPlayerMayCommand(int player)
{
	return GetSurvivorsServices().IsHunterSyncAllowed(player);
}

} // namespace morvellian
