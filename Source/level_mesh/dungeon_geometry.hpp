#pragma once
// The static mesh of a dungeon level (every level type but the town), built in one pass over the tile
// map: a floor and a ceiling on every walkable tile, walls on every edge toward a wall tile, square pillars
// for isolated wall tiles, the iron grates of four cathedral pieces, doorways and arches widened into the
// neighbouring walls with a lintel above, door leaves (closed, or swung open against a wall) and stairs at
// the level's stair triggers. Doors the host draws as models (the door-model mask) keep their opening
// but get no leaf.
//
// Textures come from the piece images (level_mesh/piece_images.hpp): floor squares by piece, wall tiles by
// piece and face. An open door keeps the look of its closed leaf: the piece and face of each door's
// closed leaf are remembered for the level.
#include <cstdint>

#include "level_mesh/level_mesh.hpp"
#include "level_mesh/mesh_primitives.hpp"

namespace morvellian {

/// The facing of an arch of a special-piece kind: 0 none, 1 or 2 the two wall orientations (2 is the one
/// the dungeon builder treats as left). Only cathedral (1) and catacomb (2) levels have arches.
uint8_t PieceKindCategory(uint8_t levelType, uint8_t kind);

/// Builds the dungeon mesh into the builder.
void BuildDungeonGeometry(LevelMeshState &state, LevelMeshBuilder &builder);

/// On cathedral levels: the tile's piece is one of 126..142 and an up-stair trigger on the cathedral's
/// spiral piece 128 lies within rows y - 2..y and columns x - 3..x + 1. `stairMask` is 112 x 112, [y][x].
bool IsNextToSpiralStair(const int8_t *stairMask, int x, int y);

/// Forgets the closed-leaf looks of the level's doors (a new level).
void ClearDoorLeafCache();

} // namespace morvellian
