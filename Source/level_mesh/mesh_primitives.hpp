#pragma once
// The textured primitives the level builders emit: the flat quad (floors, ceilings, treads, box tops),
// the wall quad (every vertical textured face), the axis-aligned box without a bottom (pillars, lintels,
// door leaves, bars) and the iron grate of the cathedral's grate pieces; and the wall-cell test shared by
// the dungeon and stair builders.
//
// Texel coordinates stay 0.02 inside their atlas cell so that sampling never reaches a neighbouring cell.
// Flat quads use floor squares (32 texels per tile); wall quads use wall tiles, whose content stands at
// the bottom of a cell `defaultTexels` tall: a face that reaches `fullHeight` shows all of it, a lower face
// its lower part. A wall index below 0 is the default wall. Every primitive only appends.
#include <cstdint>
#include <span>

#include "level_mesh/level_mesh.hpp"

namespace morvellian {

/// One tile of the dungeon builder's door grid.
struct DoorCell {
	uint8_t isDoor = 0;
	uint8_t isOpen = 0;
	uint8_t isLeftDoor = 1;
};
/// 112 x 112 door cells, [y][x] (y x 112 + x).
using DoorGridView = std::span<const DoorCell>;

/// A horizontal quad at height y over x0..x1 by z0..z1, facing up or down.
void EmitFlatQuad(LevelMeshBuilder &builder, float x0, float z0, float x1, float z1, float y, bool facesUp, int squareIndex,
    float brightness, uint32_t flags);

/// The texel rows of a wall tile, top and bottom, that a face shows between its heights y0 and y1.
struct WallTexelRows {
	float top;
	float bottom;
};
WallTexelRows WallRowsFor(float y0, float y1, float fullHeight, int wallIndex, int defaultTexels);

/// A vertical quad from y0 to y1: with `alongX` false in the plane x = a from z = r to z = b, with
/// `alongX` true in the plane z = a from x = b to x = r. u0 and u1 are texel columns of the wall tile.
void EmitWallQuad(LevelMeshBuilder &builder, bool alongX, float a, float b, float r, float y0, float y1, float fullHeight,
    const Vec3 &normal, int wallIndex, int defaultTexels, float brightness, float u0, float u1, uint32_t flags);
/// The same quad showing the given rows of its wall tile, whatever its heights.
void EmitWallQuadRows(LevelMeshBuilder &builder, bool alongX, float a, float b, float r, float y0, float y1, WallTexelRows rows,
    const Vec3 &normal, int wallIndex, float brightness, float u0, float u1, uint32_t flags);

/// An axis-aligned box from `low` to `high` without a bottom; without a top when `topSquareIndex` < 0.
void EmitBox(LevelMeshBuilder &builder, const Vec3 &low, const Vec3 &high, float fullHeight, int wallIndexX, int wallIndexZ,
    int topSquareIndex, int defaultTexels, float brightness, uint32_t flags);

/// The iron grate of the tile with corner (x, z): five bars and three rails across its middle. The
/// grate's wall tile is appended once per build; `cachedWallIndex` (-1 at the start of a build) keeps it.
void EmitGrate(LevelMeshBuilder &builder, bool alongX, float x, float z, int &cachedWallIndex);

/// True outside the map, or when the tile's piece is solid and no door stands on it.
bool IsWallCell(DoorGridView doorGrid, int x, int y);

} // namespace morvellian
