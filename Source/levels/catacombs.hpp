#pragma once
// The catacombs generator (level type 2, dungeon levels 5-8): the room plan (catacombs_plan.hpp) repeated
// until it, the quest room and the stairs fit, then door and wall repairs, arches, pillars and
// decorations, random tile variants, shading, the quest set pieces and the expansion into pieces. Also
// the catacombs set maps and the Survivors arena. Every draw comes from the game generator in the order
// given; the attempt state is kept in LayoutAttemptSeeds.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "levels/tile_pattern.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// SetGameRandomSeed, the layout, the pieces (border 11) and the special pieces.
void GenerateCatacombsLevel(int32_t seed, uint8_t entry);
void BuildCatacombsLayout(uint8_t entry);
/// A catacombs set map as the whole level (floor 3, fill 12), its pieces, special pieces and doors; the
/// error of placing its monsters or objects is returned.
std::expected<void, std::string> LoadCatacombsSetMap(std::string_view path, Point viewPoint);
/// The layout before the quest changes it, kept as SavedLayoutGrid; a file that cannot be read is fatal.
void LoadCatacombsSavedLayout(std::string_view path);

// The passes, for tests.
/// The pattern at every position whose top-left is outside ReservedRoomRect, that matches, covers no
/// protected cell and has no copy of its first replacement tile nearby, with the percent chance.
void ScatterCatacombsPattern(const TilePattern &pattern, int chancePercent);
void SubstituteCatacombsTiles();
void FixCatacombsTilePairs();
void FixCatacombsTransparency();
void FixCatacombsLockout();
void FixCatacombsDoorTiles();
void FixCatacombsDirtTiles();
void MarkCatacombsSpecialPieces();
void SpawnCatacombsDoorObjects(int x0, int y0, int x1, int y1);

} // namespace morvellian
