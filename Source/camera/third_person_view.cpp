/*
 * Turns one frame's input into a camera behind the hero's head. Each Update smooths the yaw and
 * the shoulder shift, places the wished eye position, shortens the line to it where the probe
 * meets a wall, and builds the result. The smoothed values carry over between frames, so Begin has
 * to run when the view is taken up again, or the old distance would still be eased from.
 */
#include <algorithm>
#include <cmath>

#include "camera/view_provider.hpp"

namespace morvellian {

namespace {

constexpr float OrbitTimeConstant = 0.6F;
constexpr float ShoulderTimeConstant = 0.12F;
constexpr float OutwardRate = 4; ///< the distance grows back with a time constant of 0.25 s
constexpr float HeadHeight = 0.55F;
constexpr float CeilingClearance = 0.1F;
constexpr float ProbeRadius = 0.1F;
constexpr float BodyHiddenWithin = 0.32F;

} // namespace

void ThirdPersonView::Begin(const ViewCameraInput &input)
{
	initialized_ = false;
	smoothedYaw_ = input.yaw;
	smoothedShoulder_ = input.style != 0 ? 0 : input.shoulderOffset;
}

ViewCamera ThirdPersonView::Update(const ViewCameraInput &input)
{
	const float dt = input.elapsedSeconds > 0 ? input.elapsedSeconds : 0;

	float yaw = input.yaw;
	// The factor 1 - exp(-dt / T) doesn't depend on the frame rate: after 0.6 s about 63% of the
	// turn is done. The inner WrapAngle picks the shorter way round.
	if (input.style == 1 && input.heroMoving != 0 && input.heroSpeed > 1)
		yaw = WrapAngle(smoothedYaw_ + WrapAngle(input.heroFacing - smoothedYaw_) * (1 - std::exp(-dt / OrbitTimeConstant)));
	smoothedYaw_ = yaw;

	const float pitch = std::clamp(input.pitch, MinPitch, MaxPitch);

	const float shoulderTarget = input.style == 0 ? input.shoulderOffset : 0;
	if (initialized_)
		smoothedShoulder_ += (shoulderTarget - smoothedShoulder_) * (1 - std::exp(-dt / ShoulderTimeConstant));
	else
		smoothedShoulder_ = shoulderTarget;

	const Vec3 head { input.heroX, std::min(input.groundHeight + HeadHeight, input.ceilingHeight - CeilingClearance), input.heroZ };
	const float distance = std::clamp(input.distance, MinDistance, MaxDistance);
	// At distance 2.2 and offset 1 the shift is 0.32 tiles; at 0.8 it is 0.4 * 0.32 = 0.128.
	const float shift = std::min(distance * 0.5F, 1.0F) * smoothedShoulder_ * 0.32F;
	const CameraAxes axes = CameraBasis(yaw, pitch);
	const Vec3 desired = head - axes.forward * distance + axes.right * shift;

	const Vec3 toEye = desired - head;
	const float length = Length(toEye);
	const Vec3 direction = length > 1e-5F ? toEye * (1 / length) : Vec3 {};

	float free = length;
	if (input.pointBlocked)
		free = length * ProbeSegment(head, desired, ProbeRadius, input.pointBlocked);
	// Only growth is eased; a shorter distance applies at once, or the eye would stay behind the
	// wall for some frames.
	if (initialized_ && free > smoothedDistance_)
		free = smoothedDistance_ + (free - smoothedDistance_) * (1 - std::exp(-OutwardRate * dt));
	smoothedDistance_ = free;
	initialized_ = true;

	ViewCamera camera;
	camera.eye = head + direction * smoothedDistance_;
	camera.yaw = yaw;
	camera.pitch = pitch;
	camera.fieldOfView = input.fieldOfView;
	camera.bodyVisible = smoothedDistance_ > BodyHiddenWithin ? 1 : 0;
	camera.thirdPerson = 1;
	camera.lookAt = head;
	camera.distance = smoothedDistance_;
	return camera;
}

} // namespace morvellian
