#pragma once
// Theme rooms carved into a generated layout (catacombs, caves, hive, hell): square areas of floor found
// by a scan of MegaTileGrid, recorded in ThemeRooms with a transparency region of their own and walled
// with the level type's tiles. The draws of the game generator follow the scan.
#include <cstdint>
#include <optional>

#include "utils/rectangle.hpp"

namespace morvellian {

struct ThemeRoomSize {
	uint8_t width;
	uint8_t height;
	bool operator==(const ThemeRoomSize &) const = default;
};

/// Scans the layout for floor cells; each that wins GameRandomOneIn(frequency) and measures a room
/// becomes one (at most MaxThemeRooms).
void CarveThemeRooms(int minSize, int maxSize, uint8_t floor, int frequency, bool randomSize);
/// The floor square at the cell, less its 2-cell walls; none when it is smaller than the minimum or the
/// cell lies in a recorded room's margin.
std::optional<ThemeRoomSize> MeasureThemeRoomAt(uint8_t floor, Point cell, int minSize, int maxSize);
/// Whether the cell lies in a recorded room widened by 2 cells before it and 3 after it on both axes.
bool IsInThemeRoomMargin(Point cell);
/// Writes the room's walls, corners, floor and door for the current level type (cathedral and crypt
/// rooms stay as they are).
void BuildThemeRoomWalls(int room);

} // namespace morvellian
