#include "levels/transparency.hpp"

#include <bitset>
#include <cstring>
#include <vector>

namespace morvellian {

namespace {

/// The mega cell of a world tile, or false when it lies outside the 40 x 40 grid. World tiles below 16
/// belong to no mega cell.
bool MegaCellOf(int wx, int wy, int &mx, int &my)
{
	if (wx < WorldMargin || wy < WorldMargin)
		return false;
	mx = (wx - WorldMargin) / 2;
	my = (wy - WorldMargin) / 2;
	return InMegaGrid(mx, my);
}

bool HoldsFloor(int wx, int wy, uint8_t floor)
{
	int mx;
	int my;
	return MegaCellOf(wx, wy, mx, my) && MegaTileGrid[mx][my] == floor;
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
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			const int wx = 2 * x + WorldMargin;
			const int wy = 2 * y + WorldMargin;
			if (MegaTileGrid[x][y] == floor && TransparencyMap[wx][wy] == 0) {
				FloodFillTransparencyRegion({ wx, wy }, floor);
				++NextTransparencyId;
			}
		}
	}
}

void FloodFillTransparencyRegion(Point start, uint8_t floor)
{
	// A complete fill over the 8 neighbours, so that each floor region and the walls around it carry one
	// id. A floor tile is marked visited when it is pushed, so each enters the stack once (also when the
	// id has wrapped to 0).
	const uint8_t id = NextTransparencyId;
	if (!InWorldGrid(start.x, start.y) || TransparencyMap[start.x][start.y] != 0 || !HoldsFloor(start.x, start.y, floor))
		return;
	std::bitset<MapSize * MapSize> visited;
	std::vector<Point> stack;
	stack.push_back(start);
	visited.set(start.x * MapSize + start.y);
	TransparencyMap[start.x][start.y] = id;
	while (!stack.empty()) {
		const Point tile = stack.back();
		stack.pop_back();
		for (int dy = -1; dy <= 1; ++dy) {
			for (int dx = -1; dx <= 1; ++dx) {
				const int x = tile.x + dx;
				const int y = tile.y + dy;
				if ((dx == 0 && dy == 0) || !InWorldGrid(x, y))
					continue;
				if (!HoldsFloor(x, y, floor)) {
					TransparencyMap[x][y] = id;
				} else if (TransparencyMap[x][y] == 0 && !visited.test(x * MapSize + y)) {
					visited.set(x * MapSize + y);
					TransparencyMap[x][y] = id;
					stack.push_back({ x, y });
				}
			}
		}
	}
}

void CopyTransparencyId(Point from, Point to)
{
	if (InWorldGrid(from.x, from.y) && InWorldGrid(to.x, to.y))
		TransparencyMap[to.x][to.y] = TransparencyMap[from.x][from.y];
}

} // namespace morvellian
