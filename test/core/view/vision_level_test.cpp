// The lighting's vision pass on a generated cathedral level: the tiles it marks visible from a set of
// floor tiles equal those of a reference crawl written here from the ray table, tile for tile.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"
#include "view/lighting.hpp"
#include "view/vision_crawl.hpp"

namespace morvellian {
namespace {

// One quadrant's rays as "x,y" steps, from along x to along y.
const char *const ReferenceRays[] = {
	"1,0 2,0 3,0 4,0 5,0 6,0 7,0 8,0 9,0 10,0 11,0 12,0 13,0 14,0 15,0",
	"1,0 2,0 3,0 4,0 5,0 6,0 7,0 8,1 9,1 10,1 11,1 12,1 13,1 14,1 15,1",
	"1,0 2,0 3,0 4,1 5,1 6,1 7,1 8,1 9,1 10,1 11,1 12,2 13,2 14,2 15,2",
	"1,0 2,0 3,1 4,1 5,1 6,1 7,1 8,2 9,2 10,2 11,2 12,2 13,3 14,3 15,3",
	"1,0 2,1 3,1 4,1 5,1 6,2 7,2 8,2 9,3 10,3 11,3 12,3 13,4 14,4",
	"1,0 2,1 3,1 4,1 5,2 6,2 7,3 8,3 9,3 10,4 11,4 12,4 13,5 14,5",
	"1,0 2,1 3,1 4,2 5,2 6,3 7,3 8,3 9,4 10,4 11,5 12,5 13,6 14,6",
	"1,1 2,1 3,2 4,2 5,3 6,3 7,4 8,4 9,5 10,5 11,6 12,6 13,7",
	"1,1 2,1 3,2 4,2 5,3 6,4 7,4 8,5 9,6 10,6 11,7 12,7 12,8 13,8",
	"1,1 2,2 3,2 4,3 5,4 6,5 7,5 8,6 9,7 10,7 10,8 11,8 12,9",
	"1,1 2,2 3,3 4,4 5,5 6,5 7,6 8,7 9,8 10,9 11,9 11,10",
	"1,1 2,2 3,3 4,4 5,5 6,6 7,7 8,8 9,9 10,10 11,11",
	"1,1 2,2 3,3 4,4 5,5 5,6 6,7 7,8 8,9 9,10 9,11 10,11",
	"1,1 2,2 2,3 3,4 4,5 5,6 5,7 6,8 7,9 7,10 8,10 8,11 9,12",
	"1,1 1,2 2,3 2,4 3,5 4,6 4,7 5,8 6,9 6,10 7,11 7,12 8,12 8,13",
	"1,1 1,2 2,3 2,4 3,5 3,6 4,7 4,8 5,9 5,10 6,11 6,12 7,13",
	"0,1 1,2 1,3 2,4 2,5 3,6 3,7 3,8 4,9 4,10 5,11 5,12 6,13 6,14",
	"0,1 1,2 1,3 1,4 2,5 2,6 3,7 3,8 3,9 4,10 4,11 4,12 5,13 5,14",
	"0,1 1,2 1,3 1,4 1,5 2,6 2,7 2,8 3,9 3,10 3,11 3,12 4,13 4,14",
	"0,1 0,2 1,3 1,4 1,5 1,6 1,7 2,8 2,9 2,10 2,11 2,12 3,13 3,14 3,15",
	"0,1 0,2 0,3 1,4 1,5 1,6 1,7 1,8 1,9 1,10 1,11 2,12 2,13 2,14 2,15",
	"0,1 0,2 0,3 0,4 0,5 0,6 0,7 1,8 1,9 1,10 1,11 1,12 1,13 1,14 1,15",
	"0,1 0,2 0,3 0,4 0,5 0,6 0,7 0,8 0,9 0,10 0,11 0,12 0,13 0,14 0,15",
};
// Steps taken off the radius for each ray, in the order of ReferenceRays. The diagonal ray has 4,
// so radius 15 walks 11 steps to (11, 11), and radius 4 does not walk it at all.
constexpr int ReferenceStartOffsets[] = { 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 4, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0 };

// Expects well-formed "x,y" steps separated by spaces, as in the table above; there is no handling
// for other text.
std::vector<std::pair<int, int>> ParseRay(const char *text)
{
	std::vector<std::pair<int, int>> steps;
	std::istringstream in(text);
	for (std::string step; in >> step;) {
		const std::size_t comma = step.find(',');
		steps.emplace_back(std::stoi(step.substr(0, comma)), std::stoi(step.substr(comma + 1)));
	}
	return steps;
}

bool OnMap(int x, int y)
{
	return x >= 0 && y >= 0 && x < MapSize && y < MapSize;
}

/// The tiles seen from the origin, found from the ray table with the level's light test.
template <typename BlocksLight>
std::set<std::pair<int, int>> ReferenceCrawl(int ox, int oy, int radius, BlocksLight blocks)
{
	// The map test comes first and short-circuits, because the level's light test indexes the
	// piece map without a range check. A tile off the map counts as blocking.
	const auto passes = [&](int x, int y) { return OnMap(x, y) && !blocks(x, y); };
	// The origin is seen whatever the radius, so radius 0 gives a set of one tile.
	std::set<std::pair<int, int>> seen { { ox, oy } };
	// The sign pairs mirror the single quadrant into all four. Tiles on the axes are reached from
	// two quadrants, and the set absorbs the duplicates.
	for (const auto &[sx, sy] : { std::pair { 1, 1 }, { -1, 1 }, { 1, -1 }, { -1, -1 } }) {
		for (std::size_t ray = 0; ray < std::size(ReferenceRays); ++ray) {
			const std::vector<std::pair<int, int>> steps = ParseRay(ReferenceRays[ray]);
			// Goes to zero or below when the start offset is not less than the radius, and the
			// loop then takes no step. A radius longer than the ray ends with the ray.
			const int count = std::min<int>(radius - ReferenceStartOffsets[ray], static_cast<int>(steps.size()));
			for (int k = 0; k < count; ++k) {
				const auto [dx, dy] = steps[k];
				const int x = ox + dx * sx;
				const int y = oy + dy * sy;
				if (!OnMap(x, y))
					break;
				// A tile off both axes is hidden when its two neighbours on the origin's side both
				// block. For step (1, 1) in the first quadrant these are (ox, oy + 1) and (ox + 1,
				// oy); one open neighbour is enough.
				if (dx > 0 && dy > 0 && !passes(x - sx, y) && !passes(x, y - sy))
					break;
				// Inserted before its own light test, so a wall is seen and then ends the ray.
				seen.insert({ x, y });
				if (!passes(x, y))
					break;
			}
		}
	}
	return seen;
}

uint8_t Flags[MapSize][MapSize];

/// The cathedral's floor mega tile: everything else (walls, arches, the space outside) blocks light here.
constexpr int FloorTile = 13;

bool LevelBlocksLight(Point tile)
{
	// The pieces of a mega tile are numbered in runs of four, so pieces 52 to 55 give 13, the
	// floor.
	return PieceMap[tile.x][tile.y] / 4 != FloorTile;
}

/// The tiles the vision pass marks visible from the origin on cleared flags.
std::set<std::pair<int, int>> MarkedVisible(Point origin, int radius)
{
	// Marks from an earlier origin would otherwise stay and be counted for this one.
	std::memset(Flags, 0, sizeof(Flags));
	ApplyVision(origin, radius, 0, false);
	std::set<std::pair<int, int>> marked;
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			// The pass can set other bits in the same byte, so only the visible bit is tested.
			if ((Flags[x][y] & TileVisible) != 0)
				marked.insert({ x, y });
		}
	}
	return marked;
}

