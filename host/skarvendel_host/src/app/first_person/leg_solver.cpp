/*
 * Solves a two-bone leg as a triangle whose sides are the two bone lengths and the distance from
 * root to foot. The root stays fixed, the foot goes towards the target as far as the bones reach,
 * and the middle joint is placed on the side chosen by the pole. The rotations are then measured
 * from the old bone directions to the new ones.
 */
#include "app/first_person/leg_solver.hpp"

#include <algorithm>
#include <cmath>

#include "app/scene_routines/scene_routines.hpp"

namespace skarvendel_host::app::first_person {

namespace {

using engine::Quat;
using engine::Vec3;

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

// v normalised when its inverse length is finite and above 0.
std::optional<Vec3> normalised(Vec3 v) {
  // A zero vector gives an infinite inverse and an infinite length gives 0; both are refused.
  const float inv = 1.0f / v.length();
  if (!std::isfinite(inv) || !(inv > 0.0f)) return std::nullopt;
  return v * inv;
}

// Removes the part of v along dir, which must have unit length.
Vec3 without_along(Vec3 v, Vec3 dir) { return v - dir * v.dot(dir); }

Quat rotation_between(Vec3 u, Vec3 v) {
  const Vec3 c = u.cross(v);
  const float s = c.length();
  // Almost parallel or opposite directions have no usable cross product for an axis, so
  // rotation_arc handles them.
  if (s > 0.0000001f) {
    const float angle = std::atan2(s, std::clamp(u.dot(v), -1.0f, 1.0f));
    const Vec3 axis = c * (std::sin(angle / 2.0f) / s);
    return {axis.x, axis.y, axis.z, std::cos(angle / 2.0f)};
  }
  return scene_routines::rotation_arc(u, v);
}

}  // namespace

std::optional<TwoBoneSolution> solve_two_bone_ik(Vec3 end, Vec3 middle, Vec3 root, Vec3 target, Vec3 pole) {
  for (const Vec3 v : {end, middle, root, target, pole})
    if (!finite(v)) return std::nullopt;
  const float l1 = (middle - end).length(), l2 = (root - middle).length();
  if (!(l1 > 0.000001f) || !(l2 > 0.000001f) || !std::isfinite(l1) || !std::isfinite(l2) || !std::isfinite(l1 + l2))
    return std::nullopt;
  const Vec3 d = target - root;
  const float dist = d.length();
  if (!std::isfinite(dist)) return std::nullopt;
  // The margin keeps the leg from becoming fully straight or folded, where the triangle collapses.
  // Two bones of 0.5 give a reach from 0.00001 to 0.99999.
  const float eps = std::min(0.00001f * (l1 + l2), 0.25f * std::min(l1, l2));
  const float reach_min = std::fabs(l1 - l2) + eps, reach_max = l1 + l2 - eps;

  Vec3 dir;
  // With the target on the root there is no direction to it, so the old root-to-foot direction
  // serves, then the lower bone's.
  if (dist > 0.000001f)
    dir = d * (1.0f / dist);
  else if (const auto back = normalised(end - root))
    dir = *back;
  else
    dir = (end - middle) * (1.0f / l1);
  const float reach = std::clamp(dist, reach_min, reach_max);
  const Vec3 new_end = root + dir * reach;

  // The pole is used as a direction, not a point. If it runs along the leg, the old knee's side
  // decides, then the coordinate axis least aligned with the leg.
  std::optional<Vec3> bend = normalised(without_along(pole, dir));
  if (!bend) bend = normalised(without_along(middle - end, dir));
  if (!bend) {
    const Vec3 a = dir.abs();
    const Vec3 axis = a.x <= a.y && a.x <= a.z ? Vec3{1, 0, 0} : a.z < a.y ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    bend = normalised(without_along(axis, dir));
  }
  if (!bend) return std::nullopt;

  const double r = reach, a1 = l1, a2 = l2;
  // Law of cosines: lengths 3 and 4 at reach 5 put the knee 1.8 back from the foot along the leg
  // and 2.4 out to the side.
  const double a_wide = (r * r + a1 * a1 - a2 * a2) / (2.0 * r);
  const float a = static_cast<float>(a_wide);
  const float h = static_cast<float>(std::sqrt(std::max(0.0, a1 * a1 - a_wide * a_wide)));
  const Vec3 new_middle = new_end - dir * a + *bend * h;

  const auto lower_to = normalised(new_middle - new_end), upper_to = normalised(root - new_middle);
  if (!lower_to || !upper_to) return std::nullopt;
  const Quat lower = rotation_between((middle - end) * (1.0f / l1), *lower_to);
  const Quat upper = rotation_between((root - middle) * (1.0f / l2), *upper_to);
  if (!finite(new_end) || !finite(new_middle) || !finite(lower) || !finite(upper)) return std::nullopt;
  return TwoBoneSolution{lower, upper, new_end, new_middle, root};
}

}  // namespace skarvendel_host::app::first_person
