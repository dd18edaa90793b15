/*
 * Finds the ground rectangle of a scaled, turned and moved model by turning the four corners of
 * its bounds and taking their extremes.
 */
#include "app/v2a_env/structure.hpp"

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
  // The double-angle formulas give the cosine and sine of the whole yaw: at 90 degrees c is 0 and
  // s is 1, so corner (2, 1) lands on (1, -2).
  const float c = qw * qw - qy * qy, s = 2.0f * qw * qy;
  const float x0 = bounds_min[0] * scale, x1 = bounds_max[0] * scale;
  const float z0 = bounds_min[2] * scale, z1 = bounds_max[2] * scale;
  Structure out;
  out.min_x = out.min_z = std::numeric_limits<float>::max();
  out.max_x = out.max_z = -std::numeric_limits<float>::max();
  for (const auto& [cx, cz] : std::array<std::array<float, 2>, 4>{{{x0, z0}, {x1, z0}, {x0, z1}, {x1, z1}}}) {
    const float rx = cx * c + cz * s, rz = cz * c - cx * s;
    out.min_x = std::min(out.min_x, rx), out.max_x = std::max(out.max_x, rx);
    out.min_z = std::min(out.min_z, rz), out.max_z = std::max(out.max_z, rz);
  }
  // Moved last, since the model turns about its own origin.
  out.min_x += x, out.max_x += x, out.min_z += z, out.max_z += z;
  out.top = bounds_max[1] * scale;
  return out;
}

}  // namespace skarvendel_host::app::v2a_env
