#pragma once
// What first-person control takes from the camera geometry helpers: the 8-way facing of a yaw and of a
// movement vector, under the names the control code uses for them.
#include "camera/camera_math.hpp"

namespace morvellian {

/// The facing direction 0..7 nearest to a yaw.
inline int YawToFacing(float yaw)
{
	return YawToDirection(yaw);
}

/// The facing direction of atan2(vx, vy).
inline int VectorToFacing(float vx, float vy)
{
	return VectorToDirection(vx, vy);
}

} // namespace morvellian
