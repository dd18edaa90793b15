#pragma once
// The hell generator (level type 4, dungeon levels 13-16): the quarter plan (hell_plan.hpp) repeated until
// it is big enough, walls with doors, the warlord's and the vile chamber's set pieces, the four quarters
// of the final lair on level 16, the stairs and the pentagram of level 15; then corner repairs, theme
// rooms, shading, edge variants, random tile variants, the quest set pieces and the expansion into pieces.
// Also the hell set maps and the Survivors arena. Every draw comes from the game generator in the order
// given; the attempt state is kept in LayoutAttemptSeeds.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The top-left cell of level 16's main room, kept for the lair quarters.
extern Point LairOrigin;

/// SetGameRandomSeed, the layout and the pieces (border 29).
void GenerateHellLevel(int32_t seed, uint8_t entry);
void BuildHellLayout(uint8_t entry);
/// A hell set map as the whole level (floor 6, fill 30) and its pieces; the error of placing its
/// monsters or objects is returned.
std::expected<void, std::string> LoadHellSetMap(std::string_view path, Point viewPoint);

// The passes, for tests.
/// The up stairs, on level 15 the open pentagram (and nothing else), otherwise the down stairs unless
/// the warlord's piece is on the level, and on level 13 the town warp; false when one finds no place.
bool PlaceHellStairs(uint8_t entry);
/// The four lair quarters around LairOrigin, their cells kept in LairQuarterPositions.
void PlaceLairQuarters(bool useBForms);
void AddHellWalls();
void FixHellTransparency();
void SubstituteHellTiles();

} // namespace morvellian
