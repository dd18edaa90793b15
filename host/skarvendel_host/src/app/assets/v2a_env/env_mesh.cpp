/*
 * Works out texture coordinates, triangle winding, merged line intervals and instance placement
 * for meshes, as free functions that keep no state between calls. Index lists are checked against
 * the vertices they point into, and a bad index gives an empty result rather than a partial one.
 * Inputs are left untouched, and results come back as new values.
 */
#include "app/assets/v2a_env/env_mesh.hpp"

#include <algorithm>
#include <cmath>

#include "app/frame/float_order.hpp"

namespace skarvendel_host::app::v2a_env {

namespace {

using app::total_order_key;

engine::Vec3 position_of(const EnvMeshVertex& v) { return {v.x, v.y, v.z}; }

}  // namespace

std::array<float, 2> planar_texture_coordinate(const EnvMeshVertex& p, const PlanarRepeat& r) {
  const float along_x = (p.x + r.origin_x) / r.along_x, along_z = (p.z + r.origin_z) / r.along_z;
  // Example for a wall: normal (1, 0, 0), y 3 and vertical 2 give u from z and v = -1.5. On a tie
  // between |nx| and |nz|, u follows x.
  if (std::abs(p.ny) > 0.5f) return {along_x, along_z};
  return {std::abs(p.nx) > std::abs(p.nz) ? along_z : along_x, -p.y / r.vertical};
}

std::vector<std::array<float, 2>> planar_texture_coordinates(std::span<const EnvMeshVertex> vertices,
                                                             const PlanarRepeat& repeat) {
  std::vector<std::array<float, 2>> out;
  out.reserve(vertices.size());
  for (const EnvMeshVertex& v : vertices) out.push_back(planar_texture_coordinate(v, repeat));
  return out;
}

std::vector<std::uint32_t> wound_triangles(std::span<const EnvMeshVertex> vertices,
                                           std::span<const std::uint32_t> indices) {
  // One or two leftover indices are dropped: 8 indices are read as 6, two triangles.
  const std::size_t whole = indices.size() - indices.size() % 3;
  // Checking the whole list first lets the loop below index the vertices without further tests.
  for (std::size_t i = 0; i < whole; ++i)
    if (indices[i] >= vertices.size()) return {};
  std::vector<std::uint32_t> out;
  out.reserve(whole);
  for (std::size_t t = 0; t < whole; t += 3) {
    const std::uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    const EnvMeshVertex& v0 = vertices[i0];
    const engine::Vec3 p0 = position_of(v0);
    const engine::Vec3 face = (position_of(vertices[i1]) - p0).cross(position_of(vertices[i2]) - p0);
    const engine::Vec3 normal{v0.nx, v0.ny, v0.nz};
    // A zero product, as from a triangle without area, keeps the given order.
    if (normal.dot(face) < 0.0f)
      out.insert(out.end(), {i0, i2, i1});
    else
      out.insert(out.end(), {i0, i1, i2});
  }
  return out;
}

std::vector<MergedSpans> merge_spans(const std::map<SpanKey, std::vector<Span>>& groups) {
  std::vector<MergedSpans> out;
  out.reserve(groups.size());
  for (const auto& [key, spans] : groups) {
    // The groups are const, so sorting needs a copy.
    std::vector<Span> sorted = spans;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Span& a, const Span& b) { return total_order_key(a.first) < total_order_key(b.first); });
    MergedSpans merged{static_cast<float>(key.second) / 100.0f, key.first, {}};
    for (const Span& s : sorted) {
      // Comparing with the last run alone is enough because starts ascend: (0, 1), (1.01, 2),
      // (2.5, 3) become (0, 2), (2.5, 3).
      if (!merged.runs.empty() && s.first <= merged.runs.back().second + kSpanJoinTolerance) {
        // A span inside the run must not shorten it: (1, 2) after (0, 5) leaves the end at 5.
        if (s.second > merged.runs.back().second) merged.runs.back().second = s.second;
      } else {
        merged.runs.push_back(s);
      }
    }
    out.push_back(std::move(merged));
  }
  return out;
}

engine::Vec3 rotate_by(engine::Quat q, engine::Vec3 v) {
  const engine::Vec3 u{q.x, q.y, q.z};
  // Length is kept for a unit quaternion only; otherwise the result grows by its squared norm.
  return v * (q.w * q.w - u.dot(u)) + u * (2.0f * u.dot(v)) + u.cross(v) * (2.0f * q.w);
}

std::optional<std::array<engine::Vec3, 3>> transformed_triangle(std::array<std::uint32_t, 3> corners,
                                                                std::span<const engine::Vec3> positions,
                                                                const InstanceTransform& instance) {
  std::array<engine::Vec3, 3> out;
  for (std::size_t j = 0; j < 3; ++j) {
    if (corners[j] >= positions.size()) return std::nullopt;
    // Scale comes before rotation, so it acts along the mesh's own axes.
    out[j] = instance.translation + rotate_by(instance.rotation, instance.scale * positions[corners[j]]);
  }
  return out;
}

}  // namespace skarvendel_host::app::v2a_env
