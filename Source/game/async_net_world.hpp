#pragma once
// The world's side of host-authoritative games: what the mode reads of the players, the monsters and the
// level, and what it does to them (a player moved onto the authority's level, the client's prediction of
// its own player, the end of a game whose authority went silent).
#include <cstdint>
#include <span>

#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_engine.hpp"

namespace morvellian {

/// The tile and the life of the player in a slot; nothing (0) for a slot outside the player table.
[[nodiscard]] AsyncTile TileOfSlot(int slot);
[[nodiscard]] int32_t LifeOfSlot(int slot);

/// The client's application of a world state (`ApplyAuthoritativeWorld`); a local hero the world brings
/// back to life leaves the death screen and the in-game menu. False when the state was refused.
bool ApplyWorldOnClient(const async::State &state, std::span<const async::Command> pending);

/// Installs the world's side as the mode's (multiplayer/async_net.hpp).
void InstallAsyncNetWorld();

} // namespace morvellian
