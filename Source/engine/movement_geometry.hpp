#pragma once
// Integer geometry of movement on tile points: the direction from one tile to another, the facing that a
// movement vector shows without flickering between neighbouring directions, and the sub-tile walk offsets
// of one step along a smooth track.
// Vectors and offsets are in 1/256 tile; divisions that give a coordinate round half away from zero.
#include <cstddef>
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The direction (0 to 7) from one tile to another, the octants split at a slope of 2:5; south-west for a
/// tile's direction to itself.
[[nodiscard]] int GetDirection(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);

/// The direction vector of 0..7 in 1/256 tile (South (256, 256) ... SouthEast (256, 0)); (0, 0) otherwise.
[[nodiscard]] Point DirectionVector256(int direction);

struct DirectionScore {
	int direction = -1; ///< -1 for the zero vector
	int64_t score = 0;
	int64_t neighbourScore = 0; ///< the larger score of its two neighbours
};
/// The direction whose vector best matches `vector` (the first of equal scores).
[[nodiscard]] DirectionScore BestDirectionForVector(Point vector);

/// The facing for a movement vector: the best direction, except that a neighbour of the best one that is
/// the current facing stays while it scores at least 9/10 of the best. The zero vector keeps `current`.
[[nodiscard]] int ChooseStableWalkDirection(Point vector, int current);

/// The last index of the path that the walk reaches from its first point by one straight line: each
/// point i lies i Chebyshev steps from the first, and every point between lies within half a tile of the
/// line to it. 0 for fewer than two points, else at least 1.
[[nodiscard]] size_t CountStraightPathSteps(const Point *points, size_t count);
/// The point `n` Chebyshev steps along the line from a to b (n kept to 0 ... the line's length); a for a
/// line of no length.
[[nodiscard]] Point PointAlongLine(Point a, Point b, int n);

/// Each axis a + (b - a) / n, n below 1 counting as 1.
[[nodiscard]] Point StepTowardByDivisor(Point a, Point b, int n);

struct WalkOffsetPlan {
	Point start;
	Point next;
	bool valid = false;
};
/// One step from `current` toward `target` in `steps` steps, kept within half a tile of the direction's
/// vector; the start is kept within half a tile of the tile.
[[nodiscard]] WalkOffsetPlan PlanWalkOffset(Point current, int direction, Point target, int steps);

/// Each axis / 32.
[[nodiscard]] Point DividePointBy32Rounded(Point point);
/// A sub-tile offset in 1/256 tile as screen pixels (a tile is 64 x 32 pixels).
[[nodiscard]] Point TileOffsetToScreen(Point offset);
/// From `from` toward `to` by fraction / 128, the fraction kept to at most 128.
[[nodiscard]] Point LerpPoint128(Point from, Point to, int fraction);

} // namespace morvellian
