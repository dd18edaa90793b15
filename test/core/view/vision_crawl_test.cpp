// The vision rays on small fixtures: an open room, walls ending rays, diagonal corners, the map's edge,
// and the lighting's vision pass marking tiles and transparency regions through the crawl.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>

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

TEST(VisionCrawlTest, RadiusZeroAndOneInAnOpenRoom)
{
	Crawl none;
	none.Run({ 50, 50 }, 0);
	EXPECT_EQ(none.visits, (std::map<Tile, int> { { { 0, 0 }, 1 } }));

	Crawl one;
	one.Run({ 50, 50 }, 1);
	// Rays 0..3 and 19..22 take one step each, from two quadrants for every neighbour.
	EXPECT_EQ(one.visits, (std::map<Tile, int> { { { 0, 0 }, 1 }, { { 1, 0 }, 8 }, { { -1, 0 }, 8 }, { { 0, 1 }, 8 }, { { 0, -1 }, 8 } }));
	EXPECT_EQ(one.passed, (std::set<Tile> { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } }));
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

TEST(VisionCrawlTest, WallsEndRaysAndAreSeenButNotPassed)
{
	Crawl room;
	room.walls = { { 1, 0 } };
	room.Run({ 50, 50 }, 6);
	EXPECT_TRUE(room.Seen(1, 0));
	EXPECT_FALSE(room.passed.contains({ 1, 0 }));
	EXPECT_FALSE(room.Seen(2, 0)) << "nothing behind the wall along x";
	EXPECT_TRUE(room.Seen(-2, 0));
}

TEST(VisionCrawlTest, DiagonalStepsNeedLightBesideThem)
{
	Crawl closed;
	closed.walls = { { 1, 0 }, { 0, 1 } };
	closed.Run({ 50, 50 }, 5);
	EXPECT_FALSE(closed.Seen(1, 1)) << "both tiles beside the corner block light";
	EXPECT_TRUE(closed.Seen(-1, -1));

	Crawl half;
	half.walls = { { 1, 0 } };
	half.Run({ 50, 50 }, 5);
	EXPECT_TRUE(half.Seen(1, 1)) << "light passes beside the corner along y";
}

TEST(VisionCrawlTest, TilesOffTheMapEndRaysUnvisited)
{
	Crawl edge;
	edge.minCoordinate = 0;
	edge.Run({ 0, 0 }, 8);
	for (const auto &[tile, count] : edge.visits)
		EXPECT_TRUE(tile.first >= 0 && tile.second >= 0) << tile.first << "," << tile.second;
	EXPECT_TRUE(edge.Seen(8, 0));
	EXPECT_TRUE(edge.Seen(0, 8));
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
