/*
 * Looks for small tile patterns in the mega tile grid and writes their replacements over them.
 * PlaceTilePattern makes one replacement, walking on from a random start, and PlaceStairsPattern
 * builds on it; the scatter functions sweep the grid and replace matches by chance. In both halves
 * of a pattern 0 is special: it matches any tile in the search and keeps the old tile in the
 * replacement.
 */
#include "levels/tile_pattern.hpp"

#include "engine/random.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

namespace {

// A pattern that reaches off the grid never matches. ReplaceAt relies on this, as it writes
// without a bounds test.
bool MatchesAt(const TilePattern &pattern, int x, int y, bool unprotected)
{
	for (int j = 0; j < pattern.height; ++j) {
		for (int k = 0; k < pattern.width; ++k) {
			const int cx = x + k;
			const int cy = y + j;
			if (!InMegaGrid(cx, cy))
				return false;
			if (unprotected && ProtectedMegaTiles.test(MegaCellBit(cx, cy)))
				return false;
			const uint8_t search = pattern.search[j][k];
			if (search != 0 && search != MegaTileGrid[cx][cy])
				return false;
		}
	}
	return true;
}

void ReplaceAt(const TilePattern &pattern, int x, int y)
{
	for (int j = 0; j < pattern.height; ++j) {
		for (int k = 0; k < pattern.width; ++k) {
			if (pattern.replace[j][k] != 0)
				MegaTileGrid[x + k][y + j] = pattern.replace[j][k];
		}
	}
}

} // namespace

std::optional<Point> PlaceTilePattern(const TilePattern &pattern, int32_t tries, bool cathedralRule)
{
	// On the 40 cell grid a width of 3 gives starts 0 to 36, so the pattern reaches column 38 at
	// most.
	const int xEnd = MegaGridSize - pattern.width;
	const int yEnd = MegaGridSize - pattern.height;
	int x = GameRandomBelow(xEnd);
	int y = GameRandomBelow(yEnd);
	// Walks right, then down, and wraps to the top. Skipped positions use up tries too.
	for (int32_t i = 0; i < tries; ++i, ++x) {
		if (x == xEnd) {
			x = 0;
			++y;
			if (y == yEnd)
				y = 0;
		}
		if (cathedralRule) {
			bool moved = false;
			// Starts with x or y of 12 or less are stepped over. From x 5 this adds one and the
			// loop another, so 7 comes next.
			if (x <= 12) {
				++x;
				moved = true;
			}
			if (y <= 12) {
				++y;
				moved = true;
			}
			if (moved)
				continue;
		}
		const MegaRect &room = SetPieceRoomArea;
		if (x >= room.x && x < room.x + room.w && y >= room.y && y < room.y + room.h)
			continue;
		// A position outside the grid (the generator's one negative value) matches nothing.
		if (MatchesAt(pattern, x, y, true)) {
			ReplaceAt(pattern, x, y);
			return Point { x, y };
		}
	}
	return std::nullopt;
}

namespace {

bool Scatter(const TilePattern &pattern, int chance, bool unprotected)
{
	bool replaced = false;
	const int yEnd = MegaGridSize - pattern.height;
	const int xEnd = MegaGridSize - pattern.width;
	if (yEnd <= 0)
		return false;
	for (int sy = 0; sy < yEnd; ++sy) {
		for (int sx = 0; sx < xEnd; ++sx) {
			// The roll is made only for a match that may be replaced. Tiles written here are seen
			// by later matches in the same sweep.
			if (!MatchesAt(pattern, sx, sy, unprotected) || !CanReplaceCathedralTile(pattern.replace[0][0], sx, sy))
				continue;
			if (GameRandomBelow(100) < chance) {
				ReplaceAt(pattern, sx, sy);
				replaced = true;
			}
		}
	}
	return replaced;
}

} // namespace

void ScatterTilePattern(const TilePattern &pattern, int chancePercent)
{
	Scatter(pattern, chancePercent, false);
}

bool ScatterTilePatternChecked(const TilePattern &pattern, int chancePercent)
{
	return Scatter(pattern, chancePercent, true);
}

bool CanReplaceCathedralTile(uint8_t tile, int x, int y)
{
	if (tile < 84 || tile > 100)
		return true;
	const Point neighbours[] = { { x - 1, y }, { x + 1, y }, { x, y + 1 }, { x, y - 1 } };
	const int wx = x - 1;
	for (const Point n : neighbours) {
		// The upper bound is read from the west cell for every neighbour.
		if (InMegaGrid(n.x, n.y) && InMegaGrid(wx, y) && MegaTileGrid[n.x][n.y] >= 84 && MegaTileGrid[wx][y] <= 100)
			return false;
	}
	return true;
}

TilePattern MakeTilePattern(int width, int height, std::initializer_list<uint8_t> search, std::initializer_list<uint8_t> replace)
{
	TilePattern pattern;
	pattern.width = static_cast<uint8_t>(width);
	pattern.height = static_cast<uint8_t>(height);
	auto s = search.begin();
	auto r = replace.begin();
	// Values are read row by row: for 2 x 2 the list 1, 2, 3, 4 puts 3 at the start of the second
	// row. Cells beyond a shorter list keep TilePattern's initial values.
	for (int j = 0; j < height; ++j) {
		for (int k = 0; k < width; ++k) {
			if (s != search.end())
				pattern.search[j][k] = *s++;
			if (r != replace.end())
				pattern.replace[j][k] = *r++;
		}
	}
	return pattern;
}

TilePattern UniformSearchPattern(int width, int height, uint8_t search, std::initializer_list<uint8_t> replace)
{
	TilePattern pattern = MakeTilePattern(width, height, {}, replace);
	for (int j = 0; j < height; ++j) {
		for (int i = 0; i < width; ++i)
			pattern.search[j][i] = search;
	}
	return pattern;
}

bool PlaceStairsPattern(const TilePattern &pattern, uint8_t entry, std::initializer_list<uint8_t> arrivals, Point viewOffset)
{
	const std::optional<Point> at = PlaceTilePattern(pattern, 199, false);
	if (!at)
		return false;
	// The view moves only when the level was entered in one of the listed ways. A pattern at (10,
	// 12) with offset (5, 6) gives (25, 30).
	for (const uint8_t arrival : arrivals) {
		if (entry == arrival)
			LevelViewStart = { 2 * at->x + viewOffset.x, 2 * at->y + viewOffset.y };
	}
	return true;
}

TilePattern SingleTilePattern(uint8_t from, uint8_t to)
{
	TilePattern pattern;
	pattern.width = 1;
	pattern.height = 1;
	pattern.search[0][0] = from;
	pattern.replace[0][0] = to;
	return pattern;
}

} // namespace morvellian
