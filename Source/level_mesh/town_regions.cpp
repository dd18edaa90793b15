/*
 * Flood-fills the tile grid into connected regions with one shared search that differs only in the
 * tile test it is given. The finders build that test from the solid flag, height, marks or a
 * neighbour count, and return the regions while the caller's index grid receives the matching
 * numbers. The solid tests read the global piece map and flags, so those must be filled first.
 */
#include "level_mesh/town_regions.hpp"

#include <algorithm>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "level_mesh/level_mesh.hpp"

namespace morvellian {

namespace {

constexpr int N = LevelGridSize;

bool InGrid(int x, int y)
{
	return x >= 0 && x < N && y >= 0 && y < N;
}

bool IsSolidTile(int x, int y)
{
	return (PieceFlags[PieceMap[x][y]] & PieceSolid) != 0;
}

// The index grid doubles as the visited set, and a tile's number is its region's position in the
// returned vector. It must hold N * N entries and must not share storage with a grid that `test`
// reads, because the fill with -1 would wipe it.
template <typename Test>
std::vector<TownRegion> FindRegions(RegionIndexGrid index, Test test)
{
	std::fill(index.begin(), index.end(), -1);
	std::vector<TownRegion> regions;
	std::vector<Point> stack;
	for (int y = 0; y < N; ++y) {
		for (int x = 0; x < N; ++x) {
			if (index[y * N + x] != -1 || !test(x, y))
				continue;
			const auto label = static_cast<int32_t>(regions.size());
			TownRegion region { {}, x, x, y, y };
			index[y * N + x] = label;
			stack.push_back({ x, y });
			while (!stack.empty()) {
				const Point p = stack.back();
				stack.pop_back();
				region.tiles.push_back(p);
				region.minX = std::min(region.minX, p.x);
				region.maxX = std::max(region.maxX, p.x);
				region.minY = std::min(region.minY, p.y);
				region.maxY = std::max(region.maxY, p.y);
				for (const Point d : { Point { 1, 0 }, Point { -1, 0 }, Point { 0, 1 }, Point { 0, -1 } }) {
					const int nx = p.x + d.x;
					const int ny = p.y + d.y;
					if (!InGrid(nx, ny) || index[ny * N + nx] != -1 || !test(nx, ny))
						continue;
					// Labelled when pushed, not when popped, so a tile reached from two neighbours
					// enters the stack once.
					index[ny * N + nx] = label;
					stack.push_back({ nx, ny });
				}
			}
			regions.push_back(std::move(region));
		}
	}
	return regions;
}

} // namespace

std::vector<TownRegion> FindLowSolidRegions(std::span<const int32_t> heightGrid, RegionIndexGrid regionIndex)
{
	return FindRegions(regionIndex, [&](int x, int y) {
		return IsSolidTile(x, y) && heightGrid[y * N + x] < 40 && GetPieceShape(PieceMap[x][y]).sides == 0;
	});
}

std::vector<TownRegion> FindUnmarkedSolidRegions(std::span<const uint8_t> markGrid, RegionIndexGrid regionIndex)
{
	return FindRegions(regionIndex, [&](int x, int y) { return IsSolidTile(x, y) && markGrid[y * N + x] == 0; });
}

std::vector<TownRegion> FindInteriorRegions(const LabelReference &label, RegionIndexGrid regionIndex)
{
	return FindRegions(regionIndex, [&](int x, int y) { return IsInteriorOfLabel(label, x, y); });
}

bool IsLabelAt(const LabelReference &label, int x, int y)
{
	return InGrid(x, y) && label.grid[y * N + x] == label.label;
}

bool IsInteriorOfLabel(const LabelReference &label, int x, int y)
{
	if (!IsLabelAt(label, x, y))
		return false;
	int matching = 0;
	for (int dy = -1; dy <= 1; ++dy) {
		for (int dx = -1; dx <= 1; ++dx) {
			if ((dx != 0 || dy != 0) && IsLabelAt(label, x + dx, y + dy))
				++matching;
		}
	}
	// Inside a large area, a tile on a straight edge has 5 matching neighbours and fails; one
	// missing just a diagonal has 7 and passes.
	return matching >= 6;
}

} // namespace morvellian
