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

/// How an object's operation arrives on this peer: the hero's own operation run here (in a lockstep game
/// every peer on the level runs it, and the hero's peer reports it), or a peer's report of it applied here.
enum class OperationArrival : uint8_t {
	HerosOperation,
	PeersReport,
};

/// Gives the operation of the object by its kind, the same on both arrivals but for what one peer alone
/// does (the hero's on its operation, every other on the report) and what only the hero's peer reports.
/// Doors, and shrines in a lockstep game, are the callers' own.
void RouteObjectOperation(Player &player, DungeonObject &object, OperationArrival arrival);

} // namespace morvellian
