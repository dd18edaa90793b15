#pragma once
// What the running game takes from the core engine's palette: the brightness that the in-game menu's
// slider reads and sets.
#include <cstdint>

#include "palette/palette.hpp"

namespace morvellian {

/// A value of 0 or more becomes "Brightness Correction" and is applied to the palette; returns the
/// option's value (0 to 100).
inline int32_t SetOrGetBrightness(int32_t value)
{
	return SetBrightnessLevel(value);
}

} // namespace morvellian
