#pragma once
// What the monsters take from the players: the share of a kill's experience, under the name the monster
// code uses for it.
#include <cstdint>

#include "players/player_experience.hpp"

namespace morvellian {

/// Shares the experience of a kill of that monster level among the players of the hitter mask.
inline void AwardMonsterExperience(int monsterLevel, uint32_t experience, uint32_t playerMask)
{
	ShareKillExperience(monsterLevel, experience, playerMask);
}

} // namespace morvellian
