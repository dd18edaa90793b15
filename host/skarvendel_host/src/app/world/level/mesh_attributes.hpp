#pragma once
// The per-vertex attribute lists that the level, stair and floor-decal meshes hand to the engine: each
// operation maps a vertex list to one list of the same length and order, allocated once.
//   level_vertex_normals     normals, a flag-0x08 vertex's bent halfway towards straight up
//   vertex_shade_colours     (v, v, v, 1) with v = shade / 128, white for shade 0 (not clamped)
//   decal_vertex_positions   positions raised by 0.004 so that decals lie just above their floor
//   vertex_positions, vertex_normals, vertex_uvs   the stored fields unchanged
//   triangle_corner_vertices, triangle_corner_positions   the corners of one triangle's index slice;
//                            none when the slice is not three indices or an index passes the vertices
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/world/level/level.hpp"

namespace skarvendel_host::app::level {

// The brightness of a vertex's shade byte: 1 for 0 (unshaded), else shade / 128.
inline float shade_brightness(std::uint8_t shade) { return shade == 0 ? 1.0f : static_cast<float>(shade) * 0.0078125f; }
// A vertex's normal as stored, or for a flag-0x08 vertex bent halfway towards straight up; `unbent` when
// the bent vector has no usable length ((0, 1, 0) for the attribute list; the level mesh keeps a zero
// normal there).
engine::Vec3 level_vertex_normal(const VertexFields& v, engine::Vec3 unbent = {0, 1, 0});

std::vector<engine::Vec3> level_vertex_normals(std::span<const LevelVertex> vertices);
std::vector<std::array<float, 4>> vertex_shade_colours(std::span<const LevelVertex> vertices);
std::vector<engine::Vec3> decal_vertex_positions(std::span<const LevelVertex> vertices);
std::vector<engine::Vec3> vertex_positions(std::span<const LevelVertex> vertices);
std::vector<engine::Vec3> vertex_normals(std::span<const LevelVertex> vertices);
std::vector<std::array<float, 2>> vertex_uvs(std::span<const LevelVertex> vertices);

std::optional<std::array<LevelVertex, 3>> triangle_corner_vertices(std::span<const LevelVertex> vertices,
                                                                   std::span<const std::uint32_t> corners);
std::optional<std::array<engine::Vec3, 3>> triangle_corner_positions(std::span<const LevelVertex> vertices,
                                                                     std::span<const std::uint32_t> corners);

}  // namespace skarvendel_host::app::level
