#pragma once
// What the players take from the world: the per-tick step of the poisoned water's palette.
#include "palette/palette.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

/// One game tick of the water colours: the next colour turns clean while the fade runs, else they cycle.
inline void WaterPaletteFadeStep()
{
	StepPoisonedWaterPalette();
}

} // namespace morvellian
