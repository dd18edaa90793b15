/*
 * Converts between the eight game directions, yaw angles, screen points and world rays, and tests
 * rays and segments against simple shapes. ProjectToScreen and ScreenPointToRay use the same axes
 * and field of view and undo each other, so a change to one needs the matching change in the
 * other. The ray tests give distances in multiples of the ray's direction, which are lengths when
 * that has unit length.
 */
#include "camera/camera_math.hpp"

#include <algorithm>
#include <cmath>

#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"

namespace morvellian {

namespace {

constexpr float QuarterPi = Pi / 4;
constexpr float DegreesToRadians = Pi / 180;
constexpr float MinimumDepth = 0.02F;
constexpr float ParallelLimit = 1e-9F;

Vec3 Normalized(Vec3 v)
{
	const float length = Length(v);
	return length > 0 ? v * (1 / length) : v;
}

} // namespace

float Length(Vec3 a)
{
	return std::sqrt(Dot(a, a));
}

// The result is above -Pi and at most Pi. The remainder is less than a full turn either way, so
// one correction is enough: 3 Pi / 2 becomes -Pi / 2. Angles that are not finite give 0.
float WrapAngle(float angle)
{
	if (!std::isfinite(angle))
		return 0;
	float r = std::fmod(angle, TwoPi);
	if (r <= -Pi)
		r += TwoPi;
	else if (r > Pi)
		r -= TwoPi;
	return r;
}

float DirectionToYaw(int direction)
{
	if (direction < 0 || direction > 7)
		return 0;
	// Direction 0 is a yaw of Pi / 4, and each further direction turns by -Pi / 4, so direction 1
	// is yaw 0.
	return WrapAngle(QuarterPi - static_cast<float>(direction) * QuarterPi);
}

int YawToDirection(float yaw)
{
	// Rounds to the nearest direction, undoing DirectionToYaw. A yaw of Pi gives -3 steps, which
	// the wrap below turns into 5.
	const long steps = std::lround((QuarterPi - WrapAngle(yaw)) / QuarterPi);
	return static_cast<int>(((steps % 8) + 8) % 8);
}

int VectorToDirection(float y, float x)
{
	return YawToDirection(std::atan2(y, x));
}

float VerticalFieldOfView(float horizontalDegrees, float aspect)
{
	const float h = std::clamp(horizontalDegrees, 10.0F, 170.0F) * DegreesToRadians;
	// Written as a negation so that NaN also falls back to 1. With 90 degrees across and an aspect
	// of 2 the result is about 53 degrees.
	if (!(aspect > 0))
		aspect = 1;
	return 2 * std::atan(std::tan(h / 2) / aspect) / DegreesToRadians;
}

CameraAxes CameraBasis(float yaw, float pitch)
{
	const float sy = std::sin(yaw);
	const float cy = std::cos(yaw);
	const float sp = std::sin(pitch);
	const float cp = std::cos(pitch);
	// Forward, right and up are unit vectors at right angles. At yaw and pitch 0 they are +z, -x
	// and +y; a positive pitch looks up.
	return { { sy * cp, sp, cy * cp }, { -cy, 0, sy }, { -sp * sy, cp, -sp * cy } };
}

ScreenProjection ProjectToScreen(const CameraPose &camera, Vec3 point, int width, int height)
{
	const float w = static_cast<float>(std::max(width, 1));
	const float h = static_cast<float>(std::max(height, 1));
	const CameraAxes axes = CameraBasis(camera.yaw, camera.pitch);
	const Vec3 d = point - camera.eye;
	ScreenProjection out;
	out.depth = Dot(d, axes.forward);
	// Points behind the eye or too near would divide by a negative or tiny depth. They return with
	// the depth filled in but are not marked visible.
	if (!(out.depth >= MinimumDepth))
		return out;
	const float g = std::tan(camera.fieldOfView * DegreesToRadians / 2);
	const float aspect = w / h;
	// The middle of the view maps to half the width and height, and rows grow downwards. With a 90
	// degree field, a point 10 ahead and 10 up lands on row 0.
	out.x = (Dot(d, axes.right) / (aspect * g * out.depth) + 1) * 0.5F * w;
	out.y = (1 - Dot(d, axes.up) / (g * out.depth)) * 0.5F * h;
	out.visible = true;
	return out;
}

Ray ScreenPointToRay(const CameraPose &camera, float x, float y, int width, int height)
{
	const float w = static_cast<float>(std::max(width, 1));
	const float h = static_cast<float>(std::max(height, 1));
	const CameraAxes axes = CameraBasis(camera.yaw, camera.pitch);
	const float g = std::tan(camera.fieldOfView * DegreesToRadians / 2);
	const float a = (2 * x / w - 1) * g * (w / h);
	const float b = (1 - 2 * y / h) * g;
	return { camera.eye, Normalized(axes.forward + axes.right * a + axes.up * b) };
}

RayHit RayBoxHit(const Ray &ray, Vec3 minimum, Vec3 maximum)
{
	const float origin[3] = { ray.origin.x, ray.origin.y, ray.origin.z };
	const float direction[3] = { ray.direction.x, ray.direction.y, ray.direction.z };
	const float low[3] = { minimum.x, minimum.y, minimum.z };
	const float high[3] = { maximum.x, maximum.y, maximum.z };
	// Each axis narrows the stretch of the ray inside the box. Starting at 0 makes an origin
	// inside hit at distance 0 and a box behind miss: between 2 and 4 on an axis, a ray from 0
	// enters at 2, while the reversed one leaves at -2.
	float entry = 0;
	float exit = 1e30F;
	for (int axis = 0; axis < 3; ++axis) {
		// A ray parallel to these faces can't be divided; it misses unless its origin lies between
		// them.
		if (std::abs(direction[axis]) < ParallelLimit) {
			if (origin[axis] < low[axis] || origin[axis] > high[axis])
				return {};
			continue;
		}
		float nearT = (low[axis] - origin[axis]) / direction[axis];
		float farT = (high[axis] - origin[axis]) / direction[axis];
		if (nearT > farT)
			std::swap(nearT, farT);
		entry = std::max(entry, nearT);
		exit = std::min(exit, farT);
		if (entry > exit)
			return {};
	}
	return { entry, true };
}

RayHit RayCylinderHit(const Ray &ray, float axisX, float axisZ, float radius, float bottom, float top)
{
	const Vec3 &o = ray.origin;
	const Vec3 &d = ray.direction;
	const float dx = o.x - axisX;
	const float dz = o.z - axisZ;
	const float radiusSquared = radius * radius;
	if (dx * dx + dz * dz <= radiusSquared && o.y >= bottom && o.y <= top)
		return { 0, true };

	RayHit best;
	const auto inHeight = [&](float t) {
		const float y = o.y + t * d.y;
		return y >= bottom && y <= top;
	};
	const float a = d.x * d.x + d.z * d.z;
	// A nearly vertical ray has no usable side crossing and is left to the caps below.
	if (a > 1e-9F) {
		const float b = 2 * (dx * d.x + dz * d.z);
		const float c = dx * dx + dz * dz - radiusSquared;
		const float discriminant = b * b - 4 * a * c;
		if (discriminant >= 0) {
			const float root = std::sqrt(discriminant);
			const float t0 = (-b - root) / (2 * a);
			const float t1 = (-b + root) / (2 * a);
			// The far crossing counts when the near one is behind the origin or outside the
			// height.
			if (t0 >= 0 && inHeight(t0))
				best = { t0, true };
			else if (t1 >= 0 && inHeight(t1))
				best = { t1, true };
		}
	}
	if (std::abs(d.y) >= ParallelLimit) {
		for (const float capHeight : { bottom, top }) {
			const float t = (capHeight - o.y) / d.y;
			if (t < 0)
				continue;
			const float px = dx + t * d.x;
			const float pz = dz + t * d.z;
			// A cap replaces the side hit when it is nearer, so the order of the tests doesn't
			// matter.
			if (px * px + pz * pz <= radiusSquared && (!best.hit || t < best.distance))
				best = { t, true };
		}
	}
	return best;
}

RayHit RayGroundHit(const Ray &ray)
{
	// The ground is the plane y = 0, met from above: from height 2 with a downward slope of 0.5
	// the distance is 4. Level or rising rays and origins below it miss.
	if (!(ray.direction.y < -1e-6F) || !(ray.origin.y >= 0))
		return {};
	return { -ray.origin.y / ray.direction.y, true };
}

bool IsPointInSolidTile(float x, float /*y*/, float z)
{
	const float tileX = std::floor(x);
	const float tileZ = std::floor(z);
	// Outside the map counts as solid. The check comes before the conversion to an index and also
	// catches NaN.
	if (!(tileX >= 0 && tileX < MapSize && tileZ >= 0 && tileZ < MapSize))
		return true;
	const uint16_t piece = PieceMap[static_cast<int>(tileX)][static_cast<int>(tileZ)];
	return (GetLevelServices().PieceFlags(piece) & 1) != 0;
}

float ProbeSegment(Vec3 start, Vec3 end, float radius, const PointBlockedTest &blocked)
{
	const Vec3 segment = end - start;
	const float length = Length(segment);
	if (!blocked || !(length >= 1e-5F))
		return 1;
	// Samples are half a radius apart, at least 0.02, and at most 600 in number, so on very long
	// segments they lie further apart.
	const float step = std::max(0.02F, radius / 2);
	const int steps = static_cast<int>(std::min(600.0F, std::ceil(length / step)));
	const auto isBlocked = [&](Vec3 p) {
		return blocked(p.x, p.y, p.z) || blocked(p.x - radius, p.y, p.z) || blocked(p.x + radius, p.y, p.z) || blocked(p.x, p.y - radius, p.z)
		    || blocked(p.x, p.y + radius, p.z) || blocked(p.x, p.y, p.z - radius) || blocked(p.x, p.y, p.z + radius);
	};
	for (int i = 1; i <= steps; ++i) {
		const float fraction = static_cast<float>(i) / static_cast<float>(steps);
		// Returns the last free sample, not the blocked one: with length 1 and radius 0.5 there
		// are 4 steps, and a block at the third gives 0.5. The start itself is not tested.
		if (isBlocked(start + segment * fraction))
			return static_cast<float>(i - 1) / static_cast<float>(steps);
	}
	return 1;
}

} // namespace morvellian
