#pragma once
// The local side of the player-action commands: every command the local player sends is carried out on
// this machine too. Until the network messages' handlers exist, this least handler turns the movement,
// combat, spell, object, towner and item commands of the local player into its walk path and queued
// action, with the checks those handlers make (tiles on the map, indices in range, no attacks in town).
#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {

struct Player;

void ApplyLocalPlayerCommand(const NetCommand &command);
/// The same for any player of the table: the local one, or the sender of a remote command.
void ApplyPlayerCommand(Player &player, const NetCommand &command);
/// Installs the handler with the network services.
void InstallLocalCommands();

} // namespace morvellian
