#pragma once
// What the cached level builds take from the chain simplifier: the simplified levels of one indexed
// triangle mesh, empty for a mesh it refuses.
#include <optional>
#include <span>
#include <vector>

#include "app/assets/model_lod/lod_chain.hpp"

namespace skarvendel_host::app::model_lod {

inline std::vector<LodLevel> validate_mesh_for_simplify(std::span<const Vec3f> positions,
                                                        std::optional<std::span<const Vec3f>> normals,
                                                        std::span<const std::uint32_t> indices,
                                                        std::span<const LodRequest> levels, float normal_weight) {
  return build_lod_chain(positions, normals, indices, levels, normal_weight);
}

}  // namespace skarvendel_host::app::model_lod
