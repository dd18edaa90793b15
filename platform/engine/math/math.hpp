/*
 * Plain value types that treat vectors as columns, so in a product of rotations, affine transforms
 * or matrices the right operand acts first. A typical path turns scale, rotation and translation
 * into an Affine3, multiplies these down a hierarchy, and widens the result to Mat4 for
 * projection. Decomposition leads back to the separate parts, which can be interpolated with lerp
 * and slerp. Angles are in radians, and rotating by a Quat assumes unit length.
 */
#pragma once
// Small vector math for transforms: Vec2, Vec3, Vec4, Quat (unit rotation, x y z w), Affine3 (3x3
// linear part in columns plus translation) and Mat4 (four columns), enough for the hierarchy, cameras,
// bounds, culling, skinning and animation (lerp, slerp, matrix decomposition).

#include <array>
#include <cmath>

namespace engine::inline math {

struct Vec2 {
  float x = 0, y = 0;
  // Equality is exact for each component, with no tolerance, and a NaN component makes a vector
  // unequal even to itself.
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
  // Order matters: x cross y gives +z, and swapping the operands flips the sign.
  Vec3 cross(Vec3 b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
  float length() const { return std::sqrt(dot(*this)); }
  float length_squared() const { return dot(*this); }
  // The unit vector, or zero for a zero vector.
  Vec3 normalize_or_zero() const {
    const float n = length();
    // The test also fails for a NaN length, which therefore gives zero too.
    return n > 0 ? *this * (1.0f / n) : Vec3{};
  }
  Vec3 abs() const { return {std::fabs(x), std::fabs(y), std::fabs(z)}; }
  // fmin and fmax return the other operand when one is NaN, so a single NaN component does not
  // spread through accumulated bounds.
  static Vec3 min(Vec3 a, Vec3 b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
  static Vec3 max(Vec3 a, Vec3 b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }
  // t is not clamped; values outside 0..1 extrapolate.
  static Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const Vec4&, const Vec4&) = default;
  friend Vec4 operator+(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
  friend Vec4 operator-(Vec4 a, Vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
  friend Vec4 operator*(Vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
  float dot(Vec4 b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
  // Drops w without dividing by it; project_point3 is the one that divides.
  Vec3 truncate() const { return {x, y, z}; }
};

struct Quat {
  // w defaults to 1, so a default Quat is no rotation rather than an invalid zero.
  float x = 0, y = 0, z = 0, w = 1;
  static constexpr Quat identity() { return {0, 0, 0, 1}; }
  // The axis may have any length, since it is normalised here; a zero axis is replaced by +z. Half
  // the angle is used because rotate applies the quaternion on both sides in effect: a half turn
  // about y gives about (0, 1, 0, 0).
  static Quat from_axis_angle(Vec3 axis, float angle) {
    const float s = std::sin(angle * 0.5f), n = axis.length();
    const Vec3 a = n > 0 ? axis * (1.0f / n) : Vec3{0, 0, 1};
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
  }
  static Quat from_rotation_y(float angle) { return from_axis_angle({0, 1, 0}, angle); }
  // The rotation of an orthonormal matrix given by its columns.
  static Quat from_mat3(Vec3 x, Vec3 y, Vec3 z) {
    // Each branch divides by four times one component, chosen so that it is not near zero. A
    // positive trace means w is above 0.5; otherwise the largest diagonal entry picks x, y or z.
    // For a half turn about x the diagonal is 1, -1, -1, so the trace is -1, s is 4 and the result
    // is (1, 0, 0, 0).
    const float trace = x.x + y.y + z.z;
    Quat q;
    if (trace > 0) {
      const float s = std::sqrt(trace + 1.0f) * 2.0f;
      q = {(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25f * s};
    } else if (x.x > y.y && x.x > z.z) {
      const float s = std::sqrt(1.0f + x.x - y.y - z.z) * 2.0f;
      q = {0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
    } else if (y.y > z.z) {
      const float s = std::sqrt(1.0f + y.y - x.x - z.z) * 2.0f;
      q = {(y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s};
    } else {
      const float s = std::sqrt(1.0f + z.z - x.x - y.y) * 2.0f;
      q = {(z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s};
    }
    // Removes the small length error left by rounding or by columns that are not quite
    // orthonormal.
    return q.normalize();
  }
  friend bool operator==(const Quat&, const Quat&) = default;
  friend Quat operator+(Quat a, Quat b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
  friend Quat operator*(Quat a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
  friend Quat operator-(Quat a) { return {-a.x, -a.y, -a.z, -a.w}; }
  float dot(Quat b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
  float length() const { return std::sqrt(dot(*this)); }
  // The unit quaternion; the identity for a zero or non-finite one.
  Quat normalize() const {
    const float n = length();
    if (!(n > 0) || !std::isfinite(n)) return identity();
    const float k = 1.0f / n;
    return {x * k, y * k, z * k, w * k};
  }
  // Spherical interpolation along the shorter arc (normalised linear interpolation when the two are
  // almost equal).
  static Quat slerp(Quat a, Quat b, float t) {
    float d = a.dot(b);
    // q and -q are the same rotation, so a negative dot product means the other sign of b is
    // nearer.
    if (d < 0) {
      b = -b;
      d = -d;
    }
    // Close to 1 the sine below approaches zero and the division would lose precision.
    if (d > 0.9995f) return (a + (b + -a) * t).normalize();
    const float theta = std::acos(std::fmin(d, 1.0f)), s = std::sin(theta);
    // The weights keep the angular speed constant. For perpendicular quaternions at t = 0.5 both
    // are about 0.707.
    const float wa = std::sin((1.0f - t) * theta) / s, wb = std::sin(t * theta) / s;
    return (a * wa + b * wb).normalize();
  }
  // Applies b first, then a. The product is not renormalised, so long chains slowly drift from
  // unit length.
  friend Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  // Gives the same result as q * v * conjugate(q) with two cross products, for a unit quaternion
  // only. A quarter turn about y takes (0, 0, 1) to (1, 0, 0).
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
  // Scales first, then rotates, then translates: each column is a scaled basis axis after
  // rotation. r must have unit length.
  static Affine3 from_scale_rotation_translation(Vec3 s, Quat r, Vec3 t) {
    return {r.rotate({s.x, 0, 0}), r.rotate({0, s.y, 0}), r.rotate({0, 0, s.z}), t};
  }
  // For directions and offsets, which translation must not move; positions go through
  // transform_point.
  Vec3 transform_vector(Vec3 v) const { return x_axis * v.x + y_axis * v.y + z_axis * v.z; }
  Vec3 transform_point(Vec3 p) const { return transform_vector(p) + translation; }
  // Applies b first, so a parent's transform stands on the left of its child's. The translation of
  // b is a position in a's space and is therefore transformed as a point.
  friend Affine3 operator*(const Affine3& a, const Affine3& b) {
    return {a.transform_vector(b.x_axis), a.transform_vector(b.y_axis), a.transform_vector(b.z_axis),
            a.transform_point(b.translation)};
  }
  // Signed volume scale of the linear part: negative when it mirrors, zero when it flattens space.
  float determinant() const { return x_axis.dot(y_axis.cross(z_axis)); }
  // The inverse transform; the identity for a singular linear part.
  Affine3 inverse() const {
    const float det = determinant();
    if (det == 0 || !std::isfinite(det)) return identity();
    const float k = 1.0f / det;
    // Rows of the inverse are the cross products of the columns.
    const Vec3 r0 = y_axis.cross(z_axis) * k, r1 = z_axis.cross(x_axis) * k, r2 = x_axis.cross(y_axis) * k;
    // The constructor takes columns, so the rows are transposed while being stored.
    Affine3 inv{{r0.x, r1.x, r2.x}, {r0.y, r1.y, r2.y}, {r0.z, r1.z, r2.z}, {}};
    // Needs the inverted linear part to be in place already. For a scale of 2 with translation (4,
    // 0, 0) this gives (-2, 0, 0).
    inv.translation = -inv.transform_vector(translation);
    return inv;
  }
  // The linear part that transforms normals (inverse transpose), without translation.
  Affine3 normal_matrix() const {
    const float det = determinant();
    if (det == 0 || !std::isfinite(det)) return identity();
    const float k = 1.0f / det;
    // The same cross products as in inverse, but stored as columns, which is the transpose. Scale
    // (2, 1, 1) shrinks the x of a normal by half, so results need normalising afterwards.
    return {y_axis.cross(z_axis) * k, z_axis.cross(x_axis) * k, x_axis.cross(y_axis) * k, {}};
  }
  // Scale, rotation and translation whose composition is this transform (a negative determinant flips
  // the X scale).
  void to_scale_rotation_translation(Vec3& scale, Quat& rotation, Vec3& translation_out) const {
    // A quaternion cannot hold a mirroring, so it moves into the X scale. A scale of (1, -2, 1)
    // comes back as (-1, 2, 1) with a half turn about z, which composes to the same transform.
    const float sign = determinant() < 0 ? -1.0f : 1.0f;
    scale = {x_axis.length() * sign, y_axis.length(), z_axis.length()};
    translation_out = translation;
    // A collapsed axis has no direction to recover, and dividing by its scale would give
    // infinities.
    if (scale.x == 0 || scale.y == 0 || scale.z == 0) {
      rotation = Quat::identity();
      return;
    }
    // Dividing by the signed scale leaves unit columns without mirroring, as from_mat3 expects;
    // they must also be perpendicular, so shear cannot be represented.
    rotation = Quat::from_mat3(x_axis * (1.0f / scale.x), y_axis * (1.0f / scale.y), z_axis * (1.0f / scale.z));
  }
  friend bool operator==(const Affine3&, const Affine3&) = default;
};

// Column-major 4x4 matrix.
struct Mat4 {
  Vec4 x_axis{1, 0, 0, 0}, y_axis{0, 1, 0, 0}, z_axis{0, 0, 1, 0}, w_axis{0, 0, 0, 1};
  static constexpr Mat4 identity() { return {}; }
  static Mat4 from_affine(const Affine3& a) {
    // w is 0 for the axes and 1 for the translation, so only vectors with a nonzero w are
    // translated.
    return {{a.x_axis.x, a.x_axis.y, a.x_axis.z, 0},
            {a.y_axis.x, a.y_axis.y, a.y_axis.z, 0},
            {a.z_axis.x, a.z_axis.y, a.z_axis.z, 0},
            {a.translation.x, a.translation.y, a.translation.z, 1}};
  }
  // m must point to at least 16 floats, column after column, with the translation in m[12] to
  // m[14].
  static Mat4 from_cols_array(const float* m) {
    return {
        {m[0], m[1], m[2], m[3]}, {m[4], m[5], m[6], m[7]}, {m[8], m[9], m[10], m[11]}, {m[12], m[13], m[14], m[15]}};
  }
  // The affine part (the last row is taken as 0 0 0 1).
  Affine3 to_affine() const { return {x_axis.truncate(), y_axis.truncate(), z_axis.truncate(), w_axis.truncate()}; }
  // An index other than 0, 1 or 2 selects the last column.
  Vec4 col(int i) const { return i == 0 ? x_axis : i == 1 ? y_axis : i == 2 ? z_axis : w_axis; }
  // Rows are not stored, so one component is gathered from each column.
  Vec4 row(int i) const {
    auto pick = [i](const Vec4& c) { return i == 0 ? c.x : i == 1 ? c.y : i == 2 ? c.z : c.w; };
    return {pick(x_axis), pick(y_axis), pick(z_axis), pick(w_axis)};
  }
  Vec4 operator*(Vec4 v) const { return x_axis * v.x + y_axis * v.y + z_axis * v.z + w_axis * v.w; }
  // Each column of the product is the matching column of b transformed by a.
  friend Mat4 operator*(const Mat4& a, const Mat4& b) {
    return {a * b.x_axis, a * b.y_axis, a * b.z_axis, a * b.w_axis};
  }
  // The point after the perspective divide.
  Vec3 project_point3(Vec3 p) const {
    // The division needs a nonzero c.w, which under a perspective matrix excludes points in the
    // plane of the eye.
    const Vec4 c = *this * Vec4{p.x, p.y, p.z, 1};
    return Vec3{c.x, c.y, c.z} * (1.0f / c.w);
  }
  // Uses the layout that from_cols_array reads, so the two round-trip.
  std::array<float, 16> to_cols_array() const {
    return {x_axis.x, x_axis.y, x_axis.z, x_axis.w, y_axis.x, y_axis.y, y_axis.z, y_axis.w,
            z_axis.x, z_axis.y, z_axis.z, z_axis.w, w_axis.x, w_axis.y, w_axis.z, w_axis.w};
  }
  friend bool operator==(const Mat4&, const Mat4&) = default;
};

}  // namespace engine::inline math
