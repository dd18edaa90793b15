#pragma once
// Small vector math for transforms: Vec2, Vec3, Vec4, Quat (unit rotation, x y z w) and Affine3
// (3x3 linear part in columns plus translation), enough for the hierarchy and cameras.

#include <cmath>

namespace engine::inline math {

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  static constexpr Vec3 zero() { return {0, 0, 0}; }
  static constexpr Vec3 one() { return {1, 1, 1}; }
  static constexpr Vec3 splat(float v) { return {v, v, v}; }
  friend bool operator==(const Vec3&, const Vec3&) = default;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3 operator*(float s, Vec3 a) { return a * s; }
  friend Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  Vec3& operator+=(Vec3 b) { return *this = *this + b; }
  float dot(Vec3 b) const { return x * b.x + y * b.y + z * b.z; }
  Vec3 cross(Vec3 b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
  float length() const { return std::sqrt(dot(*this)); }
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const Vec4&, const Vec4&) = default;
};

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  static constexpr Quat identity() { return {0, 0, 0, 1}; }
  static Quat from_axis_angle(Vec3 axis, float angle) {
    const float s = std::sin(angle * 0.5f), n = axis.length();
    const Vec3 a = n > 0 ? axis * (1.0f / n) : Vec3{0, 0, 1};
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
  }
  static Quat from_rotation_y(float angle) { return from_axis_angle({0, 1, 0}, angle); }
  friend bool operator==(const Quat&, const Quat&) = default;
  friend Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  Vec3 rotate(Vec3 v) const {
    const Vec3 u{x, y, z};
    const Vec3 t = u.cross(v) * 2.0f;
    return v + t * w + u.cross(t);
  }
};

// Column-major 3x3 linear part plus translation.
struct Affine3 {
  Vec3 x_axis{1, 0, 0}, y_axis{0, 1, 0}, z_axis{0, 0, 1}, translation{};
  static constexpr Affine3 identity() { return {}; }
  static Affine3 from_scale_rotation_translation(Vec3 s, Quat r, Vec3 t) {
    return {r.rotate({s.x, 0, 0}), r.rotate({0, s.y, 0}), r.rotate({0, 0, s.z}), t};
  }
  Vec3 transform_vector(Vec3 v) const { return x_axis * v.x + y_axis * v.y + z_axis * v.z; }
  Vec3 transform_point(Vec3 p) const { return transform_vector(p) + translation; }
  friend Affine3 operator*(const Affine3& a, const Affine3& b) {
    return {a.transform_vector(b.x_axis), a.transform_vector(b.y_axis), a.transform_vector(b.z_axis),
            a.transform_point(b.translation)};
  }
  friend bool operator==(const Affine3&, const Affine3&) = default;
};

}  // namespace engine::math
