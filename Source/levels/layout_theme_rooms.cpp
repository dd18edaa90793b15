/*
 * Scans MegaTileGrid for floor cells, measures the open floor at each one that wins its draw, then
 * records, fills and walls the room in the grid still being scanned. ThemeRooms and ThemeRoomCount
 * are shared with the margin test, so a room blocks later ones once it is counted. A draw precedes
 * its measurement, so a cell that yields no room still uses one up.
 */
#include "levels/layout_theme_rooms.hpp"

#include <algorithm>

#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/transparency.hpp"

namespace morvellian {

namespace {

struct ThemeRoomTiles {
	uint8_t row;
	uint8_t column;
	uint8_t floor;
	uint8_t topLeft;
	uint8_t topRight;
	uint8_t bottomLeft;
	uint8_t bottomRight;
	uint8_t doorInColumn; ///< in the last column
	uint8_t doorInRow;    ///< in the last row
};

constexpr ThemeRoomTiles CatacombsRoom { 2, 1, 3, 8, 7, 9, 6, 4, 5 };
constexpr ThemeRoomTiles CavesRoom { 134, 137, 7, 150, 151, 152, 138, 147, 146 };
// Both door fields are 0 because hell's openings take several tiles, written in a branch that
// returns before these fields are read.
constexpr ThemeRoomTiles HellRoom { 2, 1, 6, 9, 16, 15, 12, 0, 0 };

} // namespace

bool IsInThemeRoomMargin(Point cell)
{
	for (int i = 0; i < ThemeRoomCount; ++i) {
		const ThemeRoom &room = ThemeRooms[i];
		// Signed bounds: a room at column or row 0 or 1 keeps its margin, which then starts before the grid.
		// (Taken as bytes the start would wrap to 254 or 255, leave such a room without any margin, and let
		// the next rooms be carved over it.)
		const int left = room.x - 2;
		const int top = room.y - 2;
		if (cell.x >= left && cell.x < left + room.width + 5 && cell.y >= top && cell.y < top + room.height + 5)
			return true;
	}
	return false;
}

std::optional<ThemeRoomSize> MeasureThemeRoomAt(uint8_t floor, Point cell, int minSize, int maxSize)
{
	const int x = cell.x;
	const int y = cell.y;
	if (!InMegaGrid(x, y))
		return std::nullopt;
	// Rejects only a cell too near both far edges. Near one edge the limits below clip that side:
	// with maxSize 10, a cell at (33, 5) can still measure 7 by 10.
	if (x + maxSize > MegaGridSize && y + maxSize > MegaGridSize)
		return std::nullopt;
	if (IsInThemeRoomMargin(cell))
		return std::nullopt;
	const int xLimit = std::min(MegaGridSize - x, maxSize);
	const int yLimit = std::min(MegaGridSize - y, maxSize);
	int width = xLimit;
	int height = yLimit;
	// Step i runs along row i and down column i; the shortest accepted runs bound the room. Past a
	// grid limit the run is 0, which ends the loop.
	for (int i = 0; i < maxSize; ++i) {
		// Starting at i skips cells already known: while i is below height, columns 0 to i - 1
		// were found to be floor through row i.
		int a = i < height ? i : 0;
		if (i < yLimit) {
			while (a < width && MegaTileGrid[x + a][y + i] == floor)
				++a;
		}
		int b = i < width ? i : 0;
		if (i < xLimit) {
			while (b < height && MegaTileGrid[x + i][y + b] == floor)
				++b;
		}
		// A short run in the first minSize steps means no room; later it only ends the growth, and
		// that step's runs are not counted.
		if (a < minSize || b < minSize) {
			if (i < minSize)
				return std::nullopt;
			break;
		}
		width = std::min(width, a);
		height = std::min(height, b);
	}
	return ThemeRoomSize { static_cast<uint8_t>(width - 2), static_cast<uint8_t>(height - 2) };
}

void CarveThemeRooms(int minSize, int maxSize, uint8_t floor, int frequency, bool randomSize)
{
	ThemeRoomCount = 0;
	ThemeRooms[0] = {};
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (MegaTileGrid[x][y] != floor || !GameRandomOneIn(frequency))
				continue;
			const std::optional<ThemeRoomSize> size = MeasureThemeRoomAt(floor, { x, y }, minSize, maxSize);
			if (!size)
				continue;
			int width = size->width;
			int height = size->height;
			if (randomSize) {
				const int low = minSize - 2;
				const int high = maxSize - 2;
				// The nested draw favours small rooms: with minSize 6 and a measured width of 8,
				// low is 4, the inner draw gives at most 4 and the outer stays below that, so at
				// most 3 is added.
				width = GameRandomBelow(GameRandomBelow(width - low + 1)) + low;
				if (width < low || width > high)
					width = low;
				height = GameRandomBelow(GameRandomBelow(height - low + 1)) + low;
				if (height < low || height > high)
					height = low;
			}
			const int n = ThemeRoomCount;
			ThemeRoom &room = ThemeRooms[n];
			room = { static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), static_cast<uint8_t>(width), static_cast<uint8_t>(height), 0 };
			if (CurrentLevelType == DTYPE_CAVES || CurrentLevelType == DTYPE_HIVE) {
				// Starts at the first cell inside the wall: for x = 4 the room's first column, 5,
				// begins at world tile 26 and the fill at 28.
				FillTransparencyRect({ static_cast<uint8_t>(2 * x + 20), static_cast<uint8_t>(2 * y + 20), static_cast<uint8_t>(2 * width - 5),
				    static_cast<uint8_t>(2 * height - 5) });
			} else {
				FillTransparencyMegaRect({ static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), static_cast<uint8_t>(width - 1),
				    static_cast<uint8_t>(height - 1) });
			}
			// Must follow the fill: only then is the room's region the one just below the next
			// unused id.
			room.transparency = static_cast<uint8_t>(NextTransparencyId - 1);
			BuildThemeRoomWalls(n);
			++ThemeRoomCount;
			// The room list is full: no further room can be recorded, so the scan ends here.
			if (ThemeRoomCount == MaxThemeRooms)
				return;
		}
	}
}

