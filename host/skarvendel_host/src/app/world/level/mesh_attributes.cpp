/*
 * Turns raw level vertices into the separate lists that a mesh attribute takes. The list functions
 * share `per_vertex`, which decodes each vertex through `read_vertex` and leaves the caller's
 * small function to pick or alter a field. The corner functions instead test one triangle's
 * indices with `corners_valid` before they read a vertex. No state is kept between calls, so they
 * can run in any order.
 */
#include "app/world/level/mesh_attributes.hpp"

#include <cmath>

namespace skarvendel_host::app::level {

namespace {

engine::Vec3 vec3(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// Adds exactly one element per vertex and skips none; otherwise the index list would point at the
// wrong entries.
template <class Out, class Fn>
std::vector<Out> per_vertex(std::span<const LevelVertex> vertices, Fn fn) {
  std::vector<Out> out;
  out.reserve(vertices.size());
  for (const LevelVertex& raw : vertices) out.push_back(fn(read_vertex(raw)));
  return out;
}

// The count is tested first because the callers go on to read corners 0, 1 and 2 directly.
bool corners_valid(std::span<const LevelVertex> vertices, std::span<const std::uint32_t> corners) {
  if (corners.size() != 3) return false;
  for (const std::uint32_t c : corners)
    if (c >= vertices.size()) return false;
  return true;
}

}  // namespace

engine::Vec3 level_vertex_normal(const VertexFields& v, engine::Vec3 unbent) {
  const engine::Vec3 n = vec3(v.normal);
  if ((v.flags & kVertexBendUp) == 0) return n;
  // A sideways normal (1, 0, 0) becomes (0.5, 1, 0), of length about 1.118, and ends near (0.447,
  // 0.894, 0). A stored zero normal comes out straight up.
  const engine::Vec3 bent{0.5f * n.x, 0.5f * n.y + 1.0f, 0.5f * n.z};
  const float r = 1.0f / bent.length();
  // Zero length makes r infinite, a NaN normal makes it NaN and an infinite length makes it 0;
  // each of these falls through to `unbent`.
  if (std::isfinite(r) && r > 0.0f) return bent * r;
  return unbent;
}

std::vector<engine::Vec3> level_vertex_normals(std::span<const LevelVertex> vertices) {
  return per_vertex<engine::Vec3>(vertices, [](const VertexFields& v) { return level_vertex_normal(v); });
}

std::vector<std::array<float, 4>> vertex_shade_colours(std::span<const LevelVertex> vertices) {
  return per_vertex<std::array<float, 4>>(vertices, [](const VertexFields& v) {
    // Shade 64 gives 0.5 and shade 255 about 1.99, so a colour may exceed 1.
    const float s = shade_brightness(v.shade);
    return std::array<float, 4>{s, s, s, 1.0f};
  });
}

std::vector<engine::Vec3> decal_vertex_positions(std::span<const LevelVertex> vertices) {
  // The lift is along y whatever the normal, so it separates level surfaces but would only slide a
  // decal along an upright wall.
  return per_vertex<engine::Vec3>(vertices, [](const VertexFields& v) {
    return engine::Vec3{v.position[0], v.position[1] + 0.004f, v.position[2]};
  });
}

std::vector<engine::Vec3> vertex_positions(std::span<const LevelVertex> vertices) {
  return per_vertex<engine::Vec3>(vertices, [](const VertexFields& v) { return vec3(v.position); });
}

std::vector<engine::Vec3> vertex_normals(std::span<const LevelVertex> vertices) {
  return per_vertex<engine::Vec3>(vertices, [](const VertexFields& v) { return vec3(v.normal); });
}

std::vector<std::array<float, 2>> vertex_uvs(std::span<const LevelVertex> vertices) {
  return per_vertex<std::array<float, 2>>(vertices, [](const VertexFields& v) { return v.uv; });
}

std::optional<std::array<LevelVertex, 3>> triangle_corner_vertices(std::span<const LevelVertex> vertices,
                                                                   std::span<const std::uint32_t> corners) {
  if (!corners_valid(vertices, corners)) return std::nullopt;
  // Copies the raw vertices, so the result does not depend on the span's lifetime.
  return std::array<LevelVertex, 3>{vertices[corners[0]], vertices[corners[1]], vertices[corners[2]]};
}

std::optional<std::array<engine::Vec3, 3>> triangle_corner_positions(std::span<const LevelVertex> vertices,
                                                                     std::span<const std::uint32_t> corners) {
  if (!corners_valid(vertices, corners)) return std::nullopt;
  std::array<engine::Vec3, 3> out;
  for (std::size_t j = 0; j < 3; ++j) out[j] = vec3(read_vertex(vertices[corners[j]]).position);
  return out;
}

}  // namespace skarvendel_host::app::level
