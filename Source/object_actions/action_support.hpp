#pragma once
// Helpers shared by the object actions.
#include <algorithm>
#include <cstdint>

#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "players/player.hpp"
#include "sound/effects.hpp"

namespace morvellian {

inline bool IsLocalPlayer(const Player &player)
{
	return &player == LocalPlayer();
}

/// The object's sound at its tile (objects always ask for a random variant).
inline void PlayAt(int16_t sound, const DungeonObject &object)
{
	PlaySfxAtPosition(sound, object.position, true);
}

/// The object command with the object's tile.
inline void SendObjectCommand(uint8_t command, const DungeonObject &object, bool highPriority = false)
{
	GetMultiplayerServices().SendLocationCommand(highPriority, command, object.position.x, object.position.y);
}

} // namespace morvellian
