#pragma once
// Building a level's layout: the dispatch to the generator of the current level type.
#include <cstdint>

namespace morvellian {

/// Fresh level maps, then the layout of CurrentLevelType from the seed and the entry kind
/// (LevelEntryKind): the town assembled from its sectors, every dungeon type by its generator; then the set
/// piece's area reserved. A level type outside 0..6 is fatal ("Invalid level type").
void GenerateLevelLayout(uint32_t seed, uint8_t entry);

} // namespace morvellian
