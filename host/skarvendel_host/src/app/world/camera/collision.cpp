/*
 * Answers how far the third-person eye can move from its target before its sphere touches the
 * level. The rebuild turns the mesh into a triangle list and a hash grid of unit x/z cells, each
 * holding the indices of the triangles whose bounding rectangle covers it. camera_free_distance
 * samples the line to the wanted eye with camera_sphere_blocked, which measures the triangles of
 * the cells under the sphere. Queries leave the cache unchanged, and one that was never built
 * blocks nothing.
 */
#include "app/world/camera/collision.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace skarvendel_host::app::camera {

namespace {

using engine::Vec3;

// Bounds the cost of one triangle: at 256 by 256 units it can already enter 257 * 257 = 66049
// cells, so a stray far vertex would flood the grid.
constexpr float kMaxTriangleSpan = 256.0f;
constexpr float kSampleStep = 0.05f;
// 600 samples of 0.05 cover 30 units; longer sweeps keep the count and space the samples wider.
constexpr std::uint32_t kMaxSamples = 600;
constexpr int kBisections = 7;

// Float to a cell coordinate, saturating at the 32-bit limits, NaN as 0.
std::int32_t cell_of(float v) {
  // Floor, not truncation, so -0.2 lands in cell -1 and does not share cell 0 with +0.2. The
  // limits are tested before the cast because converting an out-of-range value is undefined.
  const double f = std::floor(static_cast<double>(v));
  if (std::isnan(f)) return 0;
  if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

Vec3 position_of(const core::LevelMeshVertex& v) {
  float p[3];
  // Copied bytewise because the vertex is a raw byte array; the position is its first three
  // floats.
  std::memcpy(p, v.bytes.data(), sizeof p);
  return {p[0], p[1], p[2]};
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void rebuild_collision_cache(CameraCollisionCache& cache, std::uint32_t revision,
                             std::span<const core::LevelMeshVertex> vertices, std::span<const std::uint32_t> indices) {
  cache.built = true;
  cache.revision = revision;
  // last_origin is left alone on purpose of the rebuild's scope: it belongs to the rig's origin
  // tracking, which must survive a new level mesh.
  cache.triangles.clear();
  cache.grid.clear();
  cache.bounds_valid = false;
  for (const auto& v : vertices) {
    const Vec3 p = position_of(v);
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
    // The first usable vertex seeds both ends. Starting from the zeros would stretch a level
    // spanning 40 to 80 down to 0. Vertices of triangles left out below still count towards the
    // extent.
    if (!cache.bounds_valid) {
      cache.min_x = cache.max_x = p.x;
      cache.min_z = cache.max_z = p.z;
      cache.bounds_valid = true;
      continue;
    }
    cache.min_x = std::min(cache.min_x, p.x);
    cache.max_x = std::max(cache.max_x, p.x);
    cache.min_z = std::min(cache.min_z, p.z);
    cache.max_z = std::max(cache.max_z, p.z);
  }
  const std::size_t n = vertices.size();
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
    if (ia >= n || ib >= n || ic >= n) continue;
    // The flags are combined first, so one marked corner drops the triangle: 0x02, 0x00 and 0x10
    // give 0x12, and 0x12 & 0x19 is not zero.
    if (((vertices[ia].bytes[32] | vertices[ib].bytes[32] | vertices[ic].bytes[32]) & 0x19) != 0) continue;
    const Vec3 a = position_of(vertices[ia]), b = position_of(vertices[ib]), c = position_of(vertices[ic]);
    if (!finite(a) || !finite(b) || !finite(c)) continue;
    if ((b - a).cross(c - a).length_squared() < 1e-12f) continue;
    const float x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
    const float z0 = std::min({a.z, b.z, c.z}), z1 = std::max({a.z, b.z, c.z});
    if (x1 - x0 > kMaxTriangleSpan || z1 - z0 > kMaxTriangleSpan) continue;
    const std::uint64_t index = cache.triangles.size();
    cache.triangles.push_back({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
    // The 64-bit counters can step past a saturated 32-bit limit without overflowing. A triangle
    // over x 1.2 to 2.7 and z 0.1 to 0.9 is entered in cells (1, 0) and (2, 0).
    for (std::int64_t i = cell_of(x0); i <= cell_of(x1); ++i)
      for (std::int64_t j = cell_of(z0); j <= cell_of(z1); ++j)
        cache.grid[{static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)}].push_back(index);
  }
}

float point_triangle_distance_squared(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
  // The closest point by the regions of the vertices, the edges and the face.
  const Vec3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0 && d2 <= 0) return ap.length_squared();
  const Vec3 bp = p - b;
  const float d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0 && d4 <= d3) return bp.length_squared();
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const float v = d1 / (d1 - d3);
    return (p - (a + ab * v)).length_squared();
  }
  const Vec3 cp = p - c;
  const float d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0 && d5 <= d6) return cp.length_squared();
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    const float w = d2 / (d2 - d6);
    return (p - (a + ac * w)).length_squared();
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return (p - (b + (c - b) * w)).length_squared();
  }
  // For a unit right triangle at the origin in the ground plane and p = (0.25, 2, 0.25), va is 0.5
  // and vb and vc are 0.25, so the closest point is (0.25, 0, 0.25) and the result is 4.
  const float denominator = va + vb + vc;
  if (std::abs(denominator) < 1e-12f) return std::min({ap.length_squared(), bp.length_squared(), cp.length_squared()});
  const float v = vb / denominator, w = vc / denominator;
  return (p - (a + ab * v + ac * w)).length_squared();
}

