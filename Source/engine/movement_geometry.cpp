/*
 * Computes directions, facings and sub-tile offsets in integers, widening to 64 bits before
 * products. Score rates a vector against one direction; BestDirectionForVector picks the highest
 * score, and ChooseStableWalkDirection adds hysteresis on top. The point functions share
 * DivideRounded, so they all round alike, and PlanWalkOffset builds on StepTowardByDivisor.
 * Nothing here keeps state.
 */
#include "engine/movement_geometry.hpp"

#include <algorithm>
#include <cstdlib>

namespace morvellian {

namespace {

constexpr Point Vectors[8] { { 256, 256 }, { 0, 256 }, { -256, 256 }, { -256, 0 }, { -256, -256 }, { 0, -256 }, { 256, -256 }, { 256, 0 } };

// A dot product, scaled so that all eight directions compete equally. For (256, 0), direction 7
// scores 65536 * 181 / 128 = 92672 against 65536 for direction 0; unscaled, the two would tie.
int64_t Score(Point vector, int direction)
{
	const Point d = DirectionVector256(direction);
	int64_t score = int64_t { vector.x } * d.x + int64_t { vector.y } * d.y;
	// The directions along one axis are shorter by a factor of about the square root of 2.
	if (d.x == 0 || d.y == 0)
		score = score * 181 / 128;
	return score;
}

// Works on the magnitude and restores the sign, so 5 / 2 gives 3 and -5 / 2 gives -3. The
// denominator must be positive.
int32_t DivideRounded(int64_t numerator, int64_t denominator)
{
	const int64_t quotient = (numerator < 0 ? -numerator : numerator) * 2 / denominator;
	const int64_t rounded = (quotient + 1) / 2;
	return static_cast<int32_t>(numerator < 0 ? -rounded : rounded);
}

} // namespace

int GetDirection(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY)
{
	// The octants split where the minor axis is 2/5 of the major one: 0 south (+x +y), 1 south-west (+y),
	// 2 west, 3 north-west (-x), 4 north, 5 north-east (-y), 6 east, 7 south-east (+x). A tile's direction
	// to itself is south-west.
	const int64_t dx = int64_t { toX } - fromX;
	const int64_t dy = int64_t { toY } - fromY;
	const int64_t ax = dx < 0 ? -dx : dx;
	const int64_t ay = dy < 0 ? -dy : dy;
	// The boundary belongs to the axis direction: (5, 2) compares 10 <= 10 and gives 7, while (2,
	// 1) compares 5 <= 4 and gives 0.
	if (dx >= 0 && dy >= 0)
		return 5 * ax <= 2 * ay ? 1 : (5 * ay <= 2 * ax ? 7 : 0);
	if (dx >= 0)
		return 5 * ax <= 2 * ay ? 5 : (5 * ay <= 2 * ax ? 7 : 6);
	if (dy >= 0)
		return 5 * ax <= 2 * ay ? 1 : (5 * ay <= 2 * ax ? 3 : 2);
	return 5 * ax <= 2 * ay ? 5 : (5 * ay <= 2 * ax ? 3 : 4);
}

Point DirectionVector256(int direction)
{
	return direction >= 0 && direction < 8 ? Vectors[direction] : Point {};
}

DirectionScore BestDirectionForVector(Point vector)
{
	if (vector.x == 0 && vector.y == 0)
		return {};
	DirectionScore best { 0, Score(vector, 0), 0 };
	for (int d = 1; d < 8; ++d) {
		const int64_t score = Score(vector, d);
		if (score > best.score)
			best = { d, score, 0 };
	}
	// Adding 7 modulo 8 steps back one direction without going negative.
	best.neighbourScore = std::max(Score(vector, (best.direction + 1) % 8), Score(vector, (best.direction + 7) % 8));
	return best;
}

int ChooseStableWalkDirection(Point vector, int current)
{
	const DirectionScore best = BestDirectionForVector(vector);
	if (best.direction < 0)
		return current;
	const bool neighbour = current == (best.direction + 1) % 8 || current == (best.direction + 7) % 8;
	if (current == best.direction || current == 8 || !neighbour)
		return best.direction;
	// For (256, 100), direction 7 is best with 92672 and direction 0 scores 91136; that is above
	// nine tenths, so a current facing of 0 stays.
	return 10 * Score(vector, current) >= 9 * best.score ? current : best.direction;
}

size_t CountStraightPathSteps(const Point *points, size_t count)
{
	if (count < 2)
		return 0;
	size_t result = 1;
	const Point origin = points[0];
	for (size_t i = 2; i < count; ++i) {
		const int64_t sx = int64_t { points[i].x } - origin.x;
		const int64_t sy = int64_t { points[i].y } - origin.y;
		const auto steps = static_cast<int64_t>(i);
		// On a path of adjacent tiles, a point that falls short of its index can never be made up
		// for later, so the scan ends.
		if (std::max(std::abs(sx), std::abs(sy)) != steps)
			break;
		bool straight = true;
		for (size_t j = 1; j < i && straight; ++j) {
			const auto k = static_cast<int64_t>(j);
			// Both sides are multiplied by 2 * steps to test "within half a tile" without
			// fractions. For (0, 0), (1, 0), (2, 1) the middle point gives offsets 0 and 2 against
			// a limit of 2, which still counts as straight.
			const int64_t offX = 2 * (k * sx - steps * (int64_t { points[j].x } - origin.x));
			const int64_t offY = 2 * (k * sy - steps * (int64_t { points[j].y } - origin.y));
			straight = std::abs(offX) <= steps && std::abs(offY) <= steps;
		}
		// A failed index does not end the scan, because the line to a farther point may fit again.
		if (straight)
			result = i;
	}
	return result;
}

Point PointAlongLine(Point a, Point b, int n)
{
	const int64_t dx = int64_t { b.x } - a.x;
	const int64_t dy = int64_t { b.y } - a.y;
	const int64_t length = std::max(std::abs(dx), std::abs(dy));
	if (length == 0)
		return a;
	const int64_t f = std::clamp<int64_t>(n, 0, length);
	return { a.x + DivideRounded(f * dx, length), a.y + DivideRounded(f * dy, length) };
}

Point StepTowardByDivisor(Point a, Point b, int n)
{
	n = std::max(n, 1);
	return { a.x + DivideRounded(int64_t { b.x } - a.x, n), a.y + DivideRounded(int64_t { b.y } - a.y, n) };
}

WalkOffsetPlan PlanWalkOffset(Point current, int direction, Point target, int steps)
{
	const Point vector = DirectionVector256(direction);
	Point next = StepTowardByDivisor(current, target, steps);
	// Direction 7 has the vector (256, 0), so next is kept to x 128 to 384 and y -128 to 128.
	next.x = std::clamp(next.x, vector.x - 128, vector.x + 128);
	next.y = std::clamp(next.y, vector.y - 128, vector.y + 128);
	const Point start { std::clamp(current.x, -128, 128), std::clamp(current.y, -128, 128) };
	return { start, next, true };
}

Point DividePointBy32Rounded(Point point)
{
	return { DivideRounded(point.x, 32), DivideRounded(point.y, 32) };
}

Point TileOffsetToScreen(Point offset)
{
	// One tile along x, (256, 0), becomes (32, 16); one along y becomes (-32, 16).
	return { DivideRounded((int64_t { offset.x } - offset.y) * 32, 256), DivideRounded((int64_t { offset.x } + offset.y) * 16, 256) };
}

Point LerpPoint128(Point from, Point to, int fraction)
{
	const int64_t f = std::min(fraction, 128);
	return { from.x + DivideRounded((int64_t { to.x } - from.x) * f, 128), from.y + DivideRounded((int64_t { to.y } - from.y) * f, 128) };
}

} // namespace morvellian
