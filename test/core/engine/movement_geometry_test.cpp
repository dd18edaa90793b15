// Movement geometry: the direction between tiles, the best direction of a vector, the facing that does not flicker between
// neighbours, the straight part of a path, points along a line, the sub-tile plan of one smooth step and its
// conversions to screen pixels.
#include "engine/movement_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace morvellian {
namespace {

// Direction 7 is +x, 1 is +y, 3 is -x and 5 is -y; the even numbers are the diagonals between
// them. The limit itself belongs to the straight direction: (2, 5) is exactly two fifths and gives
// 1, while (3, 5) is three fifths and gives the diagonal 0. Equal tiles give 1.
TEST(MovementGeometry, DirectionOctantsSplitWhereTheMinorAxisIsTwoFifthsOfTheMajor)
{
	// clang-format off
	const struct {
		// Added to tile (10, 10), so the negative deltas still lead to tiles with positive
		// coordinates.
		Point delta;
		int direction;
	} cases[] = {
		{ { 0, 0 }, 1 }, { { 2, 5 }, 1 }, { { 3, 5 }, 0 }, { { 5, 2 }, 7 }, { { 5, 3 }, 0 }, { { 4, -1 }, 7 }, { { 1, -4 }, 5 },
		{ { 3, -3 }, 6 }, { { -3, 3 }, 2 }, { { -5, 1 }, 3 }, { { -1, 5 }, 1 }, { { -4, -4 }, 4 }, { { -5, -2 }, 3 }, { { -2, -5 }, 5 },
	};
	// clang-format on
	for (const auto &c : cases)
		EXPECT_EQ(GetDirection(10, 10, 10 + c.delta.x, 10 + c.delta.y), c.direction) << c.delta.x << ", " << c.delta.y;
}

// A direction along one axis scores its component times 181 / 128, close to the square root of 2,
// and a direction between two axes scores their sum. Without the factor (0, 256) would score the
// same for south-west as for south.
TEST(MovementGeometry, TheBestDirectionScoresTheDiagonalsOnTheSameScale)
{
	EXPECT_EQ(BestDirectionForVector({ 256, 0 }).direction, 7) << "south-east";
	EXPECT_EQ(BestDirectionForVector({ 256, 256 }).direction, 0) << "south";
	EXPECT_EQ(BestDirectionForVector({ -256, -256 }).direction, 4);
	// A zero vector favours no direction, so the result is -1 instead of an index from 0 to 7.
	EXPECT_EQ(BestDirectionForVector({ 0, 0 }).direction, -1);
	const DirectionScore best = BestDirectionForVector({ 0, 256 });
	EXPECT_EQ(best.direction, 1);
	// Scores carry a further factor of 256: 65536 * 181 / 128 = 92672, against 65536 for either
	// neighbour.
	EXPECT_EQ(best.score, 256 * 256 * 181 / 128);
	EXPECT_EQ(best.neighbourScore, 256 * 256) << "south and west score alike";
}

TEST(MovementGeometry, TheFacingTurnsToANeighbourOnlyWhenItIsClearlyBetter)
{
	// South scores x + y, south-east x * 181 / 128: (x, y) picks the pair of scores.
	const auto vector = [](int64_t south, int64_t southEast) {
		// x = southEast * 128 / 181 (exact for the chosen values), y = south - x.
		const int64_t x = southEast * 128 / 181;
		return Point { static_cast<int32_t>(x), static_cast<int32_t>(south - x) };
	};
	// Here x = 900 * 128 = 115200 and y = 181000 - 115200 = 65800, so south-east scores 162900,
	// exactly nine tenths of 181000. That tie keeps the facing; at 899 the score is 162719 and the
	// facing turns.
	const Point keeps = vector(1000 * 181, 900 * 181);
	const Point turns = vector(1000 * 181, 899 * 181);
	EXPECT_EQ(ChooseStableWalkDirection(keeps, 7), 7) << "south-east holds at 9/10 of south";
	EXPECT_EQ(ChooseStableWalkDirection(turns, 7), 0);
	EXPECT_EQ(ChooseStableWalkDirection({ 256, 256 }, 4), 0) << "not a neighbour: at once";
	// 8 lies outside the eight directions, so there is no facing to hold and the best direction
	// replaces it at once.
	EXPECT_EQ(ChooseStableWalkDirection({ 256, 256 }, 8), 0);
	EXPECT_EQ(ChooseStableWalkDirection({ 0, 0 }, 5), 5) << "no movement keeps the facing";
}

TEST(MovementGeometry, AStepPlanStaysNearItsDirection)
{
	EXPECT_EQ(StepTowardByDivisor({ 0, 0 }, { 5, -5 }, 2), (Point { 3, -3 })) << "halves away from zero";
	// A divisor of 0 goes straight to the target instead of dividing.
	EXPECT_EQ(StepTowardByDivisor({ 0, 0 }, { 7, 7 }, 0), (Point { 7, 7 }));
	const WalkOffsetPlan straight = PlanWalkOffset({ 0, 0 }, 7, { 512, 0 }, 2);
	EXPECT_EQ(straight.start, (Point { 0, 0 }));
	EXPECT_EQ(straight.next, (Point { 256, 0 }));
	EXPECT_TRUE(straight.valid);
	// Both ends are clamped per axis: the start to (128, -128), and the next offset, otherwise
	// (2560, 0), to within 128 of the south-west neighbour at (0, 256).
	const WalkOffsetPlan bent = PlanWalkOffset({ 200, -300 }, 1, { 2560, 0 }, 1);
	EXPECT_EQ(bent.start, (Point { 128, -128 })) << "the start stays within half a tile";
	EXPECT_EQ(bent.next, (Point { 128, 256 - 128 })) << "the next offset stays within half a tile of south-west";
}

TEST(MovementGeometry, TheStraightPartOfAPathEndsWhereAPointLeavesTheLineByMoreThanHalfATile)
{
	// For (0, 0), (1, 0), (2, 1) the line passes (1, 0.5), so the middle point is exactly half a
	// tile off and still counts. For (0, 0), (1, 0), (1, 1) it is about 0.7 off, and the run ends
	// after one step.
	const struct {
		const char *name;
		std::vector<Point> path;
		size_t steps;
	} cases[] = {
		{ "no path", {}, 0 },
		{ "one point", { { 5, 5 } }, 0 },
		{ "two points", { { 5, 5 }, { 6, 6 } }, 1 },
		{ "a diagonal that bends after three steps", { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 3 } }, 3 },
		{ "the middle point within half a tile of the line", { { 0, 0 }, { 1, 0 }, { 2, 1 } }, 2 },
		{ "a knight's move bends at once", { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 1, 2 } }, 1 },
		{ "a step back ends the scan", { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 1, 0 }, { 4, 0 } }, 2 },
		{ "a straight run away from the origin", { { 10, 10 }, { 9, 10 }, { 8, 10 }, { 7, 10 }, { 6, 10 } }, 4 },
		{ "a slope of one in two", { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 } }, 4 },
	};
	// An empty vector may return null from data(), so a length of 0 has to be enough to stop.
	for (const auto &c : cases)
		EXPECT_EQ(CountStraightPathSteps(c.path.data(), c.path.size()), c.steps) << c.name;
}

