#pragma once
// What the dungeon tile renderer takes from the palette: the blend table of every pair of colours, under
// the name the tile drawing uses for it.
#include <cstdint>

#include "engine/blend_tables.hpp"

namespace morvellian {

/// Entry [a][b]: the palette index of the half-and-half mix of colours a and b (symmetric).
inline const auto &PaletteBlendTable()
{
	return BlendTable;
}

} // namespace morvellian
