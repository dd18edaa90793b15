#pragma once
// The world's side of host-authoritative games: what the mode reads of the players, the monsters and the
// level, and what it does to them (a player moved onto the authority's level, the client's prediction of
// its own player, the end of a game whose authority went silent).
namespace morvellian {

/// Installs the world's side as the mode's (multiplayer/async_net.hpp).
void InstallAsyncNetWorld();

} // namespace morvellian
