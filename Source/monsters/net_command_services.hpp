#pragma once
// What the monsters take from the multiplayer messages: the command that reports damage done to a
// monster, under the name the monster code uses for it.
#include <cstdint>

#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {

/// Sends the damage (1/64 points) done to the monster to the other machines.
inline void SendMonsterDamageCommand(bool highPriority, uint16_t monster, uint32_t damage)
{
	GetMultiplayerServices().SendMonsterDamage(highPriority, monster, damage);
}

} // namespace morvellian
