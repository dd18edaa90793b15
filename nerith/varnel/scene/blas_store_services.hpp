#pragma once
// What the scene plugin's frame and the dynamic rebuild take from the BLAS store: its compaction and
// retirement systems of the render world, and the rebuild source of one re-skinned mesh.
#include <optional>

#include "ecs/world.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/scene/systems.hpp"

namespace varnel::scene {

// Works through the compaction queue under the per-frame vertex budget. A reference, so that ordering
// against it names the system the store provides.
inline constexpr void (&compact_blases)(ecs::World&) = blas::compact_mesh_blas;

// Releases the oldest retired batch once three are queued, after the GPU is done with it.
inline constexpr void (&release_retired_blases)(ecs::World&) = blas::release_retired_blas;

// The rebuild source of a re-skinned mesh: none unless it has a structure, a recorded size and both
// ranges resident with the recorded vertex count.
inline std::optional<blas::DynamicBlasSource> dynamic_rebuild_source(const blas::BlasStore& store,
                                                                     const blas::MeshSlabs& slabs,
                                                                     const blas::MeshId& id) {
  return blas::dynamic_build_record(store, slabs, id);
}

}  // namespace varnel::scene
