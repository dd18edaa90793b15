#pragma once
// What the running game takes from the core engine: the brightness that the in-game menu's slider reads
// and sets, and the corpse kinds that the level building numbers once the level's monsters are placed.
#include <cstdint>

#include "palette/palette.hpp"
#include "world_view/corpses.hpp"

namespace morvellian {

/// A value of 0 or more becomes "Brightness Correction" and is applied to the palette; returns the
/// option's value (0 to 100).
inline int32_t SetOrGetBrightness(int32_t value)
{
	return SetBrightnessLevel(value);
}

/// Numbers the corpse kinds of the current level's monster types and unique monsters.
inline void AssignCorpseKinds()
{
	BuildCorpseTable();
}

} // namespace morvellian
