#pragma once
// Builds and maintains the palette's blend tables (engine/blend_tables.hpp) from a 256-colour palette.
//
// BuildBlendTables fills BlendTable with the nearest colour (squared RGB distance, lower index on a tie)
// to the per-channel average of every pair of colours, leaving an index range out of the search, and
// derives BlendPairTable from row 0. RebuildBlendTableEntry redoes one index after a colour change;
// RefreshBlendPairTable redoes the pair entries of an index range after the table rows were moved.
#include <array>
#include <cstdint>
#include <span>

#include <SDL.h>

namespace morvellian {

/// Builds both tables; indices skipFirst..skipLast (inclusive) are never chosen as a nearest colour.
/// Pass -1, -1 to search the whole palette.
void BuildBlendTables(std::span<const SDL_Color, 256> palette, int skipFirst, int skipLast);

/// Recomputes row and column `index` of BlendTable for the palette's current colour at `index`, then the
/// pair entries whose high or low byte is `index`. Uses the skipped range of the last build.
void RebuildBlendTableEntry(std::span<const SDL_Color, 256> palette, int index);

/// Recomputes the BlendPairTable entries whose high or low byte lies in first..last from BlendTable row 0.
void RefreshBlendPairTable(int first, int last);

} // namespace morvellian
