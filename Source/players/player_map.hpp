#pragma once
// The player map: which player stands on, or walks into, each tile of the level.
//
// A cell holds 0 for no player, index + 1 while the player with that table index stands there, and the
// complement of the index (-(index + 1)) while it walks into the tile. Coordinates outside 0..111 hold no
// player.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;

inline constexpr int PlayerMapSize = 112;
/// Indexed [x][y].
extern int8_t PlayerMap[PlayerMapSize][PlayerMapSize];

/// Writes the player's index + 1, or its complement while `moving`; nothing outside the map.
void SetPlayerMapCell(const Player &player, Point tile, bool moving);
/// The player named by the cell, or null (outside the map, an empty cell, a cell naming no player of the
/// table, or with `ignoreMoving` a player walking in).
Player *FindPlayerAtTile(Point tile, bool ignoreMoving = false);
/// Clears every cell that names the player (the cells its marks were written to, or the whole map after
/// it was filled whole).
void RemovePlayerFromMap(const Player &player);
/// Clears the whole map (a new level).
void ClearPlayerMap();
/// The map was filled whole from elsewhere (a saved game), so its marks may stand on any cell.
void NotePlayerMapFilledWhole();

} // namespace morvellian