TEST(VisionLevelTest, AGeneratedLevelOneIsSeenAsTheRayTableSays)
{
	// Comes before the level is generated, since LevelBlocksLight depends on this numbering of the
	// pieces.
	InstallSequentialMegaTiles(220);
	FakeLevelServices services;
	GenerateTestLevel(1, GetDungeonTypeForLevel(1), 123, EntryFromAbove);

	LightingHooks hooks;
	hooks.dungeonFlags = Flags;
	hooks.castVisionRays = CastVisionRays;
	hooks.pieceBlocksLight = LevelBlocksLight;
	const LightingHooks previous = SetLightingHooks(hooks);

	std::vector<Point> floor;
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			if (!LevelBlocksLight({ x, y }))
				floor.push_back({ x, y });
		}
	}
	ASSERT_GT(floor.size(), 200u) << "the level has rooms";
	int compared = 0;
	// Every eleventh floor tile is an origin. More than 200 tiles give at least 19 origins, and
	// with 16 radii each at least 304 comparisons, so the count checked afterwards holds if the
	// loop ran through.
	for (std::size_t i = 0; i < floor.size(); i += 11) {
		for (int radius = 0; radius <= 15; ++radius) {
			const Point origin = floor[i];
			const auto reference = ReferenceCrawl(origin.x, origin.y, radius, [](int x, int y) { return LevelBlocksLight({ x, y }); });
			// Comparing whole sets catches extra tiles as well as missed ones.
			ASSERT_EQ(MarkedVisible(origin, radius), reference) << "from " << origin.x << "," << origin.y << " radius " << radius;
			++compared;
		}
	}
	EXPECT_GT(compared, 200);

	// The same without walls, where every ray runs its whole length.
	hooks.pieceBlocksLight = nullptr;
	// The changed set has to be installed again to take effect. Its return value is dropped,
	// because previous already holds the hooks from before this test.
	SetLightingHooks(hooks);
	for (int radius = 0; radius <= 15; ++radius) {
		// From (56, 56) a reach of 15 stays clear of the map's edges, so only the ray lengths
		// decide the result.
		const auto reference = ReferenceCrawl(56, 56, radius, [](int, int) { return false; });
		EXPECT_EQ(MarkedVisible({ 56, 56 }, radius), reference) << "open map, radius " << radius;
	}
	SetLightingHooks(previous);
	ResetGeneratedLevel();
}

} // namespace
} // namespace morvellian
