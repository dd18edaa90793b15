#pragma once
// What the model level-of-detail plugin takes from the mesh simplification: the kept levels of one mesh,
// read from the level-of-detail cache when it holds them.
#include <filesystem>
#include <optional>

#include "app/assets/model_lod/lod_mesh.hpp"

namespace skarvendel_host::app::model_lod {

// The kept levels in level order and whether they came from the cache; none when the mesh's vertex data is
// not readable here, it has no three-float positions or no index list.
inline std::optional<MeshLods> build_model_lods(const engine::Mesh& source,
                                                const std::optional<std::filesystem::path>& cache_dir) {
  return build_mesh_lods(source, cache_dir);
}

}  // namespace skarvendel_host::app::model_lod