TEST(MovementGeometry, PointsAlongALineAndTheRoundingOfEveryDivision)
{
	// PointAlongLine counts tiles along the longer axis: 1 of 4 toward (4, 2) is (1, 0.5), rounded
	// to (1, 1). On screen an offset becomes ((x - y) / 8, (x + y) / 16), so (-4, -4) has y = -0.5
	// and rounds to -1.
	const struct {
		const char *name;
		Point got;
		Point expected;
	} cases[] = {
		{ "past the end is the end", PointAlongLine({ 0, 0 }, { 4, 2 }, 10), { 4, 2 } },
		{ "before the start is the start", PointAlongLine({ 0, 0 }, { 4, 2 }, -1), { 0, 0 } },
		{ "halfway rounds half away from zero", PointAlongLine({ 0, 0 }, { 4, 2 }, 1), { 1, 1 } },
		{ "halfway, negative", PointAlongLine({ 0, 0 }, { -4, -2 }, 1), { -1, -1 } },
		{ "no length", PointAlongLine({ 3, 3 }, { 3, 3 }, 5), { 3, 3 } },
		{ "3 / 2 is 2", StepTowardByDivisor({ 0, 0 }, { 3, -3 }, 2), { 2, -2 } },
		{ "48 / 32 is 2, -48 / 32 is -2", DividePointBy32Rounded({ 48, -48 }), { 2, -2 } },
		{ "47 / 32 is 1, -16 / 32 is -1", DividePointBy32Rounded({ 47, -16 }), { 1, -1 } },
		{ "a tile along x on screen", TileOffsetToScreen({ 256, 0 }), { 32, 16 } },
		{ "a tile along y on screen", TileOffsetToScreen({ 0, 256 }), { -32, 16 } },
		{ "a quarter tile rounds away from zero", TileOffsetToScreen({ -4, -4 }), { 0, -1 } },
		{ "half of a lerp", LerpPoint128({ 0, 0 }, { 10, -10 }, 64), { 5, -5 } },
		{ "a lerp fraction above 128 is 128", LerpPoint128({ 1, 2 }, { 11, -20 }, 200), { 11, -20 } },
		{ "a lerp rounds away from zero", LerpPoint128({ 0, 0 }, { 3, -3 }, 64), { 2, -2 } },
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.got, c.expected) << c.name;
}

} // namespace
} // namespace morvellian
