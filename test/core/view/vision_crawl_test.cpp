// The vision rays on small fixtures: the edge cases (radius 0 and 1, a wall, diagonal corners, the map's
// edge) as one table, an open room, and the lighting's vision pass marking tiles and transparency
// regions through the crawl.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "view/lighting.hpp"
#include "view/vision_crawl.hpp"

namespace morvellian {
namespace {

using Tile = std::pair<int, int>;

/// A room of the given walls; records every visit and every pass, relative to the origin.
struct Crawl {
	std::set<Tile> walls;
	int minCoordinate = -1000;
	std::map<Tile, int> visits;
	std::set<Tile> passed;

	void Run(Point origin, uint8_t radius)
	{
		VisionCrawl(
		    origin, radius, [&](Point t) { ++visits[{ t.x - origin.x, t.y - origin.y }]; },
		    [&](Point t) { passed.insert({ t.x - origin.x, t.y - origin.y }); },
		    [&](Point t) { return !walls.contains({ t.x - origin.x, t.y - origin.y }); },
		    [&](Point t) { return t.x >= minCoordinate && t.y >= minCoordinate; });
	}
	bool Seen(int x, int y) const { return visits.contains({ x, y }); }
};

struct EdgeCase {
	const char *name;
	uint8_t radius;
	std::set<Tile> walls;
	int minCoordinate;
	std::vector<Tile> seen;
	std::vector<Tile> unseen;
	std::map<Tile, int> visits; // when not empty: every visit with its count
};

TEST(VisionCrawlTest, EdgeCases)
{
	const EdgeCase cases[] = {
		{ "radius 0 visits only the origin", 0, {}, -1000, { { 0, 0 } }, { { 1, 0 } }, { { { 0, 0 }, 1 } } },
		// Rays 0..3 and 19..22 take one step each, from two quadrants for every neighbour.
		{ "radius 1 visits the four neighbours from two quadrants each", 1, {}, -1000, {}, { { 1, 1 } },
		    { { { 0, 0 }, 1 }, { { 1, 0 }, 8 }, { { -1, 0 }, 8 }, { { 0, 1 }, 8 }, { { 0, -1 }, 8 } } },
		{ "a wall beside the origin is seen, nothing behind it along x", 6, { { 1, 0 } }, -1000, { { 1, 0 }, { -2, 0 } }, { { 2, 0 }, { 3, 0 } }, {} },
		{ "a diagonal whose two sides block light is not seen", 5, { { 1, 0 }, { 0, 1 } }, -1000, { { -1, -1 }, { 1, -1 } }, { { 1, 1 }, { 2, 2 } }, {} },
		{ "a diagonal with light along one side is seen", 5, { { 1, 0 } }, -1000, { { 1, 1 } }, {}, {} },
		{ "a tile off the map ends its ray unvisited", 8, {}, 50, { { 8, 0 }, { 0, 8 }, { 3, 2 } }, { { -1, 0 }, { 0, -1 }, { -1, -1 } }, {} },
	};
	for (const EdgeCase &c : cases) {
		SCOPED_TRACE(c.name);
		Crawl crawl;
		crawl.walls = c.walls;
		crawl.minCoordinate = c.minCoordinate;
		crawl.Run({ 50, 50 }, c.radius);
		for (const Tile &tile : c.seen)
			EXPECT_TRUE(crawl.Seen(tile.first, tile.second)) << tile.first << "," << tile.second;
		for (const Tile &tile : c.unseen)
			EXPECT_FALSE(crawl.Seen(tile.first, tile.second)) << tile.first << "," << tile.second;
		if (!c.visits.empty()) {
			EXPECT_EQ(crawl.visits, c.visits);
		}
		for (const Tile &wall : c.walls)
			EXPECT_FALSE(crawl.passed.contains(wall)) << "a tile that blocks light is not passed";
		for (const auto &[tile, count] : crawl.visits)
			EXPECT_TRUE(tile.first >= c.minCoordinate - 50 && tile.second >= c.minCoordinate - 50) << "visited off the map";
	}
}

TEST(VisionCrawlTest, OpenRoomReachIsSymmetricAndBoundedByTheRays)
{
	Crawl room;
	room.Run({ 50, 50 }, 15);
	for (const auto &[tile, count] : room.visits) {
		const auto [x, y] = tile;
		EXPECT_LE(std::max(std::abs(x), std::abs(y)), 15);
		EXPECT_TRUE(room.Seen(-x, y) && room.Seen(x, -y) && room.Seen(y, x)) << x << "," << y;
	}
	EXPECT_TRUE(room.Seen(15, 0));
	EXPECT_TRUE(room.Seen(11, 11)) << "the diagonal ray ends at (11, 11)";
	EXPECT_FALSE(room.Seen(12, 12));
	EXPECT_FALSE(room.Seen(15, 15));

	Crawl four;
	four.Run({ 50, 50 }, 4);
	EXPECT_TRUE(four.Seen(4, 0));
	EXPECT_TRUE(four.Seen(2, 2));
	EXPECT_FALSE(four.Seen(3, 3)) << "the rays near the diagonal are shortened by their start offsets";

	Crawl beyond;
	beyond.Run({ 50, 50 }, 200);
	EXPECT_EQ(beyond.visits, room.visits) << "a radius above 15 reaches as far as 15";
}

uint8_t flags[MapSize][MapSize];

TEST(VisionCrawlTest, VisionPassMarksTilesAndTransparencyRegionsThroughTheCrawl)
{
	std::memset(flags, 0, sizeof(flags));
	LightingHooks hooks;
	hooks.dungeonFlags = flags;
	hooks.castVisionRays = CastVisionRays;
	// A wall across x = 54; region 3 in front of it, region 4 on it, region 5 behind it.
	hooks.pieceBlocksLight = [](Point t) { return t.x == 54; };
	hooks.transparencyRegion = [](Point t) { return static_cast<uint8_t>(t.x < 54 ? 3 : (t.x == 54 ? 4 : 5)); };
	const LightingHooks previous = SetLightingHooks(hooks);
	TransparencyList.fill(false);

	ApplyVision({ 50, 50 }, 8, 4, true);
	EXPECT_EQ(flags[50][50], TileVisible | TileLit | TileExplored);
	EXPECT_EQ(flags[53][50], TileVisible | TileLit | TileExplored);
	EXPECT_NE(flags[54][50] & TileVisible, 0) << "the wall is seen";
	EXPECT_EQ(flags[55][50], 0) << "nothing behind it is";
	EXPECT_EQ(flags[46][53], TileVisible | TileLit | TileExplored);
	EXPECT_TRUE(TransparencyList[3]);
	EXPECT_FALSE(TransparencyList[4]) << "a blocking tile does not let its region turn transparent";
	EXPECT_FALSE(TransparencyList[5]);
	SetLightingHooks(previous);
}

} // namespace
} // namespace morvellian
