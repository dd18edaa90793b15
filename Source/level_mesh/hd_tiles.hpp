#pragma once
// The HD tile sets, one per level type, and the frame's list of HD tile quads.
//
// In the render mode "HD 2D" each set is loaded once per process from its tile page description
// ("hd\tiles-<set>.txt" by the set's name in the tile-set table, level_mesh/hd_tile_sets.hpp; found through
// the core's assets, else read from the HD pack); a set that failed stays classic for the rest of the
// process. While the classic renderer draws a world frame, the world
// drawing offers every floor, cell and special piece it draws; each HD image that stands in its place is
// listed as a quad in the 8-bit frame's coordinates and in drawing order, and the draw-order buffer notes
// after how many quads the classic sprites and the interface were drawn. The 8-bit frame is still drawn in
// full underneath. Calling sequence of a world frame: `BeginHdTileFrame`; per floor tile `AddHdFloorQuads`;
// per cell-pass tile `AddHdCellQuads`, the walls, `BeginHdTileCapture` when sprites follow, the sprites,
// `AddHdSpecialQuads` and the special, `EndHdTileCapture`; then `EndHdWorldPass`; when zoomed
// `ZoomHdTileFrame` after the 8-bit zoom; at the hand-off to the host `MarkHdOverlayPixels`.
#include <cstdint>
#include <span>
#include <string_view>

#include <SDL.h>

#include "engine/surface.hpp"
#include "hd_packs/tile_description.hpp"
#include "hd_packs/tile_order.hpp"
#include "level_mesh/hd_tile_sets.hpp"

namespace morvellian {

struct HdTileQuad {
	uint32_t image; ///< index into the active description's images
	float x, y, width, height;
	int32_t light;
	uint8_t transparent;
};

struct HdTileViewport {
	int x = 0, y = 0, width = 0, height = 0;
};

/// At most this many quads are listed in one frame.
constexpr size_t MaxHdTileQuads = 65534;

[[nodiscard]] HdTileSetStatus GetHdTileSetStatus(int set);
/// Loads the set once (assets first, then the HD pack); true when it is loaded.
bool LoadHdTileSet(int set);
/// Parses the set's description and logs the outcome; the set is then loaded or failed.
void ApplyHdTileDescription(int set, std::string_view text, std::string_view source);
/// Puts every set back to untried, as at the start of the process (tests).
void ResetHdTileSets();

/// Starts a world frame: resets the draw-order buffer to the surface's size, takes the view rectangle
/// and, embedded in HD 2D, chooses the level type's set and loads it.
void BeginHdTileFrame(SDL_Surface *surface, HdTileViewport view, bool embedded);
/// Takes the current level type's set as the frame's; with `load` and HD 2D drawing on, loads it and makes
/// its description current. True when the set is loaded and current.
bool SelectHdTileSet(bool load);
/// The current level type has a set that has not failed and HD 2D drawing is on (quarter-step zoom).
[[nodiscard]] bool IsHdTileSetUsable();
/// Drops the frame's quads, the active description and the tint capture, and resets the order buffer.
void ResetHdTileAtlas();

bool AddHdFloorQuads(int tileX, int tileY, int piece, int screenX, int screenY, int light);
bool AddHdCellQuads(int tileX, int tileY, int piece, int screenX, int screenY, int light, bool transparent);
/// Ends a pending capture, then lists the special's images; without any it opens a capture for the tile
/// so that the classic special drawn next is ordered, and returns false.
bool AddHdSpecialQuads(int tileX, int tileY, int special, int screenX, int screenY, int light, bool transparent);
/// Lists a range of images drawn at the screen position (relative to the viewport); false when the
/// whole range cannot be listed. Images that miss the viewport are skipped.
bool AppendHdTileQuads(TileImageRange range, int screenX, int screenY, int light, bool transparent);
/// After the classic zoom: scales the order buffer and the quads by zoom / 4 (quarter units) into the
/// zoomed view (`zoomedWidth` wide from view x + `xOffset`) and retakes the world snapshot.
void ZoomHdTileFrame(int zoomedWidth, int xOffset, int zoom, int sourceX, int sourceY);

/// Opens a capture over the tile's region (screen position relative to the viewport) while quads exist.
void BeginHdTileCapture(int screenX, int screenY);
void EndHdTileCapture();
/// Ends a pending capture and takes the world snapshot of the viewport.
void EndHdWorldPass();
/// Marks the frame's interface pixels; a frame that does not match the buffer drops the HD tiles.
void MarkHdOverlayPixels(const uint8_t *pixels, int pitch, int width, int height);

/// Around the full-view tint pass over `out` (the frame the world was drawn into): before it, the view
/// rectangle (at most `limitHeight` rows) is kept untinted; after it, the tinted result, so that the frame
/// handed to the host can undo the tint and its pixels do not count as drawn over the world. Nothing for
/// another surface.
void CaptureViewBeforeTint(const Surface &out, int limitHeight);
void CaptureViewAfterTint(const Surface &out);

[[nodiscard]] std::span<const HdTileQuad> GetHdTileQuads();
/// Null whenever no quads are listed.
[[nodiscard]] const TilePageDescription *GetActiveTileDescription();
[[nodiscard]] uint8_t GetHdTileSetIndex();
[[nodiscard]] HdTileViewport GetHdTileViewport();
[[nodiscard]] bool IsHdTileFrameActive();
[[nodiscard]] const HdTileOrderBuffer &GetHdTileOrderBuffer();
[[nodiscard]] ViewTintCapture &GetViewTintCapture();

} // namespace morvellian
