#pragma once
// What the world drawing takes from the dungeon tile renderer: the per-pixel light map that tile draws and
// the light-mapped sprite blitters read, made once for the view and cropped to each cell, under the names
// the world drawing uses. Each entry hands straight to the renderer's light context.
#include <cstdint>
#include <span>

#include "render/tile_light_context.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The light level of every pixel of the view, or of one cell's 64 x 32 window.
using SpriteLightMap = TileLightContext;

/// The view's light map over the smooth light map; with `perPixel` set the smooth map is rebuilt first
/// from the tile light map. `frame` is the view's top-left pixel.
[[nodiscard]] inline SpriteLightMap BuildSpriteLightMap(bool perPixel, const ViewLightGeometry &view, const uint8_t *frame,
    uint16_t framePitch, const uint8_t *lightTables, const uint8_t *fullyLit, const uint8_t *fullyDark,
    const uint8_t (*tileLightMap)[112])
{
	return MakeLightContext(perPixel, view, frame, framePitch, lightTables, fullyLit, fullyDark, tileLightMap);
}

/// The light map of the 64 x 32 cell at `cell`, built in `scratch`; the view's map itself when not
/// enabled or when the cell lies outside it.
[[nodiscard]] inline SpriteLightMap CropSpriteLightMap(bool enable, const SpriteLightMap &view, Point cell, std::span<uint8_t> scratch)
{
	return MakeTileLightWindow(enable, view, cell, scratch);
}

} // namespace morvellian
