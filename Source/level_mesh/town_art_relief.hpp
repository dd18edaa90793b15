#pragma once
// Town buildings kept in their classic art, shown as a relief: the variant-0 piece images of all tiles of
// one building are painted (nearer tiles over farther ones, floor diamonds left out) into one isometric
// composite, every painted texel is given a depth by assuming it lies on the back walls of its tile, and a
// height field sampled every 8 texels carries the composite as its texture (atlas kind 3).
//
// Screen space of the classic art: tile (x, y) has its centre at column (x - y) x 32 and row
// (x + y + 1) x 16. A screen point (X, Y) at depth D (world x + z) lies at world x = (X / 32 + D) / 2,
// z = (D - X / 32) / 2, y = (16 D - Y) / 39.191833.
#include <span>

#include "level_mesh/level_mesh.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Appends one composite to `TownArtComposites` and its relief to the builder; nothing when the cells
/// paint no texel.
void BuildTownArtRelief(LevelMeshBuilder &builder, std::span<const Point> cells);

} // namespace morvellian
