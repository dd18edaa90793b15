// Movement geometry: the direction between tiles, the best direction of a vector, the facing that does not flicker between
// neighbours, and the sub-tile plan of one smooth step.
#include "gameplay/movement_geometry.hpp"

#include <gtest/gtest.h>

namespace morvellian {
namespace {

TEST(MovementGeometry, DirectionOctantsSplitWhereTheMinorAxisIsTwoFifthsOfTheMajor)
{
	// clang-format off
	const struct {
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

TEST(MovementGeometry, TheBestDirectionScoresTheDiagonalsOnTheSameScale)
{
	EXPECT_EQ(BestDirectionForVector({ 256, 0 }).direction, 7) << "south-east";
	EXPECT_EQ(BestDirectionForVector({ 256, 256 }).direction, 0) << "south";
	EXPECT_EQ(BestDirectionForVector({ -256, -256 }).direction, 4);
	EXPECT_EQ(BestDirectionForVector({ 0, 0 }).direction, -1);
	const DirectionScore best = BestDirectionForVector({ 0, 256 });
	EXPECT_EQ(best.direction, 1);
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
	const Point keeps = vector(1000 * 181, 900 * 181);
	const Point turns = vector(1000 * 181, 899 * 181);
	EXPECT_EQ(ChooseStableWalkDirection(keeps, 7), 7) << "south-east holds at 9/10 of south";
	EXPECT_EQ(ChooseStableWalkDirection(turns, 7), 0);
	EXPECT_EQ(ChooseStableWalkDirection({ 256, 256 }, 4), 0) << "not a neighbour: at once";
	EXPECT_EQ(ChooseStableWalkDirection({ 256, 256 }, 8), 0);
	EXPECT_EQ(ChooseStableWalkDirection({ 0, 0 }, 5), 5) << "no movement keeps the facing";
}

TEST(MovementGeometry, AStepPlanStaysNearItsDirection)
{
	EXPECT_EQ(StepTowardByDivisor({ 0, 0 }, { 5, -5 }, 2), (Point { 3, -3 })) << "halves away from zero";
	EXPECT_EQ(StepTowardByDivisor({ 0, 0 }, { 7, 7 }, 0), (Point { 7, 7 }));
	const WalkOffsetPlan straight = PlanWalkOffset({ 0, 0 }, 7, { 512, 0 }, 2);
	EXPECT_EQ(straight.start, (Point { 0, 0 }));
	EXPECT_EQ(straight.next, (Point { 256, 0 }));
	EXPECT_TRUE(straight.valid);
	const WalkOffsetPlan bent = PlanWalkOffset({ 200, -300 }, 1, { 2560, 0 }, 1);
	EXPECT_EQ(bent.start, (Point { 128, -128 })) << "the start stays within half a tile";
	EXPECT_EQ(bent.next, (Point { 128, 256 - 128 })) << "the next offset stays within half a tile of south-west";
}

} // namespace
} // namespace morvellian