bool camera_sphere_blocked(const CameraCollisionCache& cache, Vec3 p, float r) {
  // The whole sphere must fit inside the extent: with bounds from 0 to 40 and r 0.1, x = 0.05 is
  // blocked. Height is not limited.
  if (cache.bounds_valid &&
      (p.x < cache.min_x + r || p.z < cache.min_z + r || p.z > cache.max_z - r || p.x > cache.max_x - r))
    return true;
  const float r2 = r * r;
  // Covers each cell the sphere's footprint reaches: x = 3.95 with r 0.1 needs cells 3 and 4. A
  // triangle listed in several of them is just tested again.
  for (std::int64_t i = cell_of(p.x - r); i <= cell_of(p.x + r); ++i) {
    for (std::int64_t j = cell_of(p.z - r); j <= cell_of(p.z + r); ++j) {
      const auto cell = cache.grid.find({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
      if (cell == cache.grid.end()) continue;
      for (std::uint64_t t : cell->second) {
        const auto& q = cache.triangles[t];
        if (point_triangle_distance_squared(p, {q[0], q[1], q[2]}, {q[3], q[4], q[5]}, {q[6], q[7], q[8]}) <= r2)
          return true;
      }
    }
  }
  return false;
}

float camera_free_distance(const CameraCollisionCache& cache, Vec3 target, Vec3 wanted, float radius) {
  const Vec3 d = wanted - target;
  const float length = d.length();
  // Written as a negation so that a NaN length leaves here too, along with one too short to sweep.
  if (!(length >= 1e-5f)) return length;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<double>(std::ceil(length / kSampleStep), kMaxSamples));
  if (n == 0) return length;
  for (std::uint32_t i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    if (!camera_sphere_blocked(cache, target + d * t, radius)) continue;
    // The bisection keeps hi blocked and lo at the last free sample, or at the untested start when
    // the first sample is blocked. Returning lo stays on the free side; seven halvings of a 0.05
    // step leave about 0.0004.
    float lo = static_cast<float>(i - 1) / static_cast<float>(n), hi = t;
    for (int k = 0; k < kBisections; ++k) {
      const float mid = (lo + hi) * 0.5f;
      if (camera_sphere_blocked(cache, target + d * mid, radius))
        hi = mid;
      else
        lo = mid;
    }
    return lo * length;
  }
  return length;
}

}  // namespace skarvendel_host::app::camera
