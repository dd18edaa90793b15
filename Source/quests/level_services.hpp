#pragma once
// What the quests take from the level code: the betrayer's return trigger, the hell triggers and the clean
// town water, under the names the quest code uses for them.
#include "levels/town.hpp"
#include "levels/triggers.hpp"

namespace morvellian {

/// The level's triggers become the one return trigger of the betrayer's level.
inline void SetBetrayerReturnTrigger()
{
	PlaceBetrayerReturnTrigger();
}

/// Rebuilds the hell level's triggers from its stair pieces.
inline void RebuildHellTriggers()
{
	BuildHellTriggers();
}

/// Puts the clean-water pieces back on the town's water tiles.
inline void RestoreCleanTownWater()
{
	CleanTownFountain();
}

} // namespace morvellian
