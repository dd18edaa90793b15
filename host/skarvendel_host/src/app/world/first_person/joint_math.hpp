#pragma once
// Small vector and rotation helpers of the first-person meshes.
//   orthonormal_to(n)      a unit vector at right angles to the unit vector n, continuous in n except
//                          across the sign of n.z: (b, s + n.y^2 a, -n.y) with s = copysign(1, n.z),
//                          a = -1 / (s + n.z), b = n.x n.y a
//   shortest_arc(u, v)     the rotation taking unit u onto unit v: identity when they are closer than
//                          1 - 2 x 2^-23 in dot product, a half turn about orthonormal_to(u) when opposite
//   rigid_rotation(m)      the rotation of an affine transform: columns divided by their lengths, the first
//                          negated when the determinant is negative
#include "engine/math/math.hpp"

namespace skarvendel_host::app::first_person {

engine::Vec3 orthonormal_to(engine::Vec3 n);
engine::Quat shortest_arc(engine::Vec3 u, engine::Vec3 v);
engine::Quat rigid_rotation(const engine::Affine3& m);
engine::Mat4 translation_matrix(engine::Vec3 t);
engine::Mat4 rotation_matrix(engine::Quat q);
// The inverse of an affine matrix (the row (0, 0, 0, 1) assumed).
engine::Mat4 inverse_affine(const engine::Mat4& m);

}  // namespace skarvendel_host::app::first_person
