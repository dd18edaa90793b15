#pragma once
// What the player actions take from the host-authoritative network mode: the reach test of a remote
// player's strike at the time the player gave the command.
#include <cstdint>

#include "monsters/monster.hpp"
#include "multiplayer/async_net.hpp"
#include "players/player.hpp"

namespace morvellian {

/// Whether the monster is within `range` tiles of the player, now or where the two stood when the player's
/// command was given.
inline bool AsyncMonsterInReach(const Player &player, const Monster &monster, int32_t range)
{
	const Point tile = TileOf(player);
	const Point at = monster.tile();
	return IsMonsterInRangeAtCommandTime(PlayerIndexOf(player), static_cast<int>(MonsterIndexOf(monster)), range, { tile.x, tile.y }, { at.x, at.y });
}

} // namespace morvellian
