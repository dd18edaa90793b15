#pragma once
// What the blend tables take from the palette's nearest-colour tree: its building from a palette, under
// the name the blend table code uses for it.
#include <span>

#include <SDL.h>

#include "palette/blend_builder.hpp"

namespace morvellian {

/// Builds the tree over the palette's colours outside first..last ((-1, -1): all of them).
inline void BuildPaletteKdTree(PaletteTree &tree, std::span<const SDL_Color, 256> palette, int first, int last)
{
	BuildPaletteTree(tree, palette, first, last);
}

} // namespace morvellian