void BuildThemeRoomWalls(int n)
{
	const ThemeRoomTiles *tiles = nullptr;
	switch (CurrentLevelType) {
	case DTYPE_CATACOMBS: tiles = &CatacombsRoom; break;
	case DTYPE_CAVES:
	case DTYPE_HIVE: tiles = &CavesRoom; break;
	case DTYPE_HELL: tiles = &HellRoom; break;
	default: return;
	}
	const ThemeRoom &room = ThemeRooms[n];
	const int x = room.x;
	const int y = room.y;
	const int w = room.width;
	const int h = room.height;
	for (int j = y; j < y + h; ++j) {
		for (int i = x; i < x + w; ++i) {
			if (j == y || j == y + h - 1)
				SetLayoutTile(i, j, tiles->row);
			else if (i == x || i == x + w - 1)
				SetLayoutTile(i, j, tiles->column);
			else
				SetLayoutTile(i, j, tiles->floor);
		}
	}
	SetLayoutTile(x, y, tiles->topLeft);
	SetLayoutTile(x + w - 1, y, tiles->topRight);
	SetLayoutTile(x, y + h - 1, tiles->bottomLeft);
	SetLayoutTile(x + w - 1, y + h - 1, tiles->bottomRight);
	const bool doorInColumn = GameRandomOneIn(2);
	if (CurrentLevelType == DTYPE_HELL) {
		// With y = 10 and h = 6, yy is 13: rows 12 to 14 of the last column become 53, 6 and 52,
		// which opens the wall with a floor tile.
		const int yy = y + h / 2;
		const int xx = x + w / 2;
		if (doorInColumn) {
			SetLayoutTile(x + w - 1, yy - 1, 53);
			SetLayoutTile(x + w - 1, yy, 6);
			SetLayoutTile(x + w - 1, yy + 1, 52);
			SetLayoutTile(x + w - 2, yy - 1, 54);
		} else {
			SetLayoutTile(xx - 1, y + h - 1, 57);
			SetLayoutTile(xx, y + h - 1, 6);
			SetLayoutTile(xx + 1, y + h - 1, 56);
			SetLayoutTile(xx, y + h - 2, 59);
			SetLayoutTile(xx - 1, y + h - 2, 58);
		}
		return;
	}
	if (doorInColumn)
		SetLayoutTile(x + w - 1, y + h / 2, tiles->doorInColumn);
	else
		SetLayoutTile(x + w / 2, y + h - 1, tiles->doorInRow);
}

} // namespace morvellian
