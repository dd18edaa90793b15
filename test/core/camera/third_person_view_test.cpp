#include <cmath>

#include <gtest/gtest.h>

#include "camera/view_provider.hpp"

namespace morvellian {
namespace {

ViewCameraInput Hero()
{
	ViewCameraInput input;
	input.elapsedSeconds = 0.016F;
	input.heroX = 10.5F;
	input.heroZ = 20.5F;
	input.distance = 2;
	input.shoulderOffset = 1;
	return input;
}

/// Solid everywhere with z below the value: a wall behind a hero looking along +z.
PointBlockedTest WallBehind(float z)
{
	return [z](float, float, float pz) { return pz < z; };
}

TEST(ThirdPersonView, OverTheShoulderStandsAtTheFullDistanceWithoutAWallTest)
{
	ThirdPersonView view;
	ViewCameraInput input = Hero();
	view.Begin(input);
	const ViewCamera camera = view.Update(input);
	// head (10.5, 0.55, 20.5); forward +z, right -x; shift = min(2 / 2, 1) x 1 x 0.32.
	EXPECT_NEAR(camera.eye.x, 10.18F, 1e-5);
	EXPECT_NEAR(camera.eye.y, 0.55F, 1e-5);
	EXPECT_NEAR(camera.eye.z, 18.5F, 1e-5);
	EXPECT_NEAR(camera.distance, std::sqrt(4 + 0.32F * 0.32F), 1e-5);
	EXPECT_FLOAT_EQ(camera.lookAt.y, 0.55F);
	EXPECT_FLOAT_EQ(camera.fieldOfView, 70);
	EXPECT_EQ(camera.bodyVisible, 1);
	EXPECT_EQ(camera.thirdPerson, 1);
	EXPECT_EQ(camera.firstPerson, 0);
	EXPECT_EQ(view.Name(), "third-person");
}

TEST(ThirdPersonView, PitchAndDistanceLimitsAndTheCeiling)
{
	const struct {
		float pitch, distance, ceiling;
		float expectedPitch, expectedDistance, headHeight;
	} cases[] = {
		{ -1.5F, 10, 1e9F, -1.2217306F, 6, 0.55F },
		{ 1, 0.2F, 1e9F, 0.5235988F, 0.8F, 0.55F },
		{ 0.3F, 3, 0.5F, 0.3F, 3, 0.4F },
	};
	for (const auto &c : cases) {
		ThirdPersonView view;
		ViewCameraInput input = Hero();
		input.style = 1; // no shoulder shift: the distance is the clamped input
		input.pitch = c.pitch;
		input.distance = c.distance;
		input.ceilingHeight = c.ceiling;
		view.Begin(input);
		const ViewCamera camera = view.Update(input);
		EXPECT_FLOAT_EQ(camera.pitch, c.expectedPitch) << c.pitch;
		EXPECT_NEAR(camera.distance, c.expectedDistance, 1e-5) << c.distance;
		EXPECT_FLOAT_EQ(camera.lookAt.y, c.headHeight) << c.ceiling;
	}
}

TEST(ThirdPersonView, AWallPullsTheCameraInAtOnceAndItEasesBackOut)
{
	ThirdPersonView view;
	ViewCameraInput input = Hero();
	input.style = 1;
	input.distance = 4;
	view.Begin(input);
	EXPECT_FLOAT_EQ(view.Update(input).distance, 4);

	// Samples every 0.05 tile back from the head at z 20.5; sample 17 at 19.65 is the last whose neighbour
	// (0.1 further) is still clear of the wall at 19.52: 17 of 80 samples, 0.85 tiles.
	input.pointBlocked = WallBehind(19.52F);
	ViewCamera camera = view.Update(input);
	EXPECT_NEAR(camera.distance, 0.85F, 1e-5);
	EXPECT_NEAR(camera.eye.z, 20.5F - 0.85F, 1e-5);

	// Clear again: the distance grows back with a time constant of 0.25 s.
	input.pointBlocked = {};
	input.elapsedSeconds = 0.25F;
	camera = view.Update(input);
	EXPECT_NEAR(camera.distance, 0.85F + 3.15F * (1 - std::exp(-1.0F)), 1e-5);
	const float afterOne = camera.distance;
	camera = view.Update(input);
	EXPECT_NEAR(camera.distance, afterOne + (4 - afterOne) * (1 - std::exp(-1.0F)), 1e-5);

	// A wall right behind the head: nothing is free, the body is not drawn.
	input.pointBlocked = WallBehind(20.45F);
	camera = view.Update(input);
	EXPECT_NEAR(camera.distance, 0, 1e-5);
	EXPECT_EQ(camera.bodyVisible, 0);
	EXPECT_NEAR(camera.eye.z, 20.5F, 1e-5);

	// A negative frame time counts as 0: nothing eases.
	input.pointBlocked = {};
	input.elapsedSeconds = -1;
	EXPECT_FLOAT_EQ(view.Update(input).distance, 0);
}

TEST(ThirdPersonView, OrbitChaseSwingsBehindARunningHero)
{
	ThirdPersonView view;
	ViewCameraInput input = Hero();
	input.style = 1;
	input.yaw = 0.3F;
	input.heroFacing = Pi / 2;
	view.Begin(input);
	EXPECT_FLOAT_EQ(view.Update(input).yaw, 0.3F) << "a standing hero keeps the user's yaw";

	input.yaw = 0;
	view.Begin(input);
	input.heroMoving = 1;
	input.heroSpeed = 2;
	input.elapsedSeconds = 0.6F;
	const float first = view.Update(input).yaw;
	EXPECT_NEAR(first, Pi / 2 * (1 - std::exp(-1.0F)), 1e-5) << "about 63 % of the way in 0.6 s";
	EXPECT_NEAR(view.Update(input).yaw, first + (Pi / 2 - first) * (1 - std::exp(-1.0F)), 1e-5);

	input.heroSpeed = 1;
	EXPECT_FLOAT_EQ(view.Update(input).yaw, 0) << "a speed of 1 is not running";
}

TEST(ThirdPersonView, SwitchingStylesEasesTheShoulderShift)
{
	ThirdPersonView view;
	ViewCameraInput input = Hero();
	view.Begin(input);
	EXPECT_NEAR(view.Update(input).eye.x, 10.5F - 0.32F, 1e-5);

	input.style = 1;
	input.elapsedSeconds = 0.12F;
	const float shoulder = std::exp(-1.0F); // 1 moved toward 0 by 1 - e^-1
	EXPECT_NEAR(view.Update(input).eye.x, 10.5F - 0.32F * shoulder, 1e-5);

	// Begin takes the new style's shoulder at once.
	view.Begin(input);
	EXPECT_NEAR(view.Update(input).eye.x, 10.5F, 1e-5);
}

} // namespace
} // namespace morvellian
