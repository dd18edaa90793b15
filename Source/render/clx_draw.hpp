#pragma once
// The sprite drawing operations the rest of the core calls: a CLX frame drawn plain, through a colour
// translation table (TRN), blended over what is there, blended through a TRN, or lit per pixel by a
// light map; the one-pixel outline around a hovered sprite; services that work on frames without
// drawing them; and (render/pixel_runs.hpp) the per-run pixel kernels of the dungeon tile
// renderer.
//
// The four plain, TRN and blended entry points draw through the HD capture (clearing the tags of what
// they write while the capture is in Overlay state) and report every call, drawn or not, to the host
// render hooks. Positions are the frame's bottom-left pixel relative to the surface's region.
#include <cstdint>
#include <utility>

#include "render/clx_sprite.hpp"
#include "render/pixel_runs.hpp"
#include "render/tile_light_context.hpp"
#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

void RenderClxSprite(const Surface &out, Point position, ClxSprite sprite);
void RenderClxSpriteWithTrn(const Surface &out, Point position, ClxSprite sprite, const uint8_t *trn);
void RenderClxSpriteBlended(const Surface &out, Point position, ClxSprite sprite);
void RenderClxSpriteBlendedWithTrn(const Surface &out, Point position, ClxSprite sprite, const uint8_t *trn);
void RenderClxSpriteLightMapped(const Surface &out, Point position, ClxSprite sprite, const TileLightContext &lightMap);
void RenderClxSpriteLightMappedBlended(const Surface &out, Point position, ClxSprite sprite,
    const TileLightContext &lightMap);

/// Outlines every opaque pixel of the frame in the colour.
void RenderClxOutline(const Surface &out, uint8_t colour, Point position, ClxSprite sprite);
/// As `RenderClxOutline`, with pixels of colour 0 counted as transparent (see the outline builder).
void RenderClxOutlineIgnoringZero(const Surface &out, uint8_t colour, Point position, ClxSprite sprite);
/// Forgets the remembered outline, so the next one is rebuilt (after a level's graphics are loaded).
void ResetOutlineMemo();

/// Outline points in box coordinates: x = column + 1, y = height - row from the bottom (0 is the row
/// above the frame, height + 1 the row below). Frames up to 253 x 254 pixels are outlined; the list
/// holds at most `MaxOutlinePoints` points.
inline constexpr unsigned MaxOutlinePoints = 4096;
struct OutlinePoint {
	uint8_t x;
	uint8_t y;
};
/// The point list of the last outline built, and how many times a list was built (for diagnostics).
std::pair<const OutlinePoint *, unsigned> GetOutlinePoints();
unsigned GetOutlineBuildCount();

/// Replaces every colour byte of every frame by trn[colour], in place (the data must be writable).
void TranslateClxListColors(ClxSpriteList list, const uint8_t *trn);
void TranslateClxSheetColors(ClxSpriteSheet sheet, const uint8_t *trn);

/// True when pixel (x, y) of the frame (y counted from the top row) is opaque and not colour 0.
[[nodiscard]] bool IsClxPixelSolid(Point point, ClxSprite sprite);

/// (first, end): the first column with an opaque pixel in any row and one past the last; (width, 0)
/// for a frame without opaque pixels.
[[nodiscard]] std::pair<int, int> MeasureClxOpaqueColumns(ClxSprite sprite);

/// (milliseconds since start / msPerFrame) mod frameCount.
[[nodiscard]] uint32_t TickAnimationFrame(uint32_t frameCount, uint32_t msPerFrame);
[[nodiscard]] uint32_t AnimationFrameAt(uint32_t milliseconds, uint32_t frameCount, uint32_t msPerFrame);

} // namespace morvellian
