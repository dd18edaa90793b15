#pragma once
// Engine meshes of simplified levels.
//   rebuild_lod_mesh         a self-contained triangle-list mesh holding only the vertices the level uses,
//                            numbered in order of first use, every attribute gathered, 16-bit indices
//                            below 65536 vertices; none for an index past the vertices or a mesh whose
//                            data went to the render world
//   gather_attribute_values  the k-th element of the result is the source element at kept[k]
//   build_mesh_lods          the cached chain of a mesh with 3 x f32 positions and indices (its normals
//                            too when they are 3 x f32), each level rebuilt; none for any other mesh
//   lod_eligible             a readable triangle list with indices, at least max(min_triangles, 1)
//                            triangles, 3 x f32 positions and no joint indices (skinned meshes keep theirs)
//   is_lod_source_path       a file path whose first two components are "env" and "models"
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/assets/model_lod/lod_chain.hpp"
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

bool lod_eligible(const engine::Mesh& mesh, std::uint64_t min_triangles);
bool is_lod_source_path(std::string_view path);

}  // namespace skarvendel_host::app::model_lod
