#pragma once
// Integer geometry of movement on tile points: the facing that a movement vector shows without flickering
// between neighbouring directions, and the sub-tile walk offsets of one step along a smooth track.
// Vectors and offsets are in 1/256 tile; divisions that give a coordinate round half away from zero.
#include <cstdint>

#include "engine/rectangle.hpp"

namespace morvellian {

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

} // namespace morvellian
