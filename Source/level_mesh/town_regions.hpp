#pragma once
// The town's tile regions: connected groups of tiles (4-neighbourhood) of the 112 x 112 grid that pass a
// tile test, found by a row-by-row scan with a stack. The town builder finds low solid areas (thin
// structures), solid areas not marked thin (house candidates) and the interior of one region (the
// cathedral) with them.
#include <cstdint>
#include <span>
#include <vector>

#include "utils/rectangle.hpp"

namespace morvellian {

struct TownRegion {
	std::vector<Point> tiles; ///< in discovery order (last in, first out), not by distance
	int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};

/// A region index grid: [y x 112 + x], -1 = in no region. Each finder resets it first.
using RegionIndexGrid = std::span<int32_t>;

/// A grid of labels and the label to test against.
struct LabelReference {
	std::span<const int32_t> grid;
	int32_t label;
};

/// Solid tiles of height below 40 whose piece shape has no wall-side bits.
std::vector<TownRegion> FindLowSolidRegions(std::span<const int32_t> heightGrid, RegionIndexGrid regionIndex);
/// Solid tiles whose mark byte is 0.
std::vector<TownRegion> FindUnmarkedSolidRegions(std::span<const uint8_t> markGrid, RegionIndexGrid regionIndex);
/// Tiles that pass `IsInteriorOfLabel`.
std::vector<TownRegion> FindInteriorRegions(const LabelReference &label, RegionIndexGrid regionIndex);

/// (x, y) lies in the grid and holds the label.
bool IsLabelAt(const LabelReference &label, int x, int y);
/// `IsLabelAt` and at least 6 of the 8 neighbours hold the label (outside the grid counts as not).
bool IsInteriorOfLabel(const LabelReference &label, int x, int y);

} // namespace morvellian
