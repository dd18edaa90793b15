// Path finding against a textbook A*, the node table's full buckets, the step codes and buffer rules, the
// choice of a reachable tile, and the ring crawl's order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "engine/path_finding.hpp"

namespace morvellian {
namespace {

constexpr int MapSize = 112;

/// A 112 x 112 map of walls.
struct Grid {
	std::vector<uint8_t> wall = std::vector<uint8_t>(MapSize * MapSize, 0);

	[[nodiscard]] bool Inside(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < MapSize && p.y < MapSize; }
	[[nodiscard]] bool Open(Point p) const { return Inside(p) && wall[p.x * MapSize + p.y] == 0; }
	void SetWall(Point p, bool on) { wall[p.x * MapSize + p.y] = on ? 1 : 0; }
	/// A diagonal step may not cut a wall's corner.
	[[nodiscard]] bool CanStep(Point from, Point to) const
	{
		if (from.x != to.x && from.y != to.y)
			return Open({ from.x, to.y }) && Open({ to.x, from.y });
		return true;
	}
};

constexpr std::array<Point, 8> Steps { { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 }, { -1, 0 }, { 0, -1 }, { 1, 0 }, { 0, 1 } } };

/// The cheapest cost from start to goal with a binary-heap A* over the octile cost; -1 when unreachable.
int TextbookAStarCost(const Grid &grid, Point start, Point goal)
{
	const auto index = [](Point p) { return p.x * MapSize + p.y; };
	const auto h = [&](Point p) {
		const int ax = std::abs(p.x - goal.x);
		const int ay = std::abs(p.y - goal.y);
		return 100 * std::abs(ax - ay) + 101 * std::min(ax, ay);
	};
	std::vector<int> best(MapSize * MapSize, INT32_MAX);
	using Entry = std::pair<int, int>; // f, tile index
	std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
	best[index(start)] = 0;
	open.push({ h(start), index(start) });
	while (!open.empty()) {
		const auto [f, at] = open.top();
		open.pop();
		const Point p { at / MapSize, at % MapSize };
		const int g = best[at];
		if (f > g + h(p))
			continue;
		if (p == goal)
			return g;
		for (const Point &s : Steps) {
			const Point n { p.x + s.x, p.y + s.y };
			if (!grid.Open(n) || !grid.CanStep(p, n))
				continue;
			const int cost = g + (s.x != 0 && s.y != 0 ? 101 : 100);
			if (cost < best[index(n)]) {
				best[index(n)] = cost;
				open.push({ cost + h(n), index(n) });
			}
		}
	}
	return -1;
}

Point StepOf(int8_t code)
{
	switch (code) {
	case 1: return { 0, -1 };
	case 2: return { -1, 0 };
	case 3: return { 1, 0 };
	case 4: return { 0, 1 };
	case 5: return { -1, -1 };
	case 6: return { 1, -1 };
	case 7: return { 1, 1 };
	case 8: return { -1, 1 };
	default: return { 0, 0 };
	}
}

struct Walk {
	Point end;
	int cost = 0;
	bool legal = true;
};

/// Follows the step codes over the grid, checking every step.
Walk FollowPath(const Grid &grid, Point start, const int8_t *path, int steps)
{
	Walk walk { start };
	for (int i = 0; i < steps; ++i) {
		const Point s = StepOf(path[i]);
		const Point next { walk.end.x + s.x, walk.end.y + s.y };
		if ((s.x == 0 && s.y == 0) || !grid.Open(next) || !grid.CanStep(walk.end, next))
			walk.legal = false;
		walk.cost += s.x != 0 && s.y != 0 ? 101 : 100;
		walk.end = next;
	}
	return walk;
}

int Find(const Grid &grid, Point start, Point goal, int8_t *path, int maxLength, Point *reached = nullptr)
{
	return FindPath([&](Point a, Point b) { return grid.CanStep(a, b); }, [&](Point p) { return grid.Open(p); }, start, goal, path,
	    maxLength, reached);
}

TEST(FindPath, AgreesWithTextbookAStarOnRandomMaps)
{
	int withPath = 0;
	for (int map = 0; map < 200; ++map) {
		std::mt19937 rng(static_cast<uint32_t>(1000 + map));
		Grid grid;
		std::bernoulli_distribution wall(0.22);
		for (int x = 0; x < MapSize; ++x)
			for (int y = 0; y < MapSize; ++y)
				grid.SetWall({ x, y }, wall(rng));
		std::uniform_int_distribution<int> coordinate(10, MapSize - 11);
		std::uniform_int_distribution<int> offset(-18, 18);
		const Point start { coordinate(rng), coordinate(rng) };
		const Point goal { std::clamp(start.x + offset(rng), 0, MapSize - 1), std::clamp(start.y + offset(rng), 0, MapSize - 1) };
		grid.SetWall(start, false);
		grid.SetWall(goal, false);

		const int expected = TextbookAStarCost(grid, start, goal);
		std::array<int8_t, 100> path {};
		const int steps = Find(grid, start, goal, path.data(), static_cast<int>(path.size()));
		SCOPED_TRACE("map " + std::to_string(map));
		if (expected < 0 || start == goal) {
			EXPECT_EQ(steps, 0);
			continue;
		}
		ASSERT_GT(steps, 0);
		const Walk walk = FollowPath(grid, start, path.data(), steps);
		EXPECT_TRUE(walk.legal);
		EXPECT_EQ(walk.end, goal);
		EXPECT_EQ(walk.cost, expected);
		EXPECT_TRUE(std::all_of(path.begin() + steps, path.end(), [](int8_t c) { return c == -1; }));
		++withPath;
	}
	EXPECT_GT(withPath, 150);
}

/// A one-tile-wide serpentine over rows 0, 8, 16, ... (all of one y mod 8): walking it records 13 tiles of
/// each of eight buckets per row, so those buckets fill up on the fourth row.
struct Serpentine {
	Grid grid;
	std::vector<Point> corridor;

