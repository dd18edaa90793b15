#pragma once
// What the game loop takes from the world under its own names: the colour cycling of hell levels, which
// rotates the light tables.
#include "view/light_tables.hpp"

namespace morvellian {

inline void CycleHellPalette()
{
	CycleLightTableColours();
}

} // namespace morvellian
