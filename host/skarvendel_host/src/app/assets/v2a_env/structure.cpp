/*
 * Holds the ground geometry of placed models: the rectangle a turned model covers, the box before
 * a cathedral door, and an overlap test for turned rectangles. The first two turn points by the
 * same yaw convention, so their results agree for one placement. The door box carries a centre,
 * two perpendicular unit axes and half extents, the form the overlap test works on.
 */
#include "app/assets/v2a_env/structure.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace skarvendel_host::app::v2a_env {

Structure structure_from_bounds(const Vec3& bounds_min, const Vec3& bounds_max, float x, float z, float yaw_degrees,
                                float scale) {
  // The rotation about +Y by the yaw, as its unit quaternion turns a point.
  const float h = yaw_degrees * 0.017453292f * 0.5f;
  const float qy = std::sin(h), qw = std::cos(h);
  // Double-angle formulas give back the cosine and sine of the full yaw: 90 degrees gives c = 0, s
  // = 1, turning (1, 0) into (0, -1).
  const float c = qw * qw - qy * qy, s = 2.0f * qw * qy;
  const float x0 = bounds_min[0] * scale, x1 = bounds_max[0] * scale;
  const float z0 = bounds_min[2] * scale, z1 = bounds_max[2] * scale;
  Structure out;
  // The seeds are inverted so that the first corner replaces both; numeric_limits min() would not
  // do for the maximum, being a small positive number.
  out.min_x = out.min_z = std::numeric_limits<float>::max();
  out.max_x = out.max_z = -std::numeric_limits<float>::max();
  // All four corners are needed because a turn can make any of them the extreme. Bounds of x -1..1
  // and z -2..2 at 90 degrees give x -2..2 and z -1..1.
  for (const auto& [cx, cz] : std::array<std::array<float, 2>, 4>{{{x0, z0}, {x1, z0}, {x0, z1}, {x1, z1}}}) {
    const float rx = cx * c + cz * s, rz = cz * c - cx * s;
    out.min_x = std::min(out.min_x, rx), out.max_x = std::max(out.max_x, rx);
    out.min_z = std::min(out.min_z, rz), out.max_z = std::max(out.max_z, rz);
  }
  out.min_x += x, out.max_x += x, out.min_z += z, out.max_z += z;
  out.top = bounds_max[1] * scale;
  return out;
}

std::optional<ApproachBox> cathedral_approach_box(const EnvFile& contract, const Place& place) {
  const auto model = contract.models.find(place.model);
  if (model == contract.models.end() || !model->second.contract || model->second.contract->sockets.empty())
    return std::nullopt;
  const auto& sockets = model->second.contract->sockets;
  if (std::none_of(sockets.begin(), sockets.end(), [](const EnvSocket& s) { return s.name == "v1_cathedral_entry"; }))
    return std::nullopt;
  const auto door = std::find_if(sockets.begin(), sockets.end(), [](const EnvSocket& s) {
    return s.name == "native_door_aperture" && s.purpose == "aperture";
  });
  // Written as a negated comparison, the test also turns away a NaN width.
  if (door == sockets.end() || !door->width_m || !std::isfinite(*door->width_m) || !(*door->width_m > 0.0f))
    return std::nullopt;
  const float theta = place.yaw * 0.017453292f, c = std::cos(theta), sn = std::sin(theta);
  auto turn = [&](float x, float z) { return std::array<float, 2>{x * c + z * sn, -x * sn + z * c}; };
  const auto d = turn(door->direction[0], door->direction[2]);
  const float inverse = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1]);
  // A direction pointing straight up or down has no ground length, so its inverse is infinite and
  // no box results.
  if (!(std::isfinite(inverse) && inverse > 0.0f)) return std::nullopt;
  const std::array<float, 2> o{d[0] * inverse, d[1] * inverse};
  // The placement's and the contract's scales multiply, and the product applies to the door's
  // position and its width alike.
  const float s = place.scale * contract.scale;
  const auto a = turn(door->at[0] * s, door->at[2] * s);
  ApproachBox box;
  // With a half depth of 2.05 around a centre 1.95 out, the box runs from 0.10 behind the door to
  // 4.00 in front.
  box.centre = {place.at[0] + a[0] + 1.95f * o[0], place.at[1] + a[1] + 1.95f * o[1]};
  box.across = {o[1], -o[0]};
  box.outward = o;
  // A 2 m door at scale 1 gives 1.25, a margin of 0.25 on either side.
  box.half_width = *door->width_m * s * 0.5f + 0.25f;
  box.half_depth = 2.05f;
  return box;
}

bool rects_overlap(const GroundRect& a, const GroundRect& b) {
  const std::array<float, 2> d{b.centre[0] - a.centre[0], b.centre[1] - a.centre[1]};
  auto dot = [](const std::array<float, 2>& p, const std::array<float, 2>& q) { return p[0] * q[0] + p[1] * q[1]; };
  auto reach = [&](const GroundRect& r, const std::array<float, 2>& axis) {
    // Half the length of the rectangle's shadow on the axis, measured from its centre.
    return r.half_a * std::abs(dot(r.axis_a, axis)) + r.half_b * std::abs(dot(r.axis_b, axis));
  };
  // The comparison is strict, so touching counts as overlap: aligned squares of half extent 1
  // overlap with centres 2 apart and are separate at 2.1.
  for (const auto* axis : {&a.axis_a, &a.axis_b, &b.axis_a, &b.axis_b})
    if (std::abs(dot(d, *axis)) > reach(a, *axis) + reach(b, *axis)) return false;
  return true;
}

}  // namespace skarvendel_host::app::v2a_env
