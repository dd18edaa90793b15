#pragma once
// The dungeon level built from a level seed as a level change builds it (the level tests' common step).
#include <cstdint>
#include <expected>
#include <string>

#include "game/game_loop.hpp"
#include "game/level_loading.hpp"
#include "levels/level_grids.hpp"

namespace morvellian::test {

/// Makes `level` the current level and builds it from `seed`, entered from above.
inline std::expected<void, std::string> BuildLevelFromSeed(int level, uint32_t seed)
{
	LevelSeeds.seeds[level] = seed;
	LevelSeeds.generated[level] = false;
	LayoutAttemptSeeds[level] = {};
	CurrentLevel = static_cast<uint8_t>(level);
	CurrentLevelType = static_cast<int8_t>(GetDungeonTypeForLevel(level));
	OnSetLevel = false;
	return LoadLevelForEntry(false, EntryFromAbove);
}

} // namespace morvellian::test
