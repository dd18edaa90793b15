/*
 * Packs the vertex and index data of many meshes into shared GPU buffers, the slabs, and hands out
 * element ranges within them. allocate() interleaves a mesh's attributes, has place() find or make
 * room for vertices and then indices, and records both slices under the asset id; free() gives
 * them back through release(). A slab is shared only by data of the same element class and key, so
 * its elements have one layout. Free ranges are merged as slices return, and the buffer is
 * destroyed with its last slice.
 */
#include "engine/render/mesh_allocator.hpp"

#include <algorithm>
#include <numeric>

namespace engine::inline render {

// Lays the attributes of each vertex side by side, in the mesh's attribute order. With a 12-byte
// and an 8-byte attribute the stride is 20, and vertex 2's second attribute goes from byte 16 of
// its array to byte 2 * 20 + 12 = 52.
std::vector<std::uint8_t> interleaved_vertices(const Mesh& mesh) {
  const auto& attributes = mesh.attributes();
  const std::size_t count = mesh.count_vertices();
  std::size_t stride = 0;
  for (const auto& a : attributes) stride += vertex_format_size(a.attribute.format);
  std::vector<std::uint8_t> out(count * stride);
  std::size_t offset = 0;
  for (const auto& a : attributes) {
    const std::size_t size = vertex_format_size(a.attribute.format);
    // Stops at the end of an attribute shorter than the vertex count; the remaining vertices keep
    // zeros there.
    for (std::size_t v = 0; v < count && (v + 1) * size <= a.bytes.size(); ++v)
      std::copy_n(a.bytes.data() + v * size, size, out.data() + v * stride + offset);
    offset += size;
  }
  return out;
}

std::optional<MeshBufferSlice> MeshAllocator::mesh_vertex_slice(const AssetId<Mesh>& id) const {
  auto it = placements_.find(id);
  return it == placements_.end() ? std::nullopt : it->second.vertices;
}

// None both for a mesh that is not placed and for one without indices.
std::optional<MeshBufferSlice> MeshAllocator::mesh_index_slice(const AssetId<Mesh>& id) const {
  auto it = placements_.find(id);
  return it == placements_.end() ? std::nullopt : it->second.indices;
}

std::uint32_t MeshAllocator::slab_usage(gpu::BufferId buffer) const {
  auto it = slabs_.find(buffer);
  return it == slabs_.end() ? 0 : it->second.usage;
}

namespace {

// Slices start and end where their byte offset is a multiple of 4 (buffer writes need it).
std::uint32_t alignment_in_elements(std::uint32_t element_bytes) { return 4 / std::gcd(element_bytes, 4u); }

// For 2-byte indices the unit is 2 elements, so 5 indices take up 6; for 12-byte vertices it is 1
// and adds nothing.
std::uint32_t round_up(std::uint32_t n, std::uint32_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

std::expected<MeshBufferSlice, gpu::Error> MeshAllocator::place(gpu::Renderer& device,
                                                                const std::vector<std::uint64_t>& key,
                                                                MeshElementClass cls, std::uint32_t element_bytes,
                                                                std::span<const std::uint8_t> bytes,
                                                                const MeshAllocatorSettings& settings) {
  const auto count = static_cast<std::uint32_t>(bytes.size() / element_bytes);
  const std::uint32_t span = round_up(count, alignment_in_elements(element_bytes));
  gpu::BufferId buffer = 0;
  std::uint32_t first = 0;
  // First fit: slabs are tried in the order they were made, and the first range long enough is
  // taken.
  for (const auto id : slab_order_) {
    auto& slab = slabs_.at(id);
    if (slab.element_class != cls || slab.key != key) continue;
    for (auto [f, e] : slab.free) {
      if (e - f < span) continue;
      // f and e are copies, so they outlive the erase, and the break leaves the loop before its
      // invalidated iterator would be advanced. Taking 30 from the range 0..100 leaves 30..100.
      slab.free.erase(f);
      if (e - f > span) slab.free.emplace(f + span, e);
      buffer = id;
      first = f;
      break;
    }
    if (buffer) break;
  }
  if (!buffer) {
    // Data larger than the usual slab gets one of its own size. The cap below leaves round_up room
    // to add its 3 at most without overflowing 32 bits.
    const std::uint64_t wanted = std::max<std::uint64_t>(settings.slab_bytes / element_bytes, span);
    const auto capacity =
        static_cast<std::uint32_t>(round_up(static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, 0xFFFFFFF0u)),
                                            alignment_in_elements(element_bytes)));
    const std::uint32_t usage = (cls == MeshElementClass::Vertex ? gpu::BufferUsage::Vertex : gpu::BufferUsage::Index) |
                                gpu::BufferUsage::CopyDst | settings.extra_buffer_usages;
    auto made = device.create_buffer({std::uint64_t{capacity} * element_bytes, usage});
    if (!made) return std::unexpected(made.error());
    buffer = *made;
    Slab slab{key, cls, element_bytes, capacity, usage, {}, 0};
    if (capacity > span) slab.free.emplace(span, capacity);
    slabs_.emplace(buffer, std::move(slab));
    slab_order_.push_back(buffer);
  }
  // Counted before the write, since release() on the failure path takes one off again and drops a
  // slab made just for this slice.
  ++slabs_.at(buffer).used;
  const MeshBufferSlice slice{buffer, first, first + count};
  if (!bytes.empty()) {
    if (auto ok = device.write_buffer(buffer, std::uint64_t{first} * element_bytes, bytes); !ok) {
      release(device, slice);
      return std::unexpected(ok.error());
    }
  }
  return slice;
}

void MeshAllocator::release(gpu::Renderer& device, const MeshBufferSlice& slice) {
  auto it = slabs_.find(slice.buffer);
  if (it == slabs_.end()) return;
  auto& slab = it->second;
  std::uint32_t first = slice.first;
  // The slice ends at its real count, so the padding is worked out again as in place(): indices
  // 0..5 of 2 bytes give back 0..6.
  std::uint32_t end = std::min(slab.capacity, round_up(slice.end, alignment_in_elements(slab.element_bytes)));
  // Merge with the free ranges on either side.
  auto next = slab.free.lower_bound(first);
  if (next != slab.free.end() && next->first == end) {
    end = next->second;
    next = slab.free.erase(next);
  }
  // `next` is now the range after the merged one, so its predecessor still lies before the slice.
  // With 0..10 and 20..30 free, releasing 10..20 leaves 0..30.
  if (next != slab.free.begin()) {
    auto prev = std::prev(next);
    if (prev->second == first) {
      first = prev->first;
      slab.free.erase(prev);
    }
  }
  slab.free.emplace(first, end);
  if (--slab.used == 0) {
    device.destroy_buffer(slice.buffer);
    slabs_.erase(it);
    std::erase(slab_order_, slice.buffer);
  }
}

void MeshAllocator::free(gpu::Renderer& device, const AssetId<Mesh>& id) {
  auto it = placements_.find(id);
  if (it == placements_.end()) return;
  // Copied because the erase below destroys the entry while its slices are still needed.
  const Placement p = it->second;
  placements_.erase(it);
  if (p.vertices) release(device, *p.vertices);
  if (p.indices) release(device, *p.indices);
}

std::expected<bool, gpu::Error> MeshAllocator::allocate(gpu::Renderer& device, const AssetId<Mesh>& id,
                                                        const Mesh& mesh, const MeshAllocatorSettings& settings) {
  // The old slices go first, so a changed mesh can reuse their room; if the rest fails or returns
  // false, the id has no slices.
  free(device, id);
  if (mesh.count_vertices() == 0 || !mesh.is_consistent()) return false;
  // Ids and formats in attribute order: the same attributes in another order make another key, as
  // their interleaved layout differs.
  std::vector<std::uint64_t> key;
  std::uint32_t stride = 0;
  for (const auto& a : mesh.attributes()) {
    key.push_back(a.attribute.id);
    key.push_back(static_cast<std::uint64_t>(a.attribute.format));
    stride += static_cast<std::uint32_t>(vertex_format_size(a.attribute.format));
  }
  const auto vertices = interleaved_vertices(mesh);
  Placement p;
  auto v = place(device, key, MeshElementClass::Vertex, stride, vertices, settings);
  if (!v) return std::unexpected(v.error());
  p.vertices = *v;
  if (const Indices* idx = mesh.indices(); idx && idx->len() > 0) {
    const std::uint32_t width = idx->is_u16() ? 2 : 4;
    // The width as key keeps 16-bit and 32-bit indices in separate slabs.
    auto i = place(device, {width}, MeshElementClass::Index, width, idx->bytes(), settings);
    if (!i) {
      // Nothing is in placements_ yet, so free() could not find these vertices later.
      release(device, *p.vertices);
      return std::unexpected(i.error());
    }
    p.indices = *i;
  }
  placements_[id] = p;
  return true;
}

}  // namespace engine::inline render
