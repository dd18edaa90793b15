#pragma once
// The packed slab tables of devices without binding arrays of buffers: in place of bindings 0 and 1
// (one vertex and one index slab per slot), one storage buffer holds every bound vertex slab one after
// another in slot order, another every bound index slab, and two small tables give each slot's first
// element in them (0 for an empty slot). A shader reads vertex i of slot s as
// packed_vertices[vertex_slab_bases[s] + i]; the geometry ids are the same as with binding arrays.
// The GPU layer cannot copy between buffers, so the slabs' contents come from SlabMirrors: CPU copies
// of the vertex slabs' 48-byte records and the index slabs' 32-bit indices, written as the meshes are
// placed (the meshes fit for a bottom-level structure; other meshes never become instances).
// Per frame, after the instance table: pack_slabs (repacks only when a slot or a mirror changed; the
// uploads send only the records that differ).

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/render/mesh_allocator.hpp"
#include "gpu/renderer.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/binder/slot_allocator.hpp"
#include "varnel/scene/binder/sparse_buffer.hpp"
#include "varnel/scene/binder/uploads.hpp"

namespace varnel::scene::binder {

// Render-world resource: CPU copies of the slabs, by slab buffer.
struct SlabMirrors {
  std::unordered_map<gpu::BufferId, std::vector<PackedVertex>> vertices;
  std::unordered_map<gpu::BufferId, std::vector<std::uint32_t>> indices;
  std::uint64_t generation = 0;  // counts the changes

  // Copies a placed mesh's records at its slices (a mesh that is not fit is left out).
  void write(const engine::MeshBufferSlice& vertex_slice, const engine::MeshBufferSlice& index_slice,
             const engine::Mesh& mesh);
  // Drops the copies of buffers that are no longer slabs of the allocator.
  void forget_gone(const engine::MeshAllocator& allocator);
};

struct PackedSlabs {
  SparseBuffer<PackedVertex> vertices{"varnel_packed_vertex_slabs"};
  SparseBuffer<std::uint32_t> indices{"varnel_packed_index_slabs"};
  SparseBuffer<std::uint32_t> vertex_bases{"varnel_vertex_slab_bases"};
  SparseBuffer<std::uint32_t> index_bases{"varnel_index_slab_bases"};
  GpuTable gpu_vertices, gpu_indices, gpu_vertex_bases, gpu_index_bases;
  // What the last packing was made from.
  std::vector<gpu::BufferId> vertex_slots, index_slots;
  std::uint64_t mirror_generation = ~std::uint64_t{0};
  std::uint64_t packings = 0;
};

// Packs the slabs the two slot tables hold and uploads what changed; false when the device refused a
// buffer or a write.
bool pack_slabs(const BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& vertex_table,
                const BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& index_table, const SlabMirrors& mirrors,
                gpu::Renderer& device, PackedSlabs& packed);

}  // namespace varnel::scene::binder
