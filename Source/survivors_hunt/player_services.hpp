#pragma once
// What the Survivors hunt takes from the players and their actions, under the names the hunt uses for them.
#include <cstdint>

#include "utils/rectangle.hpp"
#include "player_actions/melee.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"

namespace morvellian {

/// The attribute points the hero can still spend: over every attribute, the class maximum less the base.
[[nodiscard]] inline int32_t CountAllocatableAttributePoints(const Player &player)
{
	return GezOzudadingAttributeRoom(player);
}

/// Plays the animation of the graphic facing the tile, unless the hero is walking.
inline void PlayHeroAnimationToward(Player &player, player_graphic graphic, Point tile)
{
	StartOverlayToward(player, graphic, tile);
}

/// Gives a remote hero the action (its overlay animation) and parameter (its direction), restarting it unless
/// the same one is already running.
inline void ApplyRemotePlayerAction(Player &player, player_graphic action, Direction parameter)
{
	StartOverlayIfNew(player, action, parameter);
}

/// A melee strike at the monster on an adjacent tile without leaving the current mode; false when none lands.
inline bool MeleeStrikeAdjacent(Player &player, Point tile, int damage, bool cleave)
{
	return StrikeWhileMoving(player, tile, damage, cleave);
}

} // namespace morvellian
