/*
 * Keeps CPU copies of the mesh slabs and joins them into one vertex and one index table for
 * devices without binding arrays. SlabMirrors::write and forget_gone maintain the copies and raise
 * generation when they change. pack_slabs compares that generation and the slot order with what it
 * last packed, rebuilds the tables only on a difference, then hands them to the device.
 */
#include "varnel/scene/binder/packed_slabs.hpp"

#include <algorithm>
#include <cstring>

#include "varnel/scene/blas.hpp"

namespace varnel::scene::binder {

void SlabMirrors::write(const engine::MeshBufferSlice& vertex_slice, const engine::MeshBufferSlice& index_slice,
                        const engine::Mesh& mesh) {
  if (!blas::is_blas_eligible(mesh)) return;
  const auto bytes = engine::interleaved_vertices(mesh);
  const std::size_t count = bytes.size() / sizeof(PackedVertex);
  auto& v = vertices[vertex_slice.buffer];
  // The slice's first is counted in elements, not bytes: 24 vertices at first 100 need a mirror of
  // at least 124. The mirror only grows here, so other meshes in the slab keep their data.
  if (v.size() < vertex_slice.first + count) v.resize(vertex_slice.first + count);
  std::memcpy(static_cast<void*>(v.data() + vertex_slice.first), bytes.data(), count * sizeof(PackedVertex));
  // std::get throws unless the indices are held as 32-bit values.
  const auto& source = std::get<std::vector<std::uint32_t>>(mesh.indices()->values);
  auto& i = indices[index_slice.buffer];
  if (i.size() < index_slice.first + source.size()) i.resize(index_slice.first + source.size());
  std::copy(source.begin(), source.end(), i.begin() + index_slice.first);
  ++generation;
}

void SlabMirrors::forget_gone(const engine::MeshAllocator& allocator) {
  const auto before = vertices.size() + indices.size();
  std::erase_if(vertices, [&](const auto& e) { return allocator.slab_usage(e.first) == 0; });
  std::erase_if(indices, [&](const auto& e) { return allocator.slab_usage(e.first) == 0; });
  // Erasing can only lower the sum, so a different sum means a slab went and a repack is due.
  if (vertices.size() + indices.size() != before) ++generation;
}

namespace {

std::vector<gpu::BufferId> slots_of(const BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& table) {
  std::vector<gpu::BufferId> out;
  // Empty slots stay in the list as 0, so positions still match the slot numbers that instances
  // refer to.
  for (const auto& slot : table.slots()) out.push_back(slot.value.value_or(0));
  return out;
}

// The slots' mirrored elements one after another into `out`, each slot's first element into `bases`.
template <class T>
void pack(const std::vector<gpu::BufferId>& slots, const std::unordered_map<gpu::BufferId, std::vector<T>>& mirrors,
          SparseBuffer<T>& out, SparseBuffer<std::uint32_t>& bases) {
  std::size_t at = 0;
  for (std::size_t s = 0; s < slots.size(); ++s) {
    // Every slot gets a base, even an empty or unmirrored one. Slabs of 3 and 5 elements in slots
    // 0 and 2 give bases 0, 3, 3.
    bases.set(s, static_cast<std::uint32_t>(at));
    const auto it = slots[s] ? mirrors.find(slots[s]) : mirrors.end();
    if (it == mirrors.end()) continue;
    for (const T& element : it->second) out.set(at++, element);
  }
}

}  // namespace

bool pack_slabs(const BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& vertex_table,
                const BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& index_table, const SlabMirrors& mirrors,
                gpu::Renderer& device, PackedSlabs& packed) {
  auto vertex_slots = slots_of(vertex_table), index_slots = slots_of(index_table);
  // Slots are compared as well as the generation, because a slab can change slot without its
  // contents changing.
  if (vertex_slots != packed.vertex_slots || index_slots != packed.index_slots ||
      mirrors.generation != packed.mirror_generation) {
    pack(vertex_slots, mirrors.vertices, packed.vertices, packed.vertex_bases);
    pack(index_slots, mirrors.indices, packed.indices, packed.index_bases);
    packed.vertex_slots = std::move(vertex_slots);
    packed.index_slots = std::move(index_slots);
    packed.mirror_generation = mirrors.generation;
    ++packed.packings;
  }
  // Runs on every call, repacked or not. The first table that fails ends the chain, leaving the
  // later ones unwritten in this call.
  return write_table(device, packed.vertices, packed.gpu_vertices) &&
         write_table(device, packed.indices, packed.gpu_indices) &&
         write_table(device, packed.vertex_bases, packed.gpu_vertex_bases) &&
         write_table(device, packed.index_bases, packed.gpu_index_bases);
}

}  // namespace varnel::scene::binder
