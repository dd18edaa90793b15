#pragma once
// The hell quarter plan (dungeon levels 13-16): rooms grown on the 20 x 20 quarter x, y < 20 of
// FloorPlanCells, widened with two halls, mirrored into all four quarters, converted into hell tiles by a
// 16-entry corner table and repaired by six passes of neighbourhood rules. Every draw comes from the game
// generator in the order given.
#include <cstdint>

namespace morvellian {

/// A rectangle of plan cells; its 8-bit fields wrap, so one that would start left of or above the grid
/// lies far outside it and never fits.
struct HellRect {
	uint8_t x = 0;
	uint8_t y = 0;
	uint8_t w = 0;
	uint8_t h = 0;
};

/// Sets the cells of the rectangle that lie in the quarter.
void MarkHellRoom(HellRect rect);
/// False when the rectangle starts in column or row 0, or a cell of it leaves the quarter or is set.
[[nodiscard]] bool HellRoomFits(HellRect rect);
/// Grows rooms on the sides of the area, recursively.
void GrowHellRooms(HellRect area, bool vertical);
/// One horizontal and one vertical hall from the plan's right and bottom edge to the quarter's.
void AddHellHalls();
/// Every set cell of the quarter set in the other three quarters as well.
void MirrorHellPlan();
/// The layout tiles of x, y 0..38 from the plan's 2 x 2 corners; column and row 39 keep theirs.
void HellPlanToTiles();
/// The six passes of neighbourhood rules over the layout.
void FixHellTilePatterns();

} // namespace morvellian