	Serpentine()
	{
		std::fill(grid.wall.begin(), grid.wall.end(), uint8_t { 1 });
		for (int row = 0; row < 6; ++row) {
			const int y = row * 8;
			for (int i = 0; i < 104; ++i)
				corridor.push_back({ row % 2 == 0 ? i : 103 - i, y });
			const int x = row % 2 == 0 ? 103 : 0;
			for (int dy = 1; dy < 8 && row < 5; ++dy)
				corridor.push_back({ x, y + dy });
		}
		for (const Point &p : corridor)
			grid.SetWall(p, false);
	}

	/// The index along the corridor of the first tile that finds its bucket full.
	[[nodiscard]] size_t FirstUnrecorded() const
	{
		std::array<int, 64> counts {};
		for (size_t i = 0; i < corridor.size(); ++i) {
			int &count = counts[((corridor[i].x & 7) << 3) | (corridor[i].y & 7)];
			if (count == PathNodesPerBucket)
				return i;
			++count;
		}
		return corridor.size();
	}
};

TEST(FindPath, NeighbourWithFullBucketIsNeverPushed)
{
	const Serpentine maze;
	const size_t blocked = maze.FirstUnrecorded();
	ASSERT_LT(blocked, maze.corridor.size());
	const Point start = maze.corridor.front();
	const Point goal = maze.corridor[blocked];
	std::vector<int8_t> path(600, 0);

	// The goal is found only as a neighbour whose bucket is full: it can be neither recorded nor traced back.
	int steps = -1;
	EXPECT_EQ(test::FatalMessageOf([&] { steps = Find(maze.grid, start, goal, path.data(), static_cast<int>(path.size())); }),
	    "<no fatal error>");
	EXPECT_EQ(steps, 0);

	// With a reached output the path ends on the last tile the table could hold.
	Point reached;
	steps = Find(maze.grid, start, goal, path.data(), static_cast<int>(path.size()), &reached);
	EXPECT_EQ(reached, maze.corridor[blocked - 1]);
	EXPECT_EQ(steps, static_cast<int>(blocked - 1));
	const Walk walk = FollowPath(maze.grid, start, path.data(), steps);
	EXPECT_TRUE(walk.legal);
	EXPECT_EQ(walk.end, reached);

	// A goal before the full bucket is reached along the whole corridor.
	const Point earlier = maze.corridor[blocked - 1];
	steps = Find(maze.grid, start, earlier, path.data(), static_cast<int>(path.size()));
	EXPECT_EQ(steps, static_cast<int>(blocked - 1));
}

TEST(FindPath, StepCodesAndBufferRules)
{
	Grid open;
	std::array<int8_t, 8> path {};
	const auto all = [&](int8_t code, int from, int to) { return std::all_of(path.begin() + from, path.begin() + to, [&](int8_t c) { return c == code; }); };

	struct Case {
		const char *name;
		Point start;
		Point goal;
		int steps;
		int8_t code;
		/// Refused before the search: the buffer keeps what it held.
		bool untouched = false;
	};
	const Case cases[] = {
		{ "same tile", { 5, 5 }, { 5, 5 }, 0, 0 },
		{ "3 along +x", { 5, 5 }, { 8, 5 }, 3, 3 },
		{ "3 along -y", { 5, 5 }, { 5, 2 }, 3, 1 },
		{ "3 diagonally +x +y", { 5, 5 }, { 8, 8 }, 3, 7 },
		{ "3 diagonally -x +y", { 5, 5 }, { 2, 8 }, 3, 8 },
		{ "exactly maxLength", { 5, 5 }, { 13, 5 }, 8, 3 },
		{ "one past maxLength", { 5, 5 }, { 14, 5 }, 0, 0, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		path.fill(42);
		EXPECT_EQ(Find(open, c.start, c.goal, path.data(), static_cast<int>(path.size())), c.steps);
		EXPECT_TRUE(all(c.code, 0, c.steps));
		EXPECT_TRUE(all(c.untouched ? 42 : -1, c.steps, static_cast<int>(path.size())));
	}

	Point reached { -1, -1 };
	EXPECT_EQ(Find(open, { 5, 5 }, { 5, 5 }, path.data(), 8, &reached), 0);
	EXPECT_EQ(reached, (Point { 5, 5 }));

	for (int dx = -1; dx <= 1; ++dx)
		for (int dy = -1; dy <= 1; ++dy)
			EXPECT_EQ(StepOf(GetPathStepCode({ 3, 3 }, { 3 + dx, 3 + dy })), (Point { dx, dy }));
}

TEST(FindPath, OccupiedDestination)
{
	Grid grid;
	const Point start { 10, 10 };
	const Point actor { 14, 10 };
	const auto passable = [&](Point p) { return grid.Open(p) && p != actor; };
	const auto canStep = [&](Point a, Point b) { return grid.CanStep(a, b); };
	std::array<int8_t, 25> path {};

	// Without a reached output the path ends on the occupied tile.
	EXPECT_EQ(FindPath(canStep, passable, start, actor, path.data(), 25), 4);
	EXPECT_EQ(FollowPath(grid, start, path.data(), 4).end, actor);

	// With one, it ends next to it, and reached says where.
	Point reached;
	const int steps = FindPath(canStep, passable, start, actor, path.data(), 25, &reached);
	EXPECT_EQ(steps, 3);
	EXPECT_EQ(reached, (Point { 13, 10 }));
	EXPECT_EQ(FollowPath(grid, start, path.data(), steps).end, reached);
}

TEST(FindPath, FarDestinationIsRefusedWithoutSearching)
{
	int calls = 0;
	std::array<int8_t, 25> path {};
	const int steps = FindPath([&](Point, Point) { ++calls; return true; }, [&](Point) { ++calls; return true; }, { 10, 10 }, { 40, 10 },
	    path.data(), 25);
	EXPECT_EQ(steps, 0);
	EXPECT_EQ(calls, 0);
}

TEST(FindReachableTileNear, ChoosesTheTargetANeighbourOrTheStart)
{
	Grid grid;
	// A solid 3 x 3 block centred on (30, 30).
	for (int x = 29; x <= 31; ++x)
		for (int y = 29; y <= 31; ++y)
			grid.SetWall({ x, y }, true);
	const auto canStep = [&](Point a, Point b) { return grid.CanStep(a, b); };
	const auto open = [&](Point p) { return grid.Open(p); };
	std::array<int8_t, 25> path {};

	EXPECT_EQ(FindReachableTileNear(canStep, open, { 20, 20 }, { 24, 20 }, path.data(), 25), (Point { 24, 20 }));
	// The block's edge tile towards the start is solid; the open tile beside it that is nearest comes next.
	const Point near = FindReachableTileNear(canStep, open, { 30, 20 }, { 30, 29 }, path.data(), 25);
	EXPECT_EQ(near, (Point { 30, 28 }));
	// Inside the block: the line towards the start leads out of it.
	EXPECT_EQ(FindReachableTileNear(canStep, open, { 30, 20 }, { 30, 30 }, path.data(), 25), (Point { 30, 28 }));
	// Next to the start with nothing open around the target: stay.
	EXPECT_EQ(FindReachableTileNear(canStep, open, { 30, 28 }, { 30, 30 }, path.data(), 25), (Point { 30, 28 }));
}

TEST(CrawlRings, VisitsRingsInOrder)
{
	std::vector<Point> visited;
	const auto record = [&](Point d) {
		visited.push_back(d);
		return true;
	};
	EXPECT_TRUE(CrawlRings(0, 1, record));
	EXPECT_EQ(visited, (std::vector<Point> { { 0, 0 }, { 0, 1 }, { 0, -1 }, { -1, 0 }, { 1, 0 } }));

	visited.clear();
	EXPECT_TRUE(CrawlRing(2, record));
	const std::vector<Point> ringTwo { { 0, 2 }, { 0, -2 }, { -1, 2 }, { 1, 2 }, { -1, -2 }, { 1, -2 }, { -1, 1 }, { 1, 1 }, { -1, -1 },
		{ 1, -1 }, { -2, 0 }, { 2, 0 }, { -2, 1 }, { 2, 1 }, { -2, -1 }, { 2, -1 } };
	EXPECT_EQ(visited, ringTwo);

	// Ring 0 has one displacement, ring 1 four, ring r > 1 8 r; none comes twice across rings 0 ... 6.
	visited.clear();
	EXPECT_TRUE(CrawlRings(0, 6, record));
	std::vector<Point> sorted = visited;
	std::sort(sorted.begin(), sorted.end(), [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
	EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
	EXPECT_EQ(visited.size(), 1U + 4 + 16 + 24 + 32 + 40 + 48);

	visited.clear();
	EXPECT_FALSE(CrawlRings(0, 3, [&](Point d) {
		visited.push_back(d);
		return visited.size() < 3;
	}));
	EXPECT_EQ(visited.size(), 3U);
	EXPECT_TRUE(CrawlRings(3, 2, [](Point) { return false; }));
}

TEST(FindTileByCrawl, FindsTheDiagonalOnlyFromRingTwo)
{
	const Point center { 50, 50 };
	const auto test = [&](Point p) { return p == Point { 51, 51 }; };
	EXPECT_EQ(FindTileByCrawl(test, center, 0, 1), std::nullopt);
	EXPECT_EQ(FindTileByCrawl(test, center, 0, 2), (Point { 51, 51 }));
}

} // namespace
} // namespace morvellian
