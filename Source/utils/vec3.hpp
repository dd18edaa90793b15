#pragma once
// A point or direction in world space (tiles: x and z along the map, y up), shared by the camera math and
// the level mesh.

namespace morvellian {

struct Vec3 {
	float x = 0;
	float y = 0;
	float z = 0;
	bool operator==(const Vec3 &) const = default;
};

[[nodiscard]] constexpr Vec3 operator+(Vec3 a, Vec3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
[[nodiscard]] constexpr Vec3 operator-(Vec3 a, Vec3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
[[nodiscard]] constexpr Vec3 operator*(Vec3 a, float s) { return { a.x * s, a.y * s, a.z * s }; }
[[nodiscard]] constexpr float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace morvellian
