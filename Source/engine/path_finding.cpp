/*
 * Finds tile paths with an A* search over coordinates 0 to 255, and searches for tiles near a
 * point. FindPath keeps the best known cost and parent of each tile in a NodeTable, takes tiles
 * from an OpenSet in priority order, and lets ReconstructPath turn the parents into step codes.
 * FindReachableTileNear repeats that search for substitute tiles when the target cannot be
 * reached. Both containers have fixed capacity and live on the stack of one search, so a full one
 * drops work instead of growing.
 */
#include "engine/path_finding.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/fatal_error.hpp"

namespace morvellian {

namespace {

struct Tile {
	uint8_t x;
	uint8_t y;
	bool operator==(const Tile &) const = default;
};

Point PointOfTile(Tile tile)
{
	return { tile.x, tile.y };
}

uint16_t Estimate(Tile a, Tile b)
{
	return PathDistanceEstimate(PointOfTile(a), PointOfTile(b));
}

/// Diagonals first.
constexpr std::array<Point, 8> NeighbourOffsets { { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 }, { -1, 0 }, { 0, -1 }, { 1, 0 }, { 0, 1 } } };

// A cost of 0 marks the start and ends the trace back, so the start's parent is never read.
struct PathNode {
	Tile tile;
	Tile parent;
	uint16_t cost;
};

// A fixed hash table of visited tiles. Nodes are never removed or moved, so pointers from Find and
// Add stay valid as long as the table. Only the first counts_ entries of a bucket are initialised.
class NodeTable {
public:
	NodeTable() { counts_.fill(0); }

	PathNode *Find(Tile tile)
	{
		const int bucket = Bucket(tile);
		PathNode *nodes = nodes_[bucket].data();
		for (int i = 0; i < counts_[bucket]; ++i) {
			if (nodes[i].tile == tile)
				return &nodes[i];
		}
		return nullptr;
	}

	/// The new node, or null when the tile's bucket is full.
	PathNode *Add(Tile tile, Tile parent, uint16_t cost)
	{
		const int bucket = Bucket(tile);
		if (counts_[bucket] >= PathNodesPerBucket)
			return nullptr;
		PathNode &node = nodes_[bucket][counts_[bucket]++];
		node = { tile, parent, cost };
		return &node;
	}

private:
	// Uses the low three bits of each coordinate: (10, 3) gives 2 * 8 + 3 = 19. Adjacent tiles
	// therefore fall into different buckets.
	static int Bucket(Tile tile) { return ((tile.x & 7) << 3) | (tile.y & 7); }

	std::array<std::array<PathNode, PathNodesPerBucket>, PathNodeBuckets> nodes_;
	std::array<uint8_t, PathNodeBuckets> counts_;
};

struct HeapEntry {
	Tile tile;
	uint16_t priority;
	/// Estimate to the destination, and whether the node was reached by a diagonal step when it was pushed.
	uint16_t estimate;
	bool diagonal;
};

/// True when a comes out of the open set before b.
bool Before(const HeapEntry &a, const HeapEntry &b)
{
	// Ties go to the tile nearer the destination, then to a diagonal arrival, then to the lower x
	// and y. Breaking every tie makes the chosen path independent of how the heap happens to be
	// arranged.
	if (a.priority != b.priority)
		return a.priority < b.priority;
	if (a.estimate != b.estimate)
		return a.estimate < b.estimate;
	if (a.diagonal != b.diagonal)
		return a.diagonal;
	if (a.tile.x != b.tile.x)
		return a.tile.x < b.tile.x;
	return a.tile.y < b.tile.y;
}

// A binary heap with the entry that sorts first at index 0. Nothing is checked inside: the caller
// must test Full before Push and Empty before Top or Pop. One tile may have several entries.
class OpenSet {
public:
	[[nodiscard]] bool Empty() const { return size_ == 0; }
	[[nodiscard]] bool Full() const { return size_ == PathHeapSize; }
	[[nodiscard]] const HeapEntry &Top() const { return entries_[0]; }

	void Push(const HeapEntry &entry)
	{
		int i = size_++;
		// Moves later-sorting parents down into the gap and writes the entry once, where the gap
		// ends up.
		while (i > 0) {
			const int parent = (i - 1) / 2;
			if (!Before(entry, entries_[parent]))
				break;
			entries_[i] = entries_[parent];
			i = parent;
		}
		entries_[i] = entry;
	}

