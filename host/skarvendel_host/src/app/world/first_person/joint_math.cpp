/*
 * Computes the rotations and affine matrices from which the leg pose is put together; the
 * functions keep no state, and orthonormal_to supplies the turning axis when shortest_arc meets
 * opposite vectors.
 */
#include "app/world/first_person/joint_math.hpp"

#include <cmath>
#include <limits>

namespace skarvendel_host::app::first_person {

using engine::Quat;
using engine::Vec3;

Vec3 orthonormal_to(Vec3 n) {
  // Taking the sign of n.z keeps s + n.z at least 1 in size, so the division holds; n = (0, 0, -1)
  // gives a = 0.5 and the result (0, -1, 0).
  const float s = std::copysign(1.0f, n.z);
  const float a = -1.0f / (s + n.z);
  const float b = n.x * n.y * a;
  return {b, s + n.y * n.y * a, -n.y};
}

Quat shortest_arc(Vec3 u, Vec3 v) {
  constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
  const float d = u.dot(v);
  if (d > 1.0f - 2.0f * kEpsilon) return Quat::identity();
  // For opposite vectors the cross product and 1 + d both go to zero, which leaves nothing to
  // normalise below.
  if (d < -1.0f + 2.0f * kEpsilon) return Quat::from_axis_angle(orthonormal_to(u), 3.14159265358979f);
  const Vec3 c = u.cross(v);
  return Quat{c.x, c.y, c.z, 1.0f + d}.normalize();
}

Quat rigid_rotation(const engine::Affine3& m) {
  Vec3 x = m.x_axis, y = m.y_axis, z = m.z_axis;
  const float lx = x.length(), ly = y.length(), lz = z.length();
  // A column of zero length is left as it is instead of being divided by zero.
  if (lx > 0) x = x * (1.0f / lx);
  if (ly > 0) y = y * (1.0f / ly);
  if (lz > 0) z = z * (1.0f / lz);
  if (m.determinant() < 0) x = -x;
  return Quat::from_mat3(x, y, z).normalize();
}

engine::Mat4 translation_matrix(Vec3 t) { return engine::Mat4::from_affine({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t}); }

engine::Mat4 rotation_matrix(Quat q) {
  return engine::Mat4::from_affine(engine::Affine3::from_scale_rotation_translation(Vec3::one(), q, Vec3::zero()));
}

engine::Mat4 inverse_affine(const engine::Mat4& m) { return engine::Mat4::from_affine(m.to_affine().inverse()); }

}  // namespace skarvendel_host::app::first_person
