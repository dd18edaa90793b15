#pragma once
// Where players may stand and how they get there: the tile tests, walk paths of at most 100 steps (with
// smooth movement straightened into lines at any angle), the placement on a free tile when a player
// arrives, the light that follows a walking player, and the transparency marks a teleported player
// changes.
//
// Step codes 1-8 of a walk path move NorthEast (0,-1), NorthWest (-1,0), SouthEast (+1,0), SouthWest
// (0,+1), North (-1,-1), East (+1,-1), South (+1,+1), West (-1,+1); -1 ends the path.
#include <cstdint>

#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The direction of a walk path's step code (none, 8, for anything else).
[[nodiscard]] Direction WalkStepDirection(int8_t stepCode);

/// Inside the map, walkable (closed doors block), no other player (a dead one only in the town) and no
/// monster (a dead one standing only in the dungeon).
[[nodiscard]] bool IsPositionFreeForPlayer(const Player &player, Point tile);
/// The neighbour in the direction is free and an east or west step grazes no solid tile.
[[nodiscard]] bool CanPlayerStepInDirection(const Player &player, Direction direction);

void ClearPlayerWalkPathAndAction(Player &player);
/// A path from the future tile to the target into `_pWalkPath`; without `endspace` the last step is left
/// out. A failed search keeps the old path. Returns the number of steps found (0 for none).
int MakePlayerWalkPath(Player &player, Point target, bool endspace);
/// The tile the walk path ends on.
[[nodiscard]] Point GetPlayerPathDestination(const Player &player);
/// Straightens the path (smooth movement) from the start tile, in place.
void StraightenWalkPath(const Player &player, Point start, int8_t (&path)[MaxPathLength]);

/// For a player on the active level: a free tile at or near its tile (8 nearby tiles, then rings up to
/// distance 50, else (0, 0)) becomes its tile.
void PlacePlayerOnFreeTile(Player &player);
/// The frame counts, the free tile (the player's vision moves with it), and a remote player's light
/// dropped.
void PlacePlayerOnLevelEntry(Player &player);
/// The light's sub-tile offset while the player walks.
void UpdateWalkLightOffset(Player &player);
/// The "Smooth Movement" option changed (single player): walking players and lights follow.
void ApplySmoothMovementOption(bool enabled);
void SyncPlayerOldPosition(Player &player);
/// The view follows the local player.
void SetViewToLocalPlayer();

} // namespace morvellian
