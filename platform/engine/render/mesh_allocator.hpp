#pragma once
// The mesh allocator: besides its own buffers (GpuMeshes), every mesh the render world receives gets
// its vertices interleaved (its attributes in the order of their ids, one record per vertex) in a shared
// vertex slab of its vertex layout, and its indices in a shared index slab of their width. Render modules
// that read meshes as plain records (the ray-traced scene) find a mesh's slices there: a slab buffer
// and an element range [first, end). Slabs are made with the Vertex or Index and CopyDst usages plus
// MeshAllocatorSettings::extra_buffer_usages (as they were when the slab was made), at least
// `slab_bytes` large, and never grow: a mesh that fits in no slab of its kind gets a new one, so a placed
// mesh never moves (the relocation list stays empty; it is cleared at the start of each frame's
// placement). A slab whose last mesh went is destroyed. Meshes are placed and freed in
// RenderSet::PrepareAssets as they are uploaded, once MeshAllocatorSettings::place_meshes is on;
// ExtractedMeshes lists that frame's placements.
//   auto v = allocator.mesh_vertex_slice(id);   // {buffer, first, end} in vertex records

#include <cstdint>
#include <expected>
#include <span>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/mesh/mesh.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline render {

// The set in RenderSet::PrepareAssets in which meshes are uploaded, placed and freed; modules that read
// this frame's placements run after it.
struct AllocateMeshes {};

// Render-world resource.
struct MeshAllocatorSettings {
  // Off until a module that reads the slabs asks for them: the slabs are a second GPU copy of every
  // mesh, which an app drawing only through GpuMeshes would pay for in memory and upload time.
  bool place_meshes = false;
  std::uint32_t extra_buffer_usages = 0;  // gpu::BufferUsage bits
  std::uint64_t slab_bytes = 1 << 20;     // the smallest slab made
  friend bool operator==(const MeshAllocatorSettings&, const MeshAllocatorSettings&) = default;
};

struct MeshBufferSlice {
  gpu::BufferId buffer = 0;
  std::uint32_t first = 0, end = 0;  // elements: vertex records or indices
  friend bool operator==(const MeshBufferSlice&, const MeshBufferSlice&) = default;
};

enum class MeshElementClass : std::uint8_t { Vertex, Index };

// A mesh whose slice moved to another place in this frame's placement.
struct RelocatedMeshAllocation {
  AssetId<Mesh> mesh;
  MeshElementClass element_class = MeshElementClass::Vertex;
};

// A mesh's vertices as the vertex slabs hold them: per vertex, each attribute's value in the order of
// the attributes' ids.
std::vector<std::uint8_t> interleaved_vertices(const Mesh& mesh);

// Render-world resource.
class MeshAllocator {
 public:
  std::optional<MeshBufferSlice> mesh_vertex_slice(const AssetId<Mesh>& id) const;
  // None for a mesh without indices.
  std::optional<MeshBufferSlice> mesh_index_slice(const AssetId<Mesh>& id) const;
  const std::vector<RelocatedMeshAllocation>& relocated_allocations() const { return relocated_; }
  std::size_t slab_count() const { return slabs_.size(); }
  std::uint32_t slab_usage(gpu::BufferId buffer) const;  // 0 for a buffer that is no slab

  void begin_frame() { relocated_.clear(); }
  // Frees the mesh's earlier slices, then places its vertices (and indices): true when placed, false
  // for a mesh without vertices or with attributes of different lengths or indices past its vertices;
  // the device's error when it refused a slab or a write (nothing of the mesh stays placed).
  std::expected<bool, gpu::Error> allocate(gpu::Renderer& device, const AssetId<Mesh>& id, const Mesh& mesh,
                                           const MeshAllocatorSettings& settings);
  void free(gpu::Renderer& device, const AssetId<Mesh>& id);
  bool contains(const AssetId<Mesh>& id) const { return placements_.contains(id); }

 private:
  struct Slab {
    std::vector<std::uint64_t> key;  // vertex: attribute (id, format) pairs; index: the index width
    MeshElementClass element_class = MeshElementClass::Vertex;
    std::uint32_t element_bytes = 0, capacity = 0;
    std::uint32_t usage = 0;
    std::map<std::uint32_t, std::uint32_t> free;  // first -> end, disjoint, merged
    std::uint32_t used = 0;                       // placed slices
  };
  struct Placement {
    std::optional<MeshBufferSlice> vertices, indices;
  };
  std::expected<MeshBufferSlice, gpu::Error> place(gpu::Renderer& device, const std::vector<std::uint64_t>& key,
                                                   MeshElementClass cls, std::uint32_t element_bytes,
                                                   std::span<const std::uint8_t> bytes,
                                                   const MeshAllocatorSettings& settings);
  void release(gpu::Renderer& device, const MeshBufferSlice& slice);

  std::unordered_map<gpu::BufferId, Slab> slabs_;
  std::vector<gpu::BufferId> slab_order_;  // in the order they were made (placement tries them in it)
  std::unordered_map<AssetId<Mesh>, Placement> placements_;
  std::vector<RelocatedMeshAllocation> relocated_;
};

// Render-world resource: the meshes the allocator placed in this frame's asset preparation (a mesh and
// the copy that was placed), in upload order; `modified` lists those that replaced an earlier
// placement, `removed` the meshes taken away (and a changed mesh that could not be placed again).
struct ExtractedMeshes {
  std::vector<std::pair<AssetId<Mesh>, Mesh>> extracted;
  std::vector<AssetId<Mesh>> removed, modified;
};

}  // namespace engine::inline render
