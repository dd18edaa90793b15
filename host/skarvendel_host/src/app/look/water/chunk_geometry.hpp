#pragma once
// The water's chunk geometry, built on the CPU once per surface. A river's shoreline is cut smoothly from
// its cell mask (two chamfer distance fields give a signed distance, pulled 0.035 cells into the water with a
// small fixed wobble) and the grid is built in chunks of 8 x 8 cells of `subdivisions` x `subdivisions`
// sub-squares; a basin is rings of triangles round its centre. Every triangle has three vertices of its
// own and faces up; a vertex carries (optical depth, pin x-derivative, pin z-derivative, pin) as its colour
// and the flow direction as its second texture coordinate, which the water shader reads.
//   build_river_chunks  the chunks of a river (none for side 0 or a mask without water)
//   build_basin_chunk   the one chunk of a basin: 6 rings of 48 segments, 3 of 32 with subdivisions 2
//   finish_chunk        the chunk's triangle count, bounds (widened by the wave amplitude in y) and the
//                       sample point: the centroid of its triangle nearest (17.5, 0.03, 23.5)
//   proxy_positions     the static copy just under the lowest trough (y lowered by amplitude + 0.003)
//   river_flow          a contour direction made a unit vector pointing downstream (a non-negative part along
//                       (0.6, -0.8)); (0.6, -0.8) where there is no direction
// The water plugin (water_plugin.hpp) builds every new surface's chunks with these.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/look/water/surface.hpp"
#include "engine/math/math.hpp"

namespace skarvendel_host::app::water {

inline constexpr float kRiverAmplitude = 0.018f;
inline constexpr float kBasinAmplitude = 0.008f;
inline constexpr float kRiverHeight = 0.03f;

struct ChunkMesh {
  std::vector<engine::Vec3> positions;
  std::vector<engine::Vec4> colors;
  std::vector<engine::Vec2> uv0;  // position x, z
  std::vector<engine::Vec2> uv1;  // flow
  std::vector<std::uint32_t> indices;
  engine::Vec3 center;
};

struct ChunkSummary {
  std::size_t triangles = 0;
  engine::Vec3 center, bounds_min, bounds_max, sample;
  float amplitude = 0;
  bool basin = false;
};

std::vector<ChunkMesh> build_river_chunks(const River& river, std::uint32_t subdivisions);
ChunkMesh build_basin_chunk(const BasinShape& basin, std::uint32_t subdivisions);
ChunkSummary finish_chunk(const ChunkMesh& mesh, bool basin);
std::vector<engine::Vec3> proxy_positions(const ChunkMesh& mesh, float amplitude);
engine::Vec2 river_flow(float fx, float fz);

}  // namespace skarvendel_host::app::water
