#pragma once
// The geometry shared by the first- and third-person camera views and their picking: angle wrapping, the
// classic game's eight facing directions as yaw angles, the camera basis, projection of a world point to
// the screen and of a screen point back to a ray, ray hits on boxes, upright cylinders and the ground,
// the wall test of the third-person camera and the segment probe it uses.
//
// World coordinates are in tiles: x and z along the map, y up. A camera is its eye, yaw, pitch and
// vertical field of view in degrees.
#include <functional>

#include "utils/vec3.hpp"

namespace morvellian {

[[nodiscard]] float Length(Vec3 a);

inline constexpr float Pi = 3.1415927F;
inline constexpr float TwoPi = 6.2831855F;

/// The angle in (-pi, pi]; a non-finite angle gives 0.
[[nodiscard]] float WrapAngle(float angle);
/// The yaw of a facing direction 0..7: wrap(pi/4 - direction pi/4); any other direction (8: none) gives 0.
[[nodiscard]] float DirectionToYaw(int direction);
/// The facing direction 0..7 nearest to a yaw.
[[nodiscard]] int YawToDirection(float yaw);
/// The facing direction of atan2(y, x).
[[nodiscard]] int VectorToDirection(float y, float x);
/// The vertical field of view in degrees of a horizontal one (clamped to 10..170) at an aspect ratio
/// (width / height; 0 or less counts as 1).
[[nodiscard]] float VerticalFieldOfView(float horizontalDegrees, float aspect);

struct CameraAxes {
	Vec3 forward;
	Vec3 right;
	Vec3 up;
};
[[nodiscard]] CameraAxes CameraBasis(float yaw, float pitch);

struct CameraPose {
	Vec3 eye;
	float yaw = 0;
	float pitch = 0;
	float fieldOfView = 70; ///< vertical, degrees
};

struct ScreenProjection {
	float x = 0;
	float y = 0;
	float depth = 0;
	bool visible = false; ///< false for points less than 0.02 in front of the eye
};
/// The screen position in pixels of a world point (width and height count as at least 1).
[[nodiscard]] ScreenProjection ProjectToScreen(const CameraPose &camera, Vec3 point, int width, int height);

struct Ray {
	Vec3 origin;
	Vec3 direction;
};
/// The ray from the eye through a screen point; its direction is normalized.
[[nodiscard]] Ray ScreenPointToRay(const CameraPose &camera, float x, float y, int width, int height);

struct RayHit {
	float distance = 0;
	bool hit = false;
};
/// Entry distance into the box (0 when the origin is inside).
[[nodiscard]] RayHit RayBoxHit(const Ray &ray, Vec3 minimum, Vec3 maximum);
/// Nearest hit on an upright cylinder (its side and both caps); 0 when the origin is inside.
[[nodiscard]] RayHit RayCylinderHit(const Ray &ray, float axisX, float axisZ, float radius, float bottom, float top);
/// Distance to the ground plane y = 0 for a ray that points down from above it.
[[nodiscard]] RayHit RayGroundHit(const Ray &ray);

/// True when the point's tile (floor x, floor z) lies off the 112 x 112 map or is solid; y is not used.
[[nodiscard]] bool IsPointInSolidTile(float x, float y, float z);

using PointBlockedTest = std::function<bool(float x, float y, float z)>;
/// The clear fraction (0..1) of the segment: samples at steps of max(0.02, radius / 2) (at most 600), each
/// tested with its six neighbours at the radius along the axes; the fraction of the last clear sample
/// before the first blocked one, 1 when none is blocked or the segment is shorter than 1e-5.
[[nodiscard]] float ProbeSegment(Vec3 start, Vec3 end, float radius, const PointBlockedTest &blocked);

} // namespace morvellian