	HeapEntry Pop()
	{
		const HeapEntry top = entries_[0];
		const HeapEntry last = entries_[--size_];
		int i = 0;
		while (true) {
			int child = 2 * i + 1;
			if (child >= size_)
				break;
			// The child that sorts first must move up, or it would end up below its sibling.
			if (child + 1 < size_ && Before(entries_[child + 1], entries_[child]))
				++child;
			if (!Before(entries_[child], last))
				break;
			entries_[i] = entries_[child];
			i = child;
		}
		if (size_ > 0)
			entries_[i] = last;
		return top;
	}

private:
	std::array<HeapEntry, PathHeapSize> entries_;
	int size_ = 0;
};

// Follows the parents from the tile to the start, writing codes backwards, then reverses them and
// pads the rest with -1. Returns the number of steps; 0 means the tile is the start or the path is
// too long.
int ReconstructPath(NodeTable &nodes, Tile tile, int8_t *path, int maxLength)
{
	int count = 0;
	Tile at = tile;
	while (true) {
		const PathNode *node = nodes.Find(at);
		if (node == nullptr)
			FatalError("Failed to reconstruct path");
		if (node->cost == 0)
			break;
		// Tested only once another step is known to be needed, so a path of exactly maxLength
		// steps is accepted.
		if (count == maxLength) {
			std::fill_n(path, maxLength, int8_t { -1 });
			return 0;
		}
		path[count++] = GetPathStepCode(PointOfTile(node->parent), PointOfTile(node->tile));
		at = node->parent;
	}
	std::reverse(path, path + count);
	std::fill(path + count, path + std::max(count, maxLength), int8_t { -1 });
	return count;
}

bool InByteRange(Point point)
{
	return point.x >= 0 && point.x <= 255 && point.y >= 0 && point.y <= 255;
}

} // namespace

int8_t GetPathStepCode(Point from, Point to)
{
	// Indexed by the sign of each axis difference plus 1: a step from (5, 5) to (6, 5) reads
	// Codes[2][1], which is 3. Equal points give 0.
	static constexpr int8_t Codes[3][3] = { { 5, 2, 8 }, { 1, 0, 4 }, { 6, 3, 7 } };
	const int ox = std::clamp(to.x - from.x, -1, 1);
	const int oy = std::clamp(to.y - from.y, -1, 1);
	return Codes[ox + 1][oy + 1];
}

uint16_t PathDistanceEstimate(Point a, Point b)
{
	const int ax = std::abs(a.x - b.x);
	const int ay = std::abs(a.y - b.y);
	// Takes as many diagonals as the shorter axis allows and goes straight for the rest: a
	// difference of (5, 2) costs 2 diagonal and 3 straight steps.
	return static_cast<uint16_t>(PathStraightCost * std::abs(ax - ay) + PathDiagonalCost * std::min(ax, ay));
}

