#pragma once
// The world view: the isometric dungeon or town drawn into the 8-bit back buffer for one frame.
//
// `DrawWorldView` draws the floor of every visible tile, then tile by tile from the back of the view to
// the front the upright part of each tile together with what stands on it (corpses, objects, items,
// players, monsters, missiles, special wall pieces), then the tiles beyond the map's edge, and at zoom
// levels above 1x scales the small picture up to the view. Wall and floor micro tiles go through the
// tile draw queue (render/tile_renderer.hpp), flushed after the floor pass, after every tile stack
// and after the edge pass. While the host shows the world in 3D the view rows are cleared and tagged for
// the host instead (`ClearWorldViewport`).
//
// The row walk: the screen position starts at the offset and the tile at the first tile; each step moves
// the tile by (+1, -1) and the screen x by 64; after an even row the tile's y grows by 1, the screen x
// goes 32 left and the next row has one tile more, after an odd row the tile's x grows by 1, the screen x
// goes 32 right and the next row has one tile less; every row is 16 pixels below the last.
#include <cstdint>

#include "world_view/tile_renderer_services.hpp"
#include "engine/surface.hpp"
#include "view/view_geometry.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The whole world picture of one frame into the back buffer; first tile and offset come from
/// `ComputeViewOrigin`.
void DrawWorldView(const Surface &out, Point firstTile, Point offset);

// The per-tile steps draw with the level's tables and the lighting choice that the current world view took
// at its start.

/// Queues the floor of one tile.
void DrawFloorPiece(const Surface &out, const SpriteLightMap &light, Point tile, Point position);
/// The content pass over `rows` plus the piece height rows (taller pieces of lower rows reach up into the
/// view); a tile next to a wall running along the x axis is drawn before it.
void DrawTileRows(const Surface &out, const SpriteLightMap &light, Point firstTile, Point position, int rows, int columns);
/// Everything above the floor of one tile, in drawing order.
void DrawTileStack(const Surface &out, const SpriteLightMap &light, Point tile, Point position);
/// Queues the upright micro tiles of the tile's piece and flushes the queue.
void DrawPieceColumn(const Surface &out, const SpriteLightMap &light, Point tile, Point position, int lightLevel);

/// The 3D branch of the world view: clears the first min(rows, height) rows of the surface to colour 0 and
/// tags them for the host (`MarkHostViewRows`).
void ClearWorldViewport(const Surface &out, int rows);
/// When the back buffer has a tag plane and the surface starts at its first pixel: tags its first `rows`
/// rows 0x20 (the host shows its 3D view through them) and sets the capture to Overlay, so that every later
/// drawing clears the tags under it. When the last mark covered the same rows, only the bytes the tag
/// plane's writers recorded since then are tagged again.
void MarkHostViewRows(const Surface &out, int rows);
/// A rectangle of the back buffer that the 3D view's clear and mark leave as they are (an empty one:
/// none): the interface keeps what it drew there.
void KeepViewRect(const Rectangle &rect);
/// Whether the 3D view since the last `KeepViewRect` left the kept rectangle's pixels and tags as they
/// were (false when it cleared or tagged it, or did not run).
[[nodiscard]] bool KeptViewRectHeld();

/// The zoomed view rectangle the last world view published for the 3D and HD layers.
void PublishZoomedViewRect(const ZoomedViewRect &rect);
[[nodiscard]] const ZoomedViewRect &GetCurrentZoomGeometry();

} // namespace morvellian
