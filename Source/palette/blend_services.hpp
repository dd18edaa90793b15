#pragma once
// What the palette takes from the blend table builder: the building of the half-blend table and its
// two-pixel form for a palette, and their repair after colours change, under the names the palette uses.
// Each entry hands straight to the builder.
#include <span>

#include <SDL.h>

#include "palette/blend_builder.hpp"

namespace morvellian {

/// Builds the blend table and the pair table for the palette, leaving the colours first..last (-1, -1:
/// none) out of the nearest-colour search.
inline void BuildBlendTables(std::span<const SDL_Color, 256> palette, int first, int last)
{
	GenerateBlendTables(palette, first, last);
}

/// Recomputes the blend table's row and column of one colour, and the pair entries that hold it.
inline void RebuildBlendTableEntry(std::span<const SDL_Color, 256> palette, int index)
{
	UpdateBlendTablesForColor(palette, index);
}

/// Recomputes the pair entries with a pixel in first..last from the blend table's row 0.
inline void RefreshBlendPairTable(int first, int last)
{
	RefreshPairBlendTable(first, last);
}

} // namespace morvellian
