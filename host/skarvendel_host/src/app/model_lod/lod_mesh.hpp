#pragma once
// Engine meshes of simplified levels.
//   rebuild_lod_mesh         a self-contained triangle-list mesh holding only the vertices the level uses,
//                            numbered in order of first use, every attribute gathered, 16-bit indices
//                            below 65536 vertices; none for an index past the vertices or a mesh whose
//                            data went to the render world
//   gather_attribute_values  the k-th element of the result is the source element at kept[k]
//   build_mesh_lods          the cached chain of a mesh with 3 x f32 positions and indices (its normals
//                            too when they are 3 x f32), each level rebuilt; none for any other mesh
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "app/model_lod/lod_chain.hpp"
#include "engine/mesh/mesh.hpp"

namespace skarvendel_host::app::model_lod {

struct LodMesh {
  engine::Mesh mesh;
  float error = 0;
  std::uint32_t triangles = 0;
};

std::vector<std::uint8_t> gather_attribute_values(std::span<const std::uint8_t> bytes, std::size_t element_size,
                                                  std::span<const std::uint32_t> kept);
std::optional<LodMesh> rebuild_lod_mesh(const engine::Mesh& source, const LodLevel& level);

struct MeshLods {
  std::vector<LodMesh> levels;
  bool from_cache = false;
};
std::optional<MeshLods> build_mesh_lods(const engine::Mesh& source,
                                        const std::optional<std::filesystem::path>& cache_dir);

}  // namespace skarvendel_host::app::model_lod
