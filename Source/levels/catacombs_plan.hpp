#pragma once
// The catacombs room plan (dungeon levels 5-8): a plan of characters on a 40 x 40 grid (rooms placed
// recursively, halls that wander between them, doors, extra rooms grown into empty rock) converted into
// catacombs tiles of LayoutGrid by a table of 3 x 3 patterns. Every draw comes from the game generator
// in the order given: a level is rebuilt from its seed on every machine.
//
// Plan characters: ' ' rock, '#' wall, '.' floor, ',' hall floor while halls are dug, 'C', 'E', 'B', 'A'
// the corners (x1, y1), (x1, y2), (x2, y1), (x2, y2) of a room, 'D' a door.
#include <cstdint>
#include <deque>
#include <optional>

#include "levels/level_grids.hpp"

namespace morvellian {

/// Indexed [x][y].
extern char CatacombsPlanGrid[MegaGridSize][MegaGridSize];

struct CatacombsRoom {
	uint8_t x1 = 0;
	uint8_t y1 = 0;
	uint8_t x2 = 0;
	uint8_t y2 = 0;
};
constexpr int MaxCatacombsRooms = 80;
/// Entries 1..CatacombsRoomCount; entry 0 is never used.
extern CatacombsRoom CatacombsRoomList[MaxCatacombsRooms + 1];
extern int32_t CatacombsRoomCount;

/// The way a hall is dug; `HallStep` gives the plan step of each.
enum HallDirection : uint8_t {
	HallNone = 0,
	HallNorth = 1,
	HallEast = 2,
	HallSouth = 3,
	HallWest = 4,
};

struct CatacombsHall {
	uint8_t startX = 0;
	uint8_t startY = 0;
	uint8_t endX = 0;
	uint8_t endY = 0;
	HallDirection direction = HallNone;
};
extern std::deque<CatacombsHall> CatacombsHallQueue;

struct CatacombsRoomSize {
	uint8_t width;
	uint8_t height;
};

/// The plan with its halls, doors and void rooms, converted into LayoutGrid. Expects the plan grid
/// filled with ' ', no rooms, no halls and no protected cells; false when the empty area stays above 700
/// cells (the caller starts a new attempt).
bool CreateCatacombsRoomPlan();
/// One room inside the area, its hall to the parent room queued, then the rooms around it.
void CreateCatacombsRoom(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, int parent, HallDirection direction, std::optional<CatacombsRoomSize> fixedSize);
void DefineCatacombsRoom(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, bool fixedSize);
void ConnectCatacombsHall(const CatacombsHall &hall);
void TryPlaceCatacombsDoor(int x, int y);
[[nodiscard]] int CountEmptyPlanCells();
bool FillCatacombsVoids();
void FillCatacombsVoid(bool growWest, bool growNorth, bool growEast, bool growSouth, int x, int y);
/// The rectangle becomes floor with a wall border.
void OutlinePlanRoom(int x1, int y1, int x2, int y2);
void JoinVoidRoomEdges(int x1, int y1, int x2, int y2);
/// Writes the tile of the last pattern row that matches the plan around the cell.
void ApplyCatacombsPlanPatterns(int x, int y);
/// Every plan cell ' '.
void ClearCatacombsPlan();

} // namespace morvellian
