/*
 * Turns ground positions into sort keys for the placement passes. Both sorts call proximity_class
 * once per candidate, which reduces the two point lists to a class and a squared distance, and
 * then pass the distance through total_order_key. The cell hash stands apart and depends only on
 * its three arguments.
 */
#include "app/look/placement_order.hpp"

#include <cmath>
#include <limits>
#include <tuple>

namespace skarvendel_host::app {

namespace {

// Converting NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// answered before the cast.
std::int32_t saturating_int(float v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// The smallest squared ground distance to the points, NaN distances ignored; +infinity for none.
float nearest(float x, float z, std::span<const std::array<float, 2>> points) {
  float best = std::numeric_limits<float>::infinity();
  for (const auto& p : points) {
    const float d = (x - p[0]) * (x - p[0]) + (z - p[1]) * (z - p[1]);
    if (d < best) best = d;
  }
  return best;
}

}  // namespace

std::uint32_t quarter_tile_key(float x, float z, std::uint8_t level) {
  // Flooring gives cells of equal width on both sides of zero: x = -0.1 gives -0.4 and cell -1,
  // while x = 0.1 gives cell 0.
  const auto qx = static_cast<std::uint32_t>(saturating_int(std::floor(4.0f * x)));
  const auto qz = static_cast<std::uint32_t>(saturating_int(std::floor(4.0f * z)));
  const std::uint32_t s = std::uint32_t{level} * 7919u;
  std::uint32_t h = ((qx ^ s) * 0x8DA6B343u) ^ ((qz ^ 5u) * 0xD8163841u);
  h ^= h >> 13;
  h *= 0x85EBCA6Bu;
  h ^= h >> 16;
  return h;
}

ProximityClass proximity_class(float x, float z, std::span<const std::array<float, 2>> a,
                               std::span<const std::array<float, 2>> b) {
  const float da = nearest(x, z, a), db = nearest(x, z, b);
  // Limits are squared and exclusive: 144 is 12 tiles, 64 is 8. A is tested first, so 11 tiles
  // from A and 1 from B is still class 0.
  if (da < 144.0f) return {0, da};
  if (b.empty()) return {2, da};
  if (db < 64.0f) return {1, db};
  return (da < db || std::isnan(db)) ? ProximityClass{2, da} : ProximityClass{2, db};
}

void order_detail_candidates(std::vector<DetailCandidate>& items, std::span<const std::array<float, 2>> a,
                             std::span<const std::array<float, 2>> b) {
  stable_order_by(items, [&](const DetailCandidate& c) {
    const ProximityClass p = proximity_class(c.x, c.z, a, b);
    return std::tuple{p.value_class, total_order_key(p.value), c.id};
  });
}

void order_fixture_candidates(std::vector<std::array<float, 2>>& items, std::span<const std::array<float, 2>> a,
                              std::span<const std::array<float, 2>> b) {
  stable_order_by(items, [&](const std::array<float, 2>& c) {
    const ProximityClass p = proximity_class(c[0], c[1], a, b);
    return std::pair{p.value_class, total_order_key(p.value)};
  });
}

}  // namespace skarvendel_host::app
