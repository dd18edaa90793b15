#pragma once
// What the skinning pass takes from the ray-traced scene, under the names the pass uses for it.
#include <cstddef>
#include <span>
#include <string_view>

#include "varnel/scene/blas.hpp"
#include "varnel/scene/systems.hpp"

namespace nerith_rt {

// The scene's system of the resource preparation that lays out this frame's top-level instances and their
// bind group; the skinning jobs are queued before it. A reference, so that ordering against it names the
// system the scene registers.
inline constexpr auto& prepare_tlas_instances = varnel::scene::binder::prepare_scene_bindings;

// Swaps the re-skinned meshes' current and standby structures (a standby made first where one is missing).
inline void swap_dynamic_blases(varnel::scene::blas::BlasStore& store, std::span<const varnel::scene::blas::MeshId> ids,
                                const varnel::scene::blas::MeshSlabs& slabs, gpu::Renderer& device) {
  varnel::scene::blas::swap_dynamic_blas(store, ids, slabs, device);
}

// Records the rebuild of the re-skinned meshes' new current structures; the number of entries built.
inline std::size_t rebuild_dynamic_blases(const varnel::scene::blas::BlasStore& store,
                                          std::span<const varnel::scene::blas::MeshId> ids,
                                          const varnel::scene::blas::MeshSlabs& slabs, gpu::Renderer& device,
                                          std::string_view label) {
  return varnel::scene::blas::build_dynamic_blas(store, ids, slabs, device, label);
}

}  // namespace nerith_rt
