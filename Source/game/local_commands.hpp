#pragma once
// The player commands of any player of the table: the movement, combat, spell, object, towner and pick-up
// commands become its walk path and queued action (only for a player on the level this machine shows, with
// tiles on the map, indices in range and no attacks in town), and the state commands change its attributes,
// spells, shields, friendliness, level, death and revival. The local player's own commands are carried out
// here on their echo: its actions, added attributes, heals and resurrections it cast, revival, restart in
// town, friendly flag and death; its portals, shields and set values took effect where they were sent.
#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {

struct Player;

void ApplyLocalPlayerCommand(const NetCommand &command);
/// The same for any player of the table: the local one, or the sender of a remote command. Every state
/// command is checked as a remote one: an echo of the local player's own value (63-66, 50) is ignored.
void ApplyPlayerCommand(Player &player, const NetCommand &command);
/// Closes the player's town portal (56, and its departure): the portal missile where this machine shows
/// it, the portal record and its delta entry.
void DeactivatePortalCommand(Player &player);
/// Installs the handler with the network services.
void InstallLocalCommands();

} // namespace morvellian
