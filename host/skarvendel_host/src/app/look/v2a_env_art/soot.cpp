/*
 * Finds where wall fires leave soot. soot_candidates picks the flame points from the level
 * analysis, soot_source_for measures the captured wall triangles behind one point, and
 * cathedral_soot_sources chains the two and keeps the points with room for a smear. Nothing is
 * kept between calls.
 */
#include "app/look/v2a_env_art/soot.hpp"

#include <algorithm>
#include <cmath>

#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/mesh_builders.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"

namespace skarvendel_host::app::v2a_env_art {

std::optional<SootSource> soot_source_for(std::span<const std::uint64_t> wall_triangles,
                                          const v2a_env::CapturedLevel& captured, const SootCandidate& candidate) {
  using engine::Vec3;
  const Vec3 p = candidate.position, n = candidate.normal;
  const Vec3 q = p - n * 0.22f;
  // The position along the wall's horizontal direction.
  const auto along = [&](Vec3 v) { return v.x * n.z - v.z * n.x; };
  const float tq = along(q);
  float top = 0.0f;
  for (const std::uint64_t t : wall_triangles) {
    if (t >= captured.indices.size() / 3) continue;  // its indices would run past the list
    Vec3 corners[3];
    bool inside = true;
    for (std::size_t k = 0; k < 3 && inside; ++k) {
      const std::uint32_t i = captured.indices[3 * t + k];
      inside = i < captured.vertices.size();
      if (inside) corners[k] = captured_vec3(captured.vertices[i], 0);
    }
    if (!inside) continue;
    // All three corners must lie within 0.04 of the plane through q, which leaves out side walls
    // and walls at another depth.
    if (std::any_of(std::begin(corners), std::end(corners), [&](Vec3 v) { return std::abs((v - q).dot(n)) > 0.04f; }))
      continue;
    const float a = along(corners[0]), b = along(corners[1]), c = along(corners[2]);
    if (tq < std::min({a, b, c}) || tq > std::max({a, b, c})) continue;
    // The highest corner counts even where the triangle is lower at tq, so either half of a wall
    // quad gives its full height.
    top = std::max({top, corners[0].y, corners[1].y, corners[2].y});
  }
  // With top at 3 and the candidate at y 1.5, 1.42 is free and w is capped at 0.86; the centre
  // then lies at y 2.01 and the length is 0.43.
  const float w = std::min(top - p.y - 0.08f, 0.86f);
  // The negated comparison also turns a NaN height into no smear.
  if (!(w > 0.05f)) return std::nullopt;
  return SootSource{p - n * 0.205f + Vec3{0, 0.08f + w / 2, 0}, n, w / 2};
}

std::vector<SootCandidate> soot_candidates(const v2a_env::CapturedLevel& captured, const LevelAnalysis& analysis) {
  if (captured.level_type != 1 && captured.level_type != 2) return {};
  const LevelGeometry level = LevelGeometry::of(captured);
  const LevelTopology topology = level_topology(analysis);
  const WallInputs inputs{analysis.wall_triangles, topology};
  std::vector<SootCandidate> out;
  for (const WallAnchor& a :
       wall_fire_anchors(find_wall_sconce_anchors(level, inputs), find_niche_anchors(level, inputs)))
    out.push_back({a.position, a.normal});
  return out;
}

std::vector<SootSource> cathedral_soot_sources(const v2a_env::CapturedLevel& captured, const LevelAnalysis& analysis) {
  std::vector<SootSource> out;
  for (const SootCandidate& c : soot_candidates(captured, analysis))
    if (const auto s = soot_source_for(analysis.wall_triangles, captured, c)) out.push_back(*s);
  return out;
}

}  // namespace skarvendel_host::app::v2a_env_art