int FindPath(PathStepTest canStep, TileTest isPassable, Point startPoint, Point destinationPoint, int8_t *path, int maxLength,
    Point *reached)
{
	if (reached != nullptr)
		*reached = startPoint;
	if (!InByteRange(startPoint) || !InByteRange(destinationPoint))
		return 0;
	const Tile start { static_cast<uint8_t>(startPoint.x), static_cast<uint8_t>(startPoint.y) };
	const Tile destination { static_cast<uint8_t>(destinationPoint.x), static_cast<uint8_t>(destinationPoint.y) };
	const int64_t longest = int64_t { maxLength } * PathDiagonalCost;

	const uint16_t h0 = Estimate(start, destination);
	// With `reached` the search must run even for a far destination, since it also looks for the
	// closest tile.
	if (reached == nullptr && h0 > longest)
		return 0;

	NodeTable nodes;
	OpenSet open;
	nodes.Add(start, { 0, 0 }, 0);
	open.Push({ start, h0, h0, false });
	Tile closest = start;
	uint16_t closestCost = 0;
	uint16_t closestEstimate = h0;

	while (!open.Empty()) {
		if (open.Top().tile == destination) {
			const int steps = ReconstructPath(nodes, destination, path, maxLength);
			if (reached == nullptr)
				return steps;
			if (steps > 0) {
				*reached = destinationPoint;
				return steps;
			}
			// Zero steps mean that the start is the destination or that the path is longer than
			// maxLength. In the second case the search goes on, so that a closer tile can still be
			// reported.
			if (start == destination) {
				*reached = destinationPoint;
				return 0;
			}
		}

		const HeapEntry entry = open.Pop();
		const PathNode *current = nodes.Find(entry.tile);
		if (current == nullptr)
			continue;
		// The cost comes from the node, not the entry, so an older entry of a tile that has since
		// become cheaper expands at the lower cost.
		const uint16_t g = current->cost;
		const uint16_t h = Estimate(entry.tile, destination);
		// Only tiles within the cost of maxLength straight steps qualify; at equal estimates the
		// cheaper one wins.
		if (reached != nullptr && g <= int64_t { maxLength } * PathStraightCost
		    && (h < closestEstimate || (h == closestEstimate && g < closestCost))) {
			closest = entry.tile;
			closestCost = g;
			closestEstimate = h;
		}
		// g + h exceeds the stored priority only where the sum was capped at 65535 on pushing.
		if (g >= longest || g + h > entry.priority)
			continue;

		const Tile from = entry.tile;
		for (const Point &offset : NeighbourOffsets) {
			const int nx = from.x + offset.x;
			const int ny = from.y + offset.y;
			if (nx < 0 || ny < 0 || nx > 255 || ny > 255)
				continue;
			const Tile next { static_cast<uint8_t>(nx), static_cast<uint8_t>(ny) };
			const Point nextPoint = PointOfTile(next);
			// Without `reached`, an impassable destination is still accepted, so a path may end on
			// a blocked tile; canStep is not asked about that last step.
			if (isPassable(nextPoint)) {
				if (!canStep(PointOfTile(from), nextPoint))
					continue;
			} else if (reached != nullptr || next != destination) {
				continue;
			}
			const bool diagonal = offset.x != 0 && offset.y != 0;
			const uint32_t cost = uint32_t { g } + (diagonal ? PathDiagonalCost : PathStraightCost);
			if (cost > UINT16_MAX)
				continue;
			if (PathNode *known = nodes.Find(next); known != nullptr) {
				if (cost >= known->cost)
					continue;
				// Goes on to the push below, so a cheaper route queues the tile again even if it
				// was already expanded.
				known->parent = from;
				known->cost = static_cast<uint16_t>(cost);
			} else if (nodes.Add(next, from, static_cast<uint16_t>(cost)) == nullptr) {
				// Not recorded: an entry without a node could never be expanded or traced back.
				continue;
			}
			// The node keeps its new cost and parent but gets no entry for them.
			if (open.Full())
				continue;
			const uint16_t estimate = Estimate(next, destination);
			open.Push({ next, static_cast<uint16_t>(std::min<uint32_t>(cost + estimate, UINT16_MAX)), estimate, diagonal });
		}
	}

	if (reached == nullptr)
		return 0;
	// If nothing closer was found, this traces the start itself: the path is filled with -1, the
	// result is 0 and `reached` stays at the start.
	const int steps = ReconstructPath(nodes, closest, path, maxLength);
	if (steps > 0)
		*reached = PointOfTile(closest);
	return steps;
}

