#pragma once
// Ray results against Embree's: the same hit or miss for every ray, distances within 1e-4 relative.
// A ray that passes an edge of the nearer triangle within rounding (a barycentric within 1e-6 of 0)
// may be hit by one side and missed by the other; such edge ties are counted apart and allowed only
// at a rate far below a real fault's (one in 10,000 rays).

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "embree_scene.hpp"
#include "ray_scenes.hpp"

namespace ray_test {

struct TraceResult {
  bool hit = false;
  float t = 0;
  float u = 0, v = 0;
};

inline bool on_edge(double u, double v) { return std::min({u, v, 1 - u - v}) < 1e-6; }

// The barycentrics, in double, of the point at t along the ray on the triangle.
inline bool point_on_edge(const Triangle9& tri, const Ray& r, float t) {
  double p[3], a[3], b[3], c[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = double(r.origin[k]) + double(t) * r.direction[k];
    a[k] = tri[k];
    b[k] = double(tri[3 + k]) - tri[k];
    c[k] = double(tri[6 + k]) - tri[k];
  }
  // Solve p - a = u b + v c in the least-squares sense.
  double q[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const double bb = dot(b, b), bc = dot(b, c), cc = dot(c, c), qb = dot(q, b), qc = dot(q, c);
  const double det = bb * cc - bc * bc;
  if (det == 0) return true;
  return on_edge((qb * cc - qc * bc) / det, (qc * bb - qb * bc) / det);
}

inline bool distance_matches(float got, float want) { return std::fabs(got - want) <= 1e-4f * std::fabs(want); }

// Empty when every ray matches; otherwise the count of mismatches and the first few of them.
// `world` is the oracle's triangle list.
inline std::string mismatches(const host_test::EmbreeScene& oracle, const std::vector<Triangle9>& world,
                              const std::vector<Ray>& rays, const std::vector<TraceResult>& got) {
  std::ostringstream out;
  std::size_t bad = 0, hits = 0, ties = 0;
  for (std::size_t i = 0; i < rays.size(); ++i) {
    const auto want = oracle.cast(rays[i].origin, rays[i].direction, rays[i].t_min, rays[i].t_max);
    hits += want.has_value();
    const bool ok = want ? got[i].hit && distance_matches(got[i].t, want->distance) : !got[i].hit;
    if (ok) continue;
    const bool ours_nearer = got[i].hit && (!want || got[i].t < want->distance);
    if (ours_nearer ? on_edge(got[i].u, got[i].v) : point_on_edge(world[want->triangle], rays[i], want->distance)) {
      ++ties;
      continue;
    }
    if (bad++ < 5)
      out << "ray " << i << ": expected " << (want ? "hit at " + std::to_string(want->distance) : std::string("miss"))
          << ", got " << (got[i].hit ? "hit at " + std::to_string(got[i].t) : std::string("miss")) << "\n";
  }
  if (ties > rays.size() / 10000) out << ties << " edge ties\n";
  if (bad == 0) {
    // A comparison where (almost) nothing is hit, or everything is, proves little.
    if (hits < rays.size() / 10 || hits > rays.size() - rays.size() / 10)
      out << "the rays do not exercise both outcomes: " << hits << " hits of " << rays.size() << "\n";
    return out.str();
  }
  return std::to_string(bad) + " of " + std::to_string(rays.size()) + " rays differ\n" + out.str();
}

// Visibility against Embree's occlusion query.
inline std::string visibility_mismatches(const host_test::EmbreeScene& oracle, const std::vector<Ray>& rays,
                                         const std::vector<bool>& blocked) {
  std::size_t bad = 0;
  std::ostringstream out;
  for (std::size_t i = 0; i < rays.size(); ++i) {
    const bool want = oracle.occluded(rays[i].origin, rays[i].direction, rays[i].t_min, rays[i].t_max);
    if (want == blocked[i]) continue;
    if (bad++ < 5) out << "ray " << i << ": expected " << (want ? "blocked" : "clear") << "\n";
  }
  return bad == 0 ? std::string() : std::to_string(bad) + " rays differ\n" + out.str();
}

}  // namespace ray_test
