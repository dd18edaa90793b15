#pragma once
// Geometry routines of the converted environment's meshes.
//   planar_texture_coordinates  (u, v) per vertex: floors and ceilings (|ny| > 0.5) from x and z, walls
//                               from -y and the ground axis the wall runs along (z when |nx| > |nz|)
//   wound_triangles             each triangle's indices, swapped to (i0, i2, i1) when it turns against its
//                               first vertex's normal; empty when an index passes the vertices
//   merge_spans                 per (axis, line) group in key order: its spans sorted by start and joined
//                               where one starts at most 0.02 past the run before it
//   triangle_vertices           the records of triangle t's corners (index positions 3t + offset); none
//                               when a position passes the index list or an index passes the vertices
//   transformed_triangle        three corners placed by an instance: translation + rotate(q, scale * p)
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::v2a_env {

struct EnvMeshVertex {
  float x = 0, y = 0, z = 0;
  float u = 0, v = 0;
  float nx = 0, ny = 0, nz = 0;
};

struct PlanarRepeat {
  float origin_x = 0, origin_z = 0;
  float along_x = 1, along_z = 1, vertical = 1;
};
std::array<float, 2> planar_texture_coordinate(const EnvMeshVertex& vertex, const PlanarRepeat& repeat);
std::vector<std::array<float, 2>> planar_texture_coordinates(std::span<const EnvMeshVertex> vertices,
                                                             const PlanarRepeat& repeat);

std::vector<std::uint32_t> wound_triangles(std::span<const EnvMeshVertex> vertices,
                                           std::span<const std::uint32_t> indices);

// A span group's key: the axis flag and the line's coordinate in hundredths.
using SpanKey = std::pair<bool, std::int32_t>;
using Span = std::pair<float, float>;
struct MergedSpans {
  float coordinate = 0;
  bool axis = false;
  std::vector<Span> runs;
};
inline constexpr float kSpanJoinTolerance = 0.02f;
std::vector<MergedSpans> merge_spans(const std::map<SpanKey, std::vector<Span>>& groups);

template <class Vertex>
std::optional<std::array<const Vertex*, 3>> triangle_vertices(std::span<const Vertex> vertices,
                                                              std::span<const std::uint32_t> indices,
                                                              std::array<std::uint32_t, 3> offsets, std::size_t t) {
  std::array<const Vertex*, 3> out{};
  for (std::size_t j = 0; j < 3; ++j) {
    const std::size_t at = 3 * t + offsets[j];
    if (t > indices.size() / 3 || at >= indices.size() || indices[at] >= vertices.size()) return std::nullopt;
    out[j] = &vertices[indices[at]];
  }
  return out;
}

struct InstanceTransform {
  engine::Vec3 translation;
  engine::Vec3 scale{1, 1, 1};
  engine::Quat rotation = engine::Quat::identity();
};
// v (w^2 - |u|^2) + 2u (u . v) + 2w (u x v) for the quaternion (u, w).
engine::Vec3 rotate_by(engine::Quat q, engine::Vec3 v);
std::optional<std::array<engine::Vec3, 3>> transformed_triangle(std::array<std::uint32_t, 3> corners,
                                                                std::span<const engine::Vec3> positions,
                                                                const InstanceTransform& instance);

}  // namespace skarvendel_host::app::v2a_env
