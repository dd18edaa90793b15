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

/// One mega-tile's figure at the anchor. A door figure on a level type without doors (town, hell, nest)
/// ends the program with "Invalid leveltype".
void DrawAutomapTile(const Surface &out, Point anchor, Point megaTile);

} // namespace morvellian
