// Time per path search on a 112 x 112 map: short searches among scattered walls (the walks of players and
// monsters), a long search across open ground, and a search for an unreachable tile that ends with the
// closest tile (the search gives up only when the open set is exhausted).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/path_finding.hpp"

namespace {

using morvellian::FindPath;
using morvellian::Point;

constexpr int MapSize = 112;

struct Map {
	std::vector<uint8_t> wall = std::vector<uint8_t>(MapSize * MapSize, 0);
	[[nodiscard]] bool Open(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < MapSize && p.y < MapSize && wall[p.x * MapSize + p.y] == 0; }
	[[nodiscard]] bool CanStep(Point a, Point b) const { return a.x == b.x || a.y == b.y || (Open({ a.x, b.y }) && Open({ b.x, a.y })); }
};

Map ScatteredWalls(double density)
{
	Map map;
	std::mt19937 rng(7);
	std::bernoulli_distribution wall(density);
	for (uint8_t &w : map.wall)
		w = wall(rng) ? 1 : 0;
	return map;
}

int Search(const Map &map, Point from, Point to, int8_t *path, int maxLength, Point *reached = nullptr)
{
	return FindPath([&](Point a, Point b) { return map.CanStep(a, b); }, [&](Point p) { return map.Open(p); }, from, to, path, maxLength,
	    reached);
}

void ShortSearches(benchmark::State &state)
{
	Map map = ScatteredWalls(0.22);
	std::mt19937 rng(11);
	std::uniform_int_distribution<int> coordinate(20, MapSize - 21);
	std::uniform_int_distribution<int> offset(-15, 15);
	std::vector<std::pair<Point, Point>> pairs;
	for (int i = 0; i < 256; ++i) {
		const Point from { coordinate(rng), coordinate(rng) };
		const Point to { from.x + offset(rng), from.y + offset(rng) };
		map.wall[from.x * MapSize + from.y] = 0;
		map.wall[to.x * MapSize + to.y] = 0;
		pairs.emplace_back(from, to);
	}
	std::array<int8_t, 100> path {};
	size_t i = 0;
	for (auto _ : state) {
		const auto &[from, to] = pairs[i++ % pairs.size()];
		benchmark::DoNotOptimize(Search(map, from, to, path.data(), 100));
	}
}
BENCHMARK(ShortSearches);

void LongOpenSearch(benchmark::State &state)
{
	const Map map;
	std::array<int8_t, 100> path {};
	for (auto _ : state)
		benchmark::DoNotOptimize(Search(map, { 5, 10 }, { 100, 60 }, path.data(), 100));
}
BENCHMARK(LongOpenSearch);

void UnreachableWithClosestTile(benchmark::State &state)
{
	Map map = ScatteredWalls(0.15);
	// A walled-in destination.
	for (int x = 59; x <= 61; ++x)
		for (int y = 59; y <= 61; ++y)
			map.wall[x * MapSize + y] = (x == 60 && y == 60) ? 0 : 1;
	map.wall[40 * MapSize + 40] = 0;
	std::array<int8_t, 100> path {};
	for (auto _ : state) {
		Point reached;
		benchmark::DoNotOptimize(Search(map, { 40, 40 }, { 60, 60 }, path.data(), 100, &reached));
	}
}
BENCHMARK(UnreachableWithClosestTile);

} // namespace

BENCHMARK_MAIN();
