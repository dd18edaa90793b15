#pragma once
// What the dungeon frame re-encoding takes from the dungeon tile renderer: the shape code of a dungeon
// frame, under the name the re-encoding uses for it.
#include "render/tile_format.hpp"

namespace morvellian {

/// Bits 12-14 of a piece's frame entry: the frame's shape.
using TileType = TileKind;

} // namespace morvellian
