#pragma once
// What the set level builder takes from the palette code, under the names the builder uses for it.
#include <cstdint>

#include "palette/palette.hpp"

namespace morvellian {

/// Loads the palette of a dungeon type: the town's and the crypt's fixed ones, else one of four drawn
/// from the game generator.
inline void LoadRandomLevelPalette(uint8_t dungeonType)
{
	LoadLevelPalette(dungeonType);
}

} // namespace morvellian
