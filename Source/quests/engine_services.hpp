#pragma once
// What the quests take from the core engine's palette: one palette entry, under the name the quest code
// uses for it.
#include <SDL.h>

#include "palette/palette.hpp"

namespace morvellian {

/// Changes one logical colour and its shown colour.
inline void SetPaletteColour(int index, SDL_Color colour)
{
	SetPaletteColor(index, colour);
}

} // namespace morvellian
