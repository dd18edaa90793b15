#pragma once
// Drawing of dungeon tiles: the queue of tile draws that the world drawing and the 3D atlas builder fill
// and flush, and the classic renderer that the flush uses outside the HD light mode.
//
// `QueueTileDraw` records a draw; `FlushTileDrawQueue` replays the recorded draws in order and empties the
// queue, through `RenderTileHdLight` (render/hd_light_tiles.hpp) while the HD light mode is on and
// through `RenderTile` otherwise. `RenderTile` draws with the tile formats and masks of
// render/tile_format.hpp: opaque pixels through the light table, blended ones mixed half-and-half
// with the destination; with per-pixel light each pixel takes its level from the light context instead.
// A queued draw keeps a copy of its light context; the bytes the context points at (a cell's light window)
// and the tile block must stay valid until the flush. `DrawBlackTile` fills a tile position beyond the map.
#include <cstdint>
#include <span>

#include "utils/rectangle.hpp"
#include "render/tile_format.hpp"
#include "render/tile_light_context.hpp"
#include "engine/surface.hpp"

namespace morvellian {

/// One queued draw. The four HD bytes are recorded only in the HD light mode (else 0).
struct TileDrawCommand {
	Surface target;
	TileLightContext light;
	int32_t x;
	int32_t y;
	TileKind kind;
	uint8_t opaqueTag;
	uint8_t blendTag;
	uint8_t lightLevel;
	uint8_t gradientMode;
	const uint8_t *block;
	int32_t height;
	TileMask mask;
	const uint8_t *lightTable;
};

void QueueTileDraw(const Surface &target, const TileLightContext &light, Point position, TileKind kind,
    const uint8_t *block, int height, TileMask mask, const uint8_t *lightTable);

/// Replays the queue in order and empties it. Outside the HD light mode the draws are lit per pixel when
/// the Graphics option "Per-pixel Lighting" is on.
void FlushTileDrawQueue();

/// The draws waiting in the queue, oldest first.
[[nodiscard]] std::span<const TileDrawCommand> QueuedTileDraws();

/// Fills the floor diamond of a tile whose left corner row is at the position (the rows of a left and a
/// right triangle side by side) with colour 0, clipped to the surface.
void DrawBlackTile(const Surface &out, Point position);

/// Draws one tile without the HD side buffers; `perPixelLight` lights each pixel from the context's light
/// map (when it has one) instead of through the light table.
void RenderTile(const Surface &target, const TileLightContext &light, Point position, TileKind kind,
    const uint8_t *block, int height, TileMask mask, const uint8_t *lightTable, bool perPixelLight);

} // namespace morvellian
