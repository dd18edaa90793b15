#pragma once
// The client's side of the world snapshot: a world state the authority sent, decoded, checked and applied
// to the local game (the level followed, the stores, players, buyback lists, monsters, missiles, objects,
// floor items, quests, portals and the level's maps replaced, the occupancy maps rebuilt), then the local
// player's pending walk re-applied and the ticks it had already predicted run again.
#include <span>

#include "multiplayer/authority_engine.hpp"
#include "players/player.hpp"
#include "world_snapshot/world_snapshot.hpp"

namespace morvellian {

/// Applies the state; false when it was refused or only started a level change (nothing else changed).
bool ApplyAuthoritativeWorld(const async::State &state, std::span<const async::Command> pending);

/// Applies one player entry; `keepLocalInventory` leaves the player's items, hand and gold as they are.
void ApplyAuthoritativePlayer(Player &player, const SnapshotPlayer &entry, bool keepLocalInventory);

} // namespace morvellian
