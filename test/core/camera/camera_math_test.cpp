/*
 * Compares the camera functions with values worked out by hand: angles and directions, field of
 * view, camera axes, projection and its inverse ray, ray hits, and probing for walls. The tests
 * share one convention: y is up, yaw 0 looks along +z with the camera's right at -x, and yaw Pi /
 * 2 looks along +x. Apart from the solid tile test, which borrows the global piece map and level
 * services, they work on plain values.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "camera/camera_math.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"

namespace morvellian {
namespace {

constexpr float Tolerance = 1e-5F;

void ExpectNear(Vec3 actual, Vec3 expected)
{
	EXPECT_NEAR(actual.x, expected.x, Tolerance);
	EXPECT_NEAR(actual.y, expected.y, Tolerance);
	EXPECT_NEAR(actual.z, expected.z, Tolerance);
}

TEST(CameraMath, WrapAngle)
{
	// The result lies in (-Pi, Pi], so -Pi comes back as Pi. Angles that are not finite become 0
	// instead of spreading through later math.
	const struct {
		float angle;
		float wrapped;
	} cases[] = {
		{ 0, 0 },
		{ 3 * Pi, Pi },
		{ -Pi, Pi },
		{ Pi / 2, Pi / 2 },
		{ TwoPi, 0 },
		{ -3 * Pi / 2, Pi / 2 },
		{ 7 * Pi / 2, -Pi / 2 },
		{ std::numeric_limits<float>::quiet_NaN(), 0 },
		{ std::numeric_limits<float>::infinity(), 0 },
	};
	for (const auto &c : cases)
		EXPECT_NEAR(WrapAngle(c.angle), c.wrapped, Tolerance) << c.angle;
}

TEST(CameraMath, DirectionsAndYaws)
{
	// The yaw is Pi / 4 - direction * Pi / 4, wrapped: direction 6 gives -5 Pi / 4, which is 3 Pi
	// / 4. Numbers outside 0 to 7 give yaw 0, the yaw of direction 1.
	const struct {
		int direction;
		float yaw;
	} cases[] = { { 0, Pi / 4 }, { 1, 0 }, { 2, -Pi / 4 }, { 4, -3 * Pi / 4 }, { 6, 3 * Pi / 4 }, { 8, 0 }, { 9, 0 }, { -1, 0 } };
	for (const auto &c : cases)
		EXPECT_NEAR(DirectionToYaw(c.direction), c.yaw, Tolerance) << c.direction;
	for (int direction = 0; direction < 8; ++direction)
		EXPECT_EQ(YawToDirection(DirectionToYaw(direction)), direction);
	EXPECT_EQ(YawToDirection(Pi), 5);
	EXPECT_EQ(YawToDirection(Pi / 8 + 0.01F), 0) << "more than half way to direction 0 rounds to it";
	EXPECT_EQ(YawToDirection(std::numeric_limits<float>::quiet_NaN()), 1);
	// +x is yaw Pi / 2, which belongs to direction 7, and the negative second axis is yaw Pi,
	// direction 5.
	EXPECT_EQ(VectorToDirection(1, 0), 7);
	EXPECT_EQ(VectorToDirection(0, -1), 5);
}

TEST(CameraMath, VerticalFieldOfView)
{
	EXPECT_NEAR(VerticalFieldOfView(90, 1), 90, 1e-4);
	EXPECT_NEAR(VerticalFieldOfView(90, 2), 53.130102F, 1e-4); // 2 atan(1 / 2)
	// The horizontal field is limited to 10 to 170 degrees before the conversion.
	EXPECT_NEAR(VerticalFieldOfView(200, 1), 170, 1e-3);
	EXPECT_NEAR(VerticalFieldOfView(5, 1), 10, 1e-4);
	EXPECT_NEAR(VerticalFieldOfView(90, 0), 90, 1e-4) << "an aspect of 0 counts as 1";
	EXPECT_NEAR(VerticalFieldOfView(90, -3), 90, 1e-4);
}

TEST(CameraMath, Basis)
{
	CameraAxes axes = CameraBasis(0, 0);
	ExpectNear(axes.forward, { 0, 0, 1 });
	ExpectNear(axes.right, { -1, 0, 0 });
	ExpectNear(axes.up, { 0, 1, 0 });
	axes = CameraBasis(Pi / 2, 0);
	ExpectNear(axes.forward, { 1, 0, 0 });
	ExpectNear(axes.right, { 0, 0, 1 });
	// Looking straight up tips the up axis over to point backwards, away from the yaw's heading.
	axes = CameraBasis(0, Pi / 2);
	ExpectNear(axes.forward, { 0, 1, 0 });
	ExpectNear(axes.up, { 0, 0, -1 });
}

TEST(CameraMath, ProjectionAndScreenRays)
{
	// Eye at the origin looking along +z with a 90 degree field: g = 1, and 200 x 100 gives an aspect of 2.
	const CameraPose camera { { 0, 0, 0 }, 0, 0, 90 };
	const struct {
		Vec3 point;
		float x, y;
		bool visible;
	} cases[] = {
		{ { 0, 0, 5 }, 100, 50, true },
		{ { -5, 0, 5 }, 150, 50, true }, // the camera's right is -x at yaw 0
		{ { 0, 2.5F, 5 }, 100, 25, true },
		{ { -5, 2.5F, 5 }, 150, 25, true },
		{ { 0, 0, 0.01F }, 0, 0, false },
		{ { 0, 0, -1 }, 0, 0, false },
	};
	// For (-5, 2.5, 5) the offsets over depth are 1 right and 0.5 up. The aspect of 2 halves the
	// first, so x is 100 + 0.5 * 100 = 150 and y is 50 - 0.5 * 50 = 25.
	for (const auto &c : cases) {
		const ScreenProjection p = ProjectToScreen(camera, c.point, 200, 100);
		EXPECT_EQ(p.visible, c.visible) << c.point.x << "," << c.point.y << "," << c.point.z;
		// The coordinates of a point that is not visible carry no expectation.
		if (!c.visible)
			continue;
		EXPECT_NEAR(p.x, c.x, 1e-3);
		EXPECT_NEAR(p.y, c.y, 1e-3);
		EXPECT_NEAR(p.depth, c.point.z, Tolerance);
	}
	EXPECT_NEAR(ProjectToScreen(camera, { 0, 0, 0.02F }, 0, 0).x, 0.5F, 1e-4) << "a size of 0 counts as 1";

	// The inverse of the fourth case above: pixel (150, 25) gives (-1, 0.5, 1), whose length 1.5
	// turns it into (-2/3, 1/3, 2/3).
	const Ray ray = ScreenPointToRay(camera, 150, 25, 200, 100);
	ExpectNear(ray.origin, camera.eye);
	ExpectNear(ray.direction, { -2.0F / 3, 1.0F / 3, 2.0F / 3 });
	const Ray centre = ScreenPointToRay({ { 1, 2, 3 }, Pi / 2, 0, 60 }, 320, 240, 640, 480);
	ExpectNear(centre.direction, { 1, 0, 0 });
}

TEST(CameraMath, RayHits)
{
	const Ray alongZ { { 0, 0.5F, -5 }, { 0, 0, 1 } };
	const Vec3 low { -1, 0, -1 };
	const Vec3 high { 1, 1, 1 };
	RayHit hit = RayBoxHit(alongZ, low, high);
	EXPECT_TRUE(hit.hit);
	EXPECT_FLOAT_EQ(hit.distance, 4);
	hit = RayBoxHit({ { 0, 0.5F, 0 }, { 0, 0, 1 } }, low, high);
	EXPECT_TRUE(hit.hit);
	EXPECT_FLOAT_EQ(hit.distance, 0) << "from inside";
	EXPECT_FALSE(RayBoxHit({ { 0, 2, -5 }, { 0, 0, 1 } }, low, high).hit) << "parallel to a slab it misses";
	EXPECT_FALSE(RayBoxHit({ { 0, 0.5F, 5 }, { 0, 0, 1 } }, low, high).hit) << "pointing away";

	// The cylinder stands at x = 0, z = 0 with radius 1 and reaches from y = 0 to y = 2, so a ray
	// from x = -5 meets its side at -1 after 4.
	hit = RayCylinderHit({ { -5, 1, 0 }, { 1, 0, 0 } }, 0, 0, 1, 0, 2);
	EXPECT_TRUE(hit.hit);
	EXPECT_FLOAT_EQ(hit.distance, 4);
	hit = RayCylinderHit({ { 0, 1, 0.5F }, { 1, 0, 0 } }, 0, 0, 1, 0, 2);
	EXPECT_TRUE(hit.hit);
	EXPECT_FLOAT_EQ(hit.distance, 0);
	// A vertical ray runs parallel to the side, so just the caps can stop it.
	hit = RayCylinderHit({ { 0, 5, 0 }, { 0, -1, 0 } }, 0, 0, 1, 0, 2);
	EXPECT_TRUE(hit.hit);
	EXPECT_FLOAT_EQ(hit.distance, 3) << "straight down onto the top cap";
	hit = RayCylinderHit({ { 0.5F, -3, 0 }, { 0, 1, 0 } }, 0, 0, 1, 0, 2);
	EXPECT_TRUE(hit.hit);
	EXPECT_FLOAT_EQ(hit.distance, 3) << "up onto the bottom cap";
	EXPECT_FALSE(RayCylinderHit({ { -5, 3, 0 }, { 1, 0, 0 } }, 0, 0, 1, 0, 2).hit) << "above the top";
	EXPECT_FALSE(RayCylinderHit({ { -5, 1, 3 }, { 1, 0, 0 } }, 0, 0, 1, 0, 2).hit) << "beside it";

	hit = RayGroundHit({ { 0, 2, 0 }, { 0, -1, 0 } });
	EXPECT_TRUE(hit.hit);
	EXPECT_FLOAT_EQ(hit.distance, 2);
	EXPECT_FALSE(RayGroundHit({ { 0, 2, 0 }, { 0, 1, 0 } }).hit) << "pointing up";
	EXPECT_FALSE(RayGroundHit({ { 0, -1, 0 }, { 0, -1, 0 } }).hit) << "starting below the ground";
	// Dividing by so small a slope would put the hit 20 million units away.
	EXPECT_FALSE(RayGroundHit({ { 0, 2, 0 }, { 0, -1e-7F, 1 } }).hit) << "nearly level";
}

class SolidPieces : public LevelServices {
public:
	uint8_t PieceFlags(uint16_t piece) override { return piece == 7 ? 1 : 0; }
};

TEST(CameraMath, PointsInSolidTiles)
{
	SolidPieces pieces;
	// The services point at a local object, so the previous ones must be back before it goes out
	// of scope.
	LevelServices *previous = SetLevelServices(&pieces);
	PieceMap[5][6] = 7;
	EXPECT_TRUE(IsPointInSolidTile(-0.5F, 0, 3));
	// The map has indices 0 to 111; points outside it and NaN count as solid. At -0.5, truncating
	// instead of flooring would pick tile 0.
	EXPECT_TRUE(IsPointInSolidTile(112, 0, 3));
	EXPECT_TRUE(IsPointInSolidTile(3, 0, std::numeric_limits<float>::quiet_NaN()));
	// Both coordinates are floored, so this point reads PieceMap[5][6], and 7.1 in the next check
	// reads the tile beside it.
	EXPECT_TRUE(IsPointInSolidTile(5.2F, 9, 6.9F)) << "height is ignored";
	EXPECT_FALSE(IsPointInSolidTile(5.2F, 0, 7.1F));
	EXPECT_FALSE(IsPointInSolidTile(111.9F, 0, 0));
	PieceMap[5][6] = 0;
	SetLevelServices(previous);
}

// The result is the fraction of the segment up to the last clear sample, and 1 when nothing
// blocks. In the last case sample 300 at 50.0 is clear and 301 at about 50.17 is not, so it is 300
// / 600.
TEST(CameraMath, ProbeSegment)
{
	// The inner lambda copies x, because it is used after wallAt has returned.
	const auto wallAt = [](float x) { return [x](float px, float, float) { return px >= x; }; };
	// Steps of 0.05 (radius / 2) over 4 tiles: 80 samples; the sample at 1.95 touches the wall with its
	// neighbour at +0.1, so the last clear one is sample 38.
	EXPECT_FLOAT_EQ(ProbeSegment({ 0, 0, 0 }, { 4, 0, 0 }, 0.1F, wallAt(2.03F)), 38.0F / 80);
	EXPECT_FLOAT_EQ(ProbeSegment({ 0, 0, 0 }, { 4, 0, 0 }, 0.1F, wallAt(10)), 1);
	EXPECT_FLOAT_EQ(ProbeSegment({ 0, 0, 0 }, { 4, 0, 0 }, 0.1F, wallAt(0.1F)), 0) << "the first sample blocked";
	// This wall would block even the start, so the result 1 shows that the test is not consulted.
	EXPECT_FLOAT_EQ(ProbeSegment({ 0, 0, 0 }, { 1e-6F, 0, 0 }, 0.1F, wallAt(0)), 1) << "a segment too short to probe";
	EXPECT_FLOAT_EQ(ProbeSegment({ 0, 0, 0 }, { 4, 0, 0 }, 0.1F, {}), 1) << "no test";
	// 100 tiles at the smallest step of 0.02 would be 5000 samples; 600 are taken, one every 1/6 tile.
	EXPECT_FLOAT_EQ(ProbeSegment({ 0, 0, 0 }, { 100, 0, 0 }, 0, wallAt(50.05F)), 0.5F);
}

} // namespace
} // namespace morvellian
