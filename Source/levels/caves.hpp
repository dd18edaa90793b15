#pragma once
// The caves generator (level type 3, dungeon levels 9-12) and its expansion variant, the nest (level type
// 5, levels 17-20): a floor plan of blocks grown from a random seed block, smoothed and checked for area
// and connectivity, turned into cave tiles by a 2 x 2 table, with stairs, the anvil piece, and then the
// caves' lava, fences and details or the nest's required decorations. Every draw comes from the game
// generator in the order given; the attempt state is kept in LayoutAttemptSeeds so that a rebuild
// repeats only the attempt that succeeded.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"

namespace morvellian {

/// SetGameRandomSeed, the layout, the pieces (border 7) and the cave pieces' lights.
void GenerateCaveLevel(int32_t seed, uint8_t entry);
void BuildCaveLayout(uint8_t entry);
/// A caves or nest set map as the whole level (floor 7, fill 8), its pieces, lights and, on caves, its
/// doors.
std::expected<void, std::string> LoadCavesSetMap(std::string_view path, Point viewPoint);
void LightCavePieces();
/// The door objects of the cave pieces in x0 <= x < x1, y0 <= y < y1: piece 530 a left door, 533 a right one.
void SpawnCaveDoorObjects(int x0, int y0, int x1, int y1);

// The steps, for tests.
/// Fills the rectangle's inside with floor and draws its edge cells; false when it leaves the plan's
/// bounds (x 2..33, y 2..37) or any of its cells is not rock.
bool FillCaveRoom(int x1, int y1, int x2, int y2);
void GrowCaveBlock(Point at, int obs, int dir);
void FixCaveDiagonals();
void FillCaveStraights();
/// Counts (in the connectivity counter) and clears the plan bits of the floor reachable from the cell.
void CountConnectedFloor(int x, int y);
void CaveFloorToTiles();
void FixCaveWallJoins();
bool PlaceCaveStairs(uint8_t entry);
bool PlaceAnvilPiece();
/// The plan's area and connectivity test: at least 600 floor cells, all reachable from the last one.
bool CavePlanIsWhole();
/// The floor cells of the 0/1 plan.
[[nodiscard]] int CountCaveFloor();

} // namespace morvellian
