#pragma once
// The automap's figure of one mega-tile: walls, doors, openings, grates, stairs, dirt, dot patterns and
// the pentagram, chosen by the mega-tile's automap word and joined to its eight neighbours' figures.
//
// Figures are given in automap units around an anchor point; a unit is `AutomapScaleFactor` / 100 pixels
// (each term truncated toward zero on its own). The pixels go through the current automap type: opaque
// writes, transparent blends through the blend table, the minimap writes inside `MinimapRect` only; every
// pixel is clipped to the surface.
#include <cstdint>

#include "engine/surface.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// k units as pixels at the current scale (truncated toward zero).
[[nodiscard]] int AutomapUnits(int k);
/// One pixel through the current automap type (opaque, blended, or inside `MinimapRect` only), clipped
/// to the surface.
void SetAutomapPixel(const Surface &out, Point p, uint8_t colour);
/// Diagonals of `steps` pixel steps, then the end point, each with colour 0 directly below its pixels:
/// shallow steps of (+2, +1), (+2, -1), (-2, +1), (-2, -1) set two pixels side by side, steep steps of
/// (+1, +2), (+1, -2), (-1, +2), (-1, -2) two pixels one above the other.
void DrawAutomapLineSE(const Surface &out, Point from, int steps, uint8_t colour);
void DrawAutomapLineNE(const Surface &out, Point from, int steps, uint8_t colour);
void DrawAutomapLineSW(const Surface &out, Point from, int steps, uint8_t colour);
void DrawAutomapLineNW(const Surface &out, Point from, int steps, uint8_t colour);
void DrawAutomapLineSteepSE(const Surface &out, Point from, int steps, uint8_t colour);
void DrawAutomapLineSteepNE(const Surface &out, Point from, int steps, uint8_t colour);
void DrawAutomapLineSteepSW(const Surface &out, Point from, int steps, uint8_t colour);
void DrawAutomapLineSteepNW(const Surface &out, Point from, int steps, uint8_t colour);
/// `length` pixels downward / to the right, without a shadow.
void DrawAutomapLineDown(const Surface &out, Point from, int length, uint8_t colour);
void DrawAutomapLineRight(const Surface &out, Point from, int length, uint8_t colour);
/// A straight line between two pixels.
void DrawAutomapLine(const Surface &out, Point from, Point to, uint8_t colour);
/// The small diamond whose right corner is the point.
void DrawAutomapSmallDiamond(const Surface &out, Point point, uint8_t colour);

/// One mega-tile's figure at the anchor. A door figure on a level type without doors (town, hell, nest)
/// ends the program with "Invalid leveltype".
void DrawAutomapTile(const Surface &out, Point anchor, Point megaTile);

} // namespace morvellian