// Tries the target itself, then its passable neighbours, then tiles on the line from the target
// back to the start, with at most 8 further searches. Each search overwrites `path`.
Point FindReachableTileNear(PathStepTest canStep, TileTest isPassable, Point start, Point target, int8_t *path, int maxLength)
{
	Point reached = start;
	FindPath(canStep, isPassable, start, target, path, maxLength, &reached);
	if (reached == target)
		return target;

	const uint16_t targetToStart = PathDistanceEstimate(target, start);
	struct Candidate {
		Point tile;
		uint16_t toTarget;
		uint16_t toStart;
	};
	std::array<Candidate, 8> candidates;
	size_t count = 0;
	for (const Point &offset : NeighbourOffsets) {
		const Point tile { target.x + offset.x, target.y + offset.y };
		if (!isPassable(tile))
			continue;
		const uint16_t toStart = PathDistanceEstimate(tile, start);
		// Only neighbours on the start's side of the target are kept, which avoids choosing a tile
		// behind it.
		if (toStart < targetToStart)
			candidates[count++] = { tile, PathDistanceEstimate(tile, target), toStart };
	}
	// The stable sort leaves full ties in the order of NeighbourOffsets, so the choice is
	// repeatable.
	std::stable_sort(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(count), [](const Candidate &a, const Candidate &b) {
		if (a.toTarget != b.toTarget)
			return a.toTarget < b.toTarget;
		return a.toStart < b.toStart;
	});

	int attempts = 0;
	constexpr int MaxAttempts = 8;
	const auto attempt = [&](Point tile) {
		++attempts;
		// A separate result keeps the closest tile of the first search in `reached`, which later
		// steps compare against.
		Point own = start;
		FindPath(canStep, isPassable, start, tile, path, maxLength, &own);
		return own == tile;
	};

	for (size_t i = 0; i < count && attempts < MaxAttempts; ++i) {
		const Point tile = candidates[i].tile;
		// Neither tile needs a search: the first one already got to `reached`, and the walker
		// stands on `start`.
		if (tile == reached || tile == start)
			return tile;
		if (attempt(tile))
			return tile;
	}

	const int ox = start.x - target.x;
	const int oy = start.y - target.y;
	const int v = std::max(std::abs(ox), std::abs(oy));
	// Rounds n / (2 v) half away from zero by adding v with the sign of n before the truncating division.
	const auto along = [v](int n) { return (n + (n < 0 ? -v : v)) / (2 * v); };
	for (int l = 1; v > 1 && l < v && attempts < MaxAttempts; ++l) {
		// Tile l of the v steps toward the start. With start (0, 0), target (4, 2) and l = 1, v is
		// 4 and the offsets -1 and -0.5 round to -1 and -1, giving (3, 1). The loop leaves out
		// both ends.
		const Point tile { target.x + along(2 * l * ox), target.y + along(2 * l * oy) };
		if (!isPassable(tile))
			continue;
		if (tile == reached || tile == start)
			return tile;
		if (attempt(tile))
			return tile;
	}

	// If no substitute was worth a search and the target is not the start tile, the answer is to
	// stay put.
	if (attempts == 0 && v >= 1)
		return start;
	return reached;
}

// Calls visit in a fixed order, ring by ring outward, and stops with false as soon as visit
// returns false. The order decides which of several matching tiles FindTileByCrawl returns.
bool CrawlRings(int minRadius, int maxRadius, FunctionRef<bool(Point displacement)> visit)
{
	for (int r = minRadius; r <= maxRadius; ++r) {
		if (!visit({ 0, r }))
			return false;
		// Radius 0 is a single tile; going on would visit it again.
		if (r == 0)
			continue;
		if (!visit({ 0, -r }))
			return false;
		for (int i = 1; i < r; ++i) {
			if (!visit({ -i, r }) || !visit({ i, r }) || !visit({ -i, -r }) || !visit({ i, -r }))
				return false;
		}
		// The corners of a ring are visited with the next one: (1, 1) comes at radius 2, not 1. A
		// crawl therefore never reaches the corners of maxRadius itself.
		if (r > 1) {
			if (!visit({ 1 - r, r - 1 }) || !visit({ r - 1, r - 1 }) || !visit({ 1 - r, 1 - r }) || !visit({ r - 1, 1 - r }))
				return false;
		}
		if (!visit({ -r, 0 }) || !visit({ r, 0 }))
			return false;
		for (int i = 1; i < r; ++i) {
			if (!visit({ -r, i }) || !visit({ r, i }) || !visit({ -r, -i }) || !visit({ r, -i }))
				return false;
		}
	}
	return true;
}

std::optional<Point> FindTileByCrawl(TileTest test, Point center, int minRadius, int maxRadius)
{
	std::optional<Point> found;
	CrawlRings(minRadius, maxRadius, [&](Point displacement) {
		const Point tile { center.x + displacement.x, center.y + displacement.y };
		// Returning true keeps the crawl going; false ends it at the first match. If none matches,
		// the result stays empty.
		if (!test(tile))
			return true;
		found = tile;
		return false;
	});
	return found;
}

} // namespace morvellian
