/*
 * Solves the chain in closed form, without iterating. It picks a direction and a clamped distance
 * from the root toward the target, places the end there, picks a bend direction across that line,
 * and finds the middle joint from the triangle of the two bone lengths. The result is then
 * expressed as one rotation per bone, from its old direction to its new one. Directions that
 * degenerate have fallbacks, tried in order of preference.
 */
#include "app/world/first_person/two_bone_ik.hpp"

#include <algorithm>
#include <cmath>

#include "app/world/first_person/joint_math.hpp"

namespace skarvendel_host::app::first_person {

namespace {

using engine::Quat;
using engine::Vec3;

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

// A zero vector gives an infinite inverse and an infinite one gives zero; both are refused, as is
// NaN.
std::optional<Vec3> normalised(Vec3 v) {
  const float inverse = 1.0f / v.length();
  if (!std::isfinite(inverse) || !(inverse > 0)) return std::nullopt;
  return v * inverse;
}

Vec3 without_along(Vec3 v, Vec3 dir) { return v - dir * v.dot(dir); }

// Expects unit vectors. Dividing by s normalises the axis; when the vectors are nearly parallel or
// opposite, the cross product has no usable direction and shortest_arc takes over.
Quat rotation_between(Vec3 u, Vec3 v) {
  const Vec3 c = u.cross(v);
  const float s = c.length();
  if (s > 0.0000001f) {
    const float angle = std::atan2(s, std::clamp(u.dot(v), -1.0f, 1.0f));
    const Vec3 axis = c * (std::sin(angle * 0.5f) / s);
    return {axis.x, axis.y, axis.z, std::cos(angle * 0.5f)};
  }
  return shortest_arc(u, v);
}

}  // namespace

std::optional<TwoBoneSolution> solve_two_bone_ik(Vec3 e, Vec3 m, Vec3 r, Vec3 t, Vec3 p) {
  if (!finite(e) || !finite(m) || !finite(r) || !finite(t) || !finite(p)) return std::nullopt;
  const float l1 = (m - e).length(), l2 = (r - m).length();
  if (!std::isfinite(l1) || !std::isfinite(l2) || !(l1 > 0.000001f) || !(l2 > 0.000001f) || !std::isfinite(l1 + l2))
    return std::nullopt;
  const Vec3 d = t - r;
  const float dist = d.length();
  if (!std::isfinite(dist)) return std::nullopt;
  // The second bound keeps the range open for very unequal bones. Lengths 0.45 and 0.4 give a
  // margin of 0.0000085, so the reach runs from 0.0500085 to 0.8499915.
  const float eps = std::min(0.00001f * (l1 + l2), 0.25f * std::min(l1, l2));
  const float reach_min = std::fabs(l1 - l2) + eps, reach_max = l1 + l2 - eps;

  Vec3 dir;
  // With the target on the root, the chain keeps its present direction; if the end lies there too,
  // the first bone's direction serves.
  if (dist > 0.000001f)
    dir = d * (1.0f / dist);
  else if (const auto to_end = normalised(e - r))
    dir = *to_end;
  else
    dir = (e - m) * (1.0f / l1);

  const float reach = std::clamp(dist, reach_min, reach_max);
  const Vec3 end = r + dir * reach;

  // The pole is used as a direction, and only its part across the chain counts. If nothing is left
  // of it, the present bend is kept, and for a straight chain the coordinate axis least aligned
  // with it is taken.
  std::optional<Vec3> bend = normalised(without_along(p, dir));
  if (!bend) bend = normalised(without_along(m - e, dir));
  if (!bend) {
    const Vec3 a = dir.abs();
    const Vec3 axis = (a.x <= a.y && a.x <= a.z) ? Vec3{1, 0, 0} : (a.z < a.y ? Vec3{0, 0, 1} : Vec3{0, 1, 0});
    bend = normalised(without_along(axis, dir));
  }
  if (!bend) return std::nullopt;

  const double reach_d = reach, l1d = l1, l2d = l2;
  // Law of cosines: a is the distance from the end back along the chain to the point beside the
  // middle joint, h the joint's height above it. Bones of 5 and 5 with a reach of 8 give a = 4 and
  // h = 3.
  const double a_d = (reach_d * reach_d + l1d * l1d - l2d * l2d) / (2.0 * reach_d);
  const double h_d = std::sqrt(std::max(0.0, l1d * l1d - a_d * a_d));
  const auto a = static_cast<float>(a_d), h = static_cast<float>(h_d);
  const Vec3 middle = end - dir * a + *bend * h;

  const auto lower_to = normalised(middle - end), upper_to = normalised(r - middle);
  if (!lower_to || !upper_to) return std::nullopt;
  const Quat lower = rotation_between((m - e) * (1.0f / l1), *lower_to);
  const Quat upper = rotation_between((r - m) * (1.0f / l2), *upper_to);
  if (!finite(end) || !finite(middle) || !finite(lower) || !finite(upper)) return std::nullopt;
  return TwoBoneSolution{lower, upper, end, middle, r};
}

}  // namespace skarvendel_host::app::first_person
