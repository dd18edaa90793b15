#pragma once
// What the players' services take from the world: the per-tick step of the poisoned water's palette.
#include "palette/palette.hpp"

namespace morvellian {

/// One game tick of the water colours: the next colour turns clean while the fade runs, else they cycle.
inline void WaterPaletteFadeStep()
{
	StepPoisonedWaterPalette();
}

} // namespace morvellian
