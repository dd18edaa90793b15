#pragma once
// Tile searches: walking paths on the tile grid and the tiles around a point in rings of growing distance.
//
// `FindPath` is an A* search with the octile estimate (a straight step costs 100, a diagonal one 101) that
// writes a path as step codes; with a `reached` output it also finds the closest tile it can get to.
// `FindReachableTileNear` picks a tile to walk to when the wanted one cannot be reached. `CrawlRings`
// visits displacements ring by ring and `FindTileByCrawl` finds the nearest tile that passes a test.
// Whether a tile can be entered is always the caller's callback: the searches know no map.
//
// A search allocates nothing: its node table (64 buckets of 48 nodes, by (x mod 8, y mod 8)) and its open
// set (a heap of 1024 entries) live in the call's frame. A neighbour that finds its bucket or the heap full
// is not explored; the search may then find a longer path or none.
#include <cstdint>
#include <optional>

#include "utils/function_ref.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// canStep (from, to): the step between two neighbouring tiles is allowed.
using PathStepTest = FunctionRef<bool(Point from, Point to)>;
/// A test of one tile.
using TileTest = FunctionRef<bool(Point tile)>;

inline constexpr int PathNodeBuckets = 64;
inline constexpr int PathNodesPerBucket = 48;
inline constexpr int PathHeapSize = 1024;
inline constexpr int PathStraightCost = 100;
inline constexpr int PathDiagonalCost = 101;

/// Step codes by displacement (x, y): (0, -1) 1, (-1, 0) 2, (1, 0) 3, (0, 1) 4, (-1, -1) 5, (1, -1) 6,
/// (1, 1) 7, (-1, 1) 8; 0 for no step. Entries after a path's last step hold -1.
[[nodiscard]] int8_t GetPathStepCode(Point from, Point to);

/// 100 x |ax - ay| + 101 x min(ax, ay) for the coordinate distances ax and ay.
[[nodiscard]] uint16_t PathDistanceEstimate(Point a, Point b);

/// Writes the steps from `start` to `destination` into `path` (maxLength entries; the rest become -1) and
/// returns their number, 0 for no path or one longer than maxLength. A destination that is not passable
/// may still end the path when `reached` is not given. With `reached`, an unreachable destination gives
/// the path to the closest tile found, and `reached` names the tile the path ends on (`start` for none).
/// Tiles are kept as bytes: a start or destination outside 0..255 has no path.
int FindPath(PathStepTest canStep, TileTest isPassable, Point start, Point destination, int8_t *path, int maxLength,
    Point *reached = nullptr);

/// The tile to walk to for a request to reach `target`: the target itself when a path reaches it, else a
/// reachable neighbour or a tile on the line towards `start` (at most 8 further searches), else the closest
/// tile of the first search; `start` when nothing was worth a search.
[[nodiscard]] Point FindReachableTileNear(PathStepTest canStep, TileTest isPassable, Point start, Point target, int8_t *path,
    int maxLength);

/// Calls visit (displacement) for rings minRadius ... maxRadius in turn; false as soon as visit returns
/// false, else true. Ring r holds the displacements whose larger coordinate magnitude is r except its
/// four corners, which are replaced by the corners (+-(r - 1), +-(r - 1)) of the square inside it.
bool CrawlRings(int minRadius, int maxRadius, FunctionRef<bool(Point displacement)> visit);
inline bool CrawlRing(int radius, FunctionRef<bool(Point displacement)> visit)
{
	return CrawlRings(radius, radius, visit);
}

/// The first tile center + displacement in ring order that passes the test; the test rejects tiles off
/// the map.
[[nodiscard]] std::optional<Point> FindTileByCrawl(TileTest test, Point center, int minRadius, int maxRadius);

} // namespace morvellian
