#include "levels/transparency.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "levels/level_pieces.hpp"
#include "view/lighting.hpp"

namespace morvellian {

namespace {

/// Which world tiles lie on a mega cell holding the floor id (world tiles below 16 belong to no cell).
struct FloorMask {
	bool tiles[MapSize][MapSize] = {};

	explicit FloorMask(uint8_t floor)
	{
		for (int x = 0; x < MegaGridSize; ++x) {
			for (int y = 0; y < MegaGridSize; ++y) {
				if (MegaTileGrid[x][y] != floor)
					continue;
				const int wx = 2 * x + WorldMargin;
				const int wy = 2 * y + WorldMargin;
				tiles[wx][wy] = tiles[wx + 1][wy] = tiles[wx][wy + 1] = tiles[wx + 1][wy + 1] = true;
			}
		}
	}
};

/// A complete fill over the 8 neighbours, so that each floor region and the walls around it carry one
/// id. A floor tile is marked visited when it is pushed, so each enters the stack once (also when the id
/// has wrapped to 0); the marks of one fill are told apart from older ones by a fill number.
void FloodFill(Point start, const FloorMask &floor)
{
	static uint32_t visited[MapSize][MapSize];
	static uint32_t fillNumber = 0;
	static Point stack[MapSize * MapSize];
	const uint8_t id = NextTransparencyId;
	if (!InWorldGrid(start.x, start.y) || TransparencyMap[start.x][start.y] != 0 || !floor.tiles[start.x][start.y])
		return;
	++fillNumber;
	int top = 0;
	stack[top++] = start;
	visited[start.x][start.y] = fillNumber;
	TransparencyMap[start.x][start.y] = id;
	while (top > 0) {
		const Point tile = stack[--top];
		const int x0 = std::max(tile.x - 1, 0);
		const int x1 = std::min(tile.x + 1, MapSize - 1);
		const int y0 = std::max(tile.y - 1, 0);
		const int y1 = std::min(tile.y + 1, MapSize - 1);
		for (int x = x0; x <= x1; ++x) {
			for (int y = y0; y <= y1; ++y) {
				if (!floor.tiles[x][y]) {
					TransparencyMap[x][y] = id;
				} else if (visited[x][y] != fillNumber && TransparencyMap[x][y] == 0) {
					visited[x][y] = fillNumber;
					TransparencyMap[x][y] = id;
					stack[top++] = { x, y };
				}
			}
		}
	}
}

} // namespace

void ResetTransparencyMap()
{
	std::memset(TransparencyMap, 0, sizeof(TransparencyMap));
	TransparencyList.fill(false);
	NextTransparencyId = 1;
}

void FillTransparencyRect(MegaRect r)
{
	for (int i = r.x; i <= r.x + r.w; ++i) {
		for (int j = r.y; j <= r.y + r.h; ++j) {
			if (InWorldGrid(i, j))
				TransparencyMap[i][j] = NextTransparencyId;
		}
	}
	++NextTransparencyId;
}

void FillTransparencyMegaRect(MegaRect m)
{
	FillTransparencyRect({ static_cast<uint8_t>(2 * m.x + 17), static_cast<uint8_t>(2 * m.y + 17),
	    static_cast<uint8_t>(2 * m.w - 1), static_cast<uint8_t>(2 * m.h - 1) });
}

void FillTransparencyMegaArea(Point a, Point b)
{
	FillTransparencyMegaRect({ static_cast<uint8_t>(a.x), static_cast<uint8_t>(a.y), static_cast<uint8_t>(b.x - a.x),
	    static_cast<uint8_t>(b.y - a.y) });
}

void AssignTransparencyRegions(uint8_t floor)
{
	const auto mask = std::make_unique<FloorMask>(floor);
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			const int wx = 2 * x + WorldMargin;
			const int wy = 2 * y + WorldMargin;
			if (MegaTileGrid[x][y] == floor && TransparencyMap[wx][wy] == 0) {
				FloodFill({ wx, wy }, *mask);
				++NextTransparencyId;
			}
		}
	}
}

void FloodFillTransparencyRegion(Point start, uint8_t floor)
{
	FloodFill(start, *std::make_unique<FloorMask>(floor));
}

void CopyTransparencyId(Point from, Point to)
{
	if (InWorldGrid(from.x, from.y) && InWorldGrid(to.x, to.y))
		TransparencyMap[to.x][to.y] = TransparencyMap[from.x][from.y];
}

void ClearTransparencyAround(Point tile)
{
	for (int x = tile.x - 1; x <= tile.x + 1; ++x) {
		for (int y = tile.y - 1; y <= tile.y + 1; ++y) {
			if (InWorldGrid(x, y))
				TransparencyList[TransparencyMap[x][y]] = false;
		}
	}
}

void RevealTransparencyAround(Point tile)
{
	if (CurrentLevelType != DTYPE_CATHEDRAL && CurrentLevelType != DTYPE_CATACOMBS && CurrentLevelType != DTYPE_CRYPT) {
		TransparencyList.fill(true);
		return;
	}
	for (int x = tile.x - 1; x <= tile.x + 1; ++x) {
		for (int y = tile.y - 1; y <= tile.y + 1; ++y) {
			if (InWorldGrid(x, y) && !IsTileSolid({ x, y }))
				TransparencyList[TransparencyMap[x][y]] = true;
		}
	}
}

} // namespace morvellian
