/*
 * Turns floors, walls, boxes and grates into textured quads for the level mesh. A box emits its
 * sides as wall quads, which first map world heights to texel rows and then pass through the
 * row-based emitter to `EmitQuad`; its optional top is a flat quad. A grate is a set of such boxes
 * sharing one wall tile, which it appends to the atlas lists on first use. The wall cell test
 * stands apart and only reads the piece and door grids.
 */
#include "level_mesh/mesh_primitives.hpp"

#include <algorithm>
#include <cmath>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"

namespace morvellian {

namespace {

// In texels: keeps sampling off a cell's edge, where it could pick up the neighbouring cell.
constexpr float Inset = 0.02F;

/// The grate's iron colour.
AtlasTile GrateWallTile(int cell)
{
	// The content height equals the cell height, so the opaque colour fills the whole cell.
	AtlasTile tile { 1, cell, std::vector<uint8_t>(static_cast<size_t>(32) * cell * 4) };
	for (size_t i = 0; i < tile.pixels.size(); i += 4) {
		tile.pixels[i] = 111;
		tile.pixels[i + 1] = 99;
		tile.pixels[i + 2] = 88;
		tile.pixels[i + 3] = 255;
	}
	return tile;
}

} // namespace

void EmitFlatQuad(LevelMeshBuilder &builder, float x0, float z0, float x1, float z1, float y, bool facesUp, int squareIndex,
    float brightness, uint32_t flags)
{
	// Texels count from the tile holding the low corner, 32 per tile: x 5.25..5.75 gives
	// 8.02..23.98. A quad reaching past that tile would run out of its atlas cell.
	const float fx = std::floor(x0);
	const float fz = std::floor(z0);
	const float uStart = (x0 - fx) * 32.0F + Inset;
	// On a very narrow quad the two insets would cross; the maximum collapses the range to one
	// texel position instead of mirroring it.
	const float uEnd = std::max((x1 - fx) * 32.0F - Inset, uStart);
	const float vStart = (z0 - fz) * 32.0F + Inset;
	const float vEnd = std::max((z1 - fz) * 32.0F - Inset, vStart);
	const Vec3 normal { 0, facesUp ? 1.0F : -1.0F, 0 };
	EmitQuad(builder, { x0, y, z0 }, { x1, y, z0 }, { x1, y, z1 }, { x0, y, z1 }, uStart, vStart, uEnd, vEnd, normal, AtlasFloorSquare,
	    squareIndex, flags | ShadeBits(brightness));
}

// Content stands on the cell's bottom, so heights are measured up from there. With a 128-row cell,
// 96 rows of content and a full height of 2.6, y 0..1.3 gives rows 80.02..127.98. An index outside
// the list counts as content filling the cell. `fullHeight` must not be 0.
WallTexelRows WallRowsFor(float y0, float y1, float fullHeight, int wallIndex, int defaultTexels)
{
	const float cell = static_cast<float>(defaultTexels);
	const float content = wallIndex >= 0 && static_cast<size_t>(wallIndex) < WallTiles.size()
	    ? static_cast<float>(WallTiles[wallIndex].height)
	    : cell;
	// Kept inside the cell even where both heights lie past one end of the mapping: a row on the cell's
	// edge rounds into the neighbouring cell of the atlas.
	const float top = std::clamp(cell - content * std::clamp(y1 / fullHeight, 0.0F, 1.0F) + Inset, Inset, cell - Inset);
	const float bottom = std::clamp(cell - content * std::clamp(y0 / fullHeight, 0.0F, 1.0F) - Inset, Inset, cell - Inset);
	return { top, bottom };
}

// `a` is the fixed plane, and `b` to `r` the span along x or z. Along x, `u0` sits at `b`; along z
// it sits at `r`, so the texture runs the other way.
void EmitWallQuadRows(LevelMeshBuilder &builder, bool alongX, float a, float b, float r, float y0, float y1, WallTexelRows rows,
    const Vec3 &normal, int wallIndex, float brightness, float u0, float u1, uint32_t flags)
{
	u0 = std::clamp(u0, Inset, 32.0F - Inset);
	u1 = std::clamp(u1, Inset, 32.0F - Inset);
	const uint32_t packed = flags | ShadeBits(brightness);
	if (!alongX)
		EmitQuad(builder, { a, y1, r }, { a, y1, b }, { a, y0, b }, { a, y0, r }, u0, rows.top, u1, rows.bottom, normal, AtlasWallTile, wallIndex,
		    packed);
	else
		EmitQuad(builder, { b, y1, a }, { r, y1, a }, { r, y0, a }, { b, y0, a }, u0, rows.top, u1, rows.bottom, normal, AtlasWallTile, wallIndex,
		    packed);
}

void EmitWallQuad(LevelMeshBuilder &builder, bool alongX, float a, float b, float r, float y0, float y1, float fullHeight,
    const Vec3 &normal, int wallIndex, int defaultTexels, float brightness, float u0, float u1, uint32_t flags)
{
	EmitWallQuadRows(builder, alongX, a, b, r, y0, y1, WallRowsFor(y0, y1, fullHeight, wallIndex, defaultTexels), normal, wallIndex,
	    brightness, u0, u1, flags);
}

void EmitBox(LevelMeshBuilder &builder, const Vec3 &low, const Vec3 &high, float fullHeight, int wallIndexX, int wallIndexZ,
    int topSquareIndex, int defaultTexels, float brightness, uint32_t flags)
{
	// Each side takes the full 32 texels whatever its width, so thin boxes squeeze the texture. No
	// underside is emitted.
	auto wall = [&](bool alongX, float plane, float from, float to, const Vec3 &normal, int index) {
		EmitWallQuad(builder, alongX, plane, from, to, low.y, high.y, fullHeight, normal, index, defaultTexels, brightness, 0, 32, flags);
	};
	wall(false, high.x, low.z, high.z, { 1, 0, 0 }, wallIndexX);
	wall(false, low.x, low.z, high.z, { -1, 0, 0 }, wallIndexX);
	wall(true, high.z, low.x, high.x, { 0, 0, 1 }, wallIndexZ);
	wall(true, low.z, low.x, high.x, { 0, 0, -1 }, wallIndexZ);
	if (topSquareIndex >= 0)
		EmitFlatQuad(builder, low.x, low.z, high.x, high.z, high.y, true, topSquareIndex, brightness, flags);
}

void EmitGrate(LevelMeshBuilder &builder, bool alongX, float x, float z, int &cachedWallIndex)
{
	const int cell = wallTexelHeight;
	// The caller keeps the index between calls and must reset it below 0 for each rebuild, since
	// tile indexes do not outlive one.
	if (cachedWallIndex < 0) {
		cachedWallIndex = static_cast<int>(WallTiles.size());
		WallTiles.push_back(GrateWallTile(cell));
		// Use counters run parallel to the wall tiles, so both lists grow together.
		WallTileUse.push_back(0);
	}
	auto box = [&](const Vec3 &low, const Vec3 &high) {
		EmitBox(builder, low, high, LevelWallHeight, cachedWallIndex, cachedWallIndex, -1, cell, 1.0F, 0x10000);
	};
	for (int i = 0; i < 5; ++i) {
		// Bar centres fall at 0.1, 0.3, 0.5, 0.7 and 0.9 of the tile.
		const float d = 0.1F + 0.2F * static_cast<float>(i);
		if (alongX)
			box({ x + d - 0.028F, 0.05F, z + 0.465F }, { x + d + 0.028F, 2.5F, z + 0.535F });
		else
			box({ x + 0.465F, 0.05F, z + d - 0.028F }, { x + 0.535F, 2.5F, z + d + 0.028F });
	}
	// The rails are deeper than the bars, 0.094 against 0.07, so they stand 0.012 proud on both
	// sides and their faces do not coincide.
	for (const float h : { 0.18F, 0.93F, 2.42F }) {
		if (alongX)
			box({ x, h, z + 0.453F }, { x + 1, h + 0.065F, z + 0.547F });
		else
			box({ x + 0.453F, h, z }, { x + 0.547F, h + 0.065F, z + 1 });
	}
}

bool IsWallCell(DoorGridView doorGrid, int x, int y)
{
	// Outside the world counts as wall; testing this first also keeps the grid lookup in range.
	if (!InWorldGrid(x, y))
		return true;
	const uint16_t piece = PieceMap[x][y];
	const bool solid = piece < MaxPieces && (PieceFlags[piece] & PieceSolid) != 0;
	if (!solid)
		return false;
	const size_t at = static_cast<size_t>(y) * MapSize + x;
	// The door grid is stored row by row. A cell beyond its end counts as no door, so with an
	// empty view solid pieces are walls.
	return at >= doorGrid.size() || doorGrid[at].isDoor == 0;
}

} // namespace morvellian
