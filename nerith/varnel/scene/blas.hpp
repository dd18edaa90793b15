#pragma once
// The bottom-level acceleration structures of the ray-traced scene: one per mesh asset that is fit for
// ray tracing, built from the mesh's range of the shared vertex and index slabs, kept in BlasStore.
//   Static meshes: one structure, prefer-fast-trace and allow-compaction, built when the mesh is
//   extracted and later replaced by its compacted copy (compact_mesh_blas, at most 400,000 vertices a frame).
//   Dynamic meshes (listed in DynamicRaytracingMeshes): two prefer-fast-build structures that swap each
//   frame (swap_dynamic_blas); the new current one is rebuilt from the re-skinned vertices
//   (dynamic_rebuild_entries).
//   Replaced handles wait in retired batches: a batch is released (through the renderer's
//   submitted-work-done callback) only once two newer batches were opened after it, one per top-level
//   build (open_retired_batch).
// Per frame: build_mesh_blas, then compact_mesh_blas; open_retired_batch with each top-level build;
// release_retired_blas at the end of the frame.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/mesh/mesh.hpp"
#include "gpu/acceleration_structure.hpp"
#include "gpu/renderer.hpp"

namespace varnel::scene::blas {

using MeshId = engine::AssetId<engine::Mesh>;

inline constexpr std::uint64_t kPackedVertexStride = 48;  // position, normal, uv, tangent
inline constexpr const char* kBuildEncoderLabel = "blas_build_command_encoder";
// A frame's compaction stops after the request that takes its compacted vertices past this.
inline constexpr std::uint32_t kCompactionVertexBudget = 399'999;

struct CompactionRequest {
  MeshId mesh_id;
  std::uint32_t vertex_count = 0;
  bool compaction_requested = false;
};

struct BlasStore {
  std::deque<CompactionRequest> compaction_queue;
  std::vector<MeshId> changed_meshes;  // since the last start of build_mesh_blas; may repeat
  std::deque<std::vector<gpu::BlasHandle>> retired_batches;
  std::unordered_map<MeshId, gpu::BlasHandle> blases;
  std::unordered_map<MeshId, gpu::BlasGeometrySize> dynamic_sizes;
  std::unordered_map<MeshId, gpu::BlasHandle> standby_blases;
};

// The meshes whose vertices are rewritten on the GPU every frame.
struct DynamicRaytracingMeshes {
  std::unordered_set<MeshId> meshes;
};

// A mesh's elements in a shared slab: vertices or indices [first, end).
struct MeshRange {
  gpu::BufferId buffer = 0;
  std::uint32_t first = 0, end = 0;
  std::uint32_t len() const { return end < first ? 0 : end - first; }
  friend bool operator==(const MeshRange&, const MeshRange&) = default;
};

// Where the mesh allocator keeps each mesh's 48-byte vertex records and 32-bit indices.
class MeshSlabs {
 public:
  virtual ~MeshSlabs() = default;
  virtual std::optional<MeshRange> vertex_range(const MeshId& id) const = 0;
  virtual std::optional<MeshRange> index_range(const MeshId& id) const = 0;
};

struct BlasBuildSource {
  MeshRange vertex_range, index_range;
  MeshId mesh_id;
  gpu::BlasGeometrySize size;
};

struct DynamicBlasSource {
  const gpu::BlasHandle* blas = nullptr;        // in BlasStore::blases
  const gpu::BlasGeometrySize* size = nullptr;  // in BlasStore::dynamic_sizes
  MeshRange vertex_range, index_range;
  MeshId mesh_id;
};

// Exactly position, normal, first uv set and tangent as 32-bit floats; 32-bit indices; a triangle
// list; the ray-tracing flag set.
bool is_blas_eligible(const engine::Mesh& mesh);

std::pair<gpu::BlasHandle, gpu::BlasGeometrySize> allocate_mesh_blas(const MeshRange& vertices,
                                                                     const MeshRange& indices, const MeshId& id,
                                                                     gpu::Renderer& device, bool dynamic);
// Into the newest retired batch (a new one when none is queued).
void retire_blas(BlasStore& store, gpu::BlasHandle blas);

// Puts the structure under the id in one of the store's two maps; the structure it replaced, if any.
std::optional<gpu::BlasHandle> store_blas(std::unordered_map<MeshId, gpu::BlasHandle>& map, const MeshId& id,
                                          gpu::BlasHandle blas);

using ExtractedMesh = std::pair<MeshId, const engine::Mesh*>;

// One extracted mesh: nothing for a mesh unfit for ray tracing; otherwise a new structure stored under
// its id (the replaced one retired), the mesh marked changed and queued for compaction (static) or its
// size kept (dynamic), and the build source. Throws std::logic_error when the slabs do not hold the mesh.
std::optional<BlasBuildSource> mesh_blas_build_record(const ExtractedMesh& extracted, const MeshSlabs& slabs,
                                                      const DynamicRaytracingMeshes* dynamic, gpu::Renderer& device,
                                                      BlasStore& store);
// Allocates a structure for every eligible extracted mesh, in order, and records it in the store.
// Throws std::logic_error for an eligible mesh the slabs do not hold.
std::vector<BlasBuildSource> record_new_blases(std::span<const ExtractedMesh> extracted, const MeshSlabs& slabs,
                                               const DynamicRaytracingMeshes* dynamic, gpu::Renderer& device,
                                               BlasStore& store);
// One entry per source; throws std::out_of_range when a source's mesh has no structure in the store.
std::vector<gpu::BlasBuildEntry> blas_build_entries(std::span<const BlasBuildSource> sources, const BlasStore& store);
std::optional<DynamicBlasSource> dynamic_build_record(const BlasStore& store, const MeshSlabs& slabs, const MeshId& id);
std::vector<gpu::BlasBuildEntry> dynamic_rebuild_entries(const BlasStore& store, std::span<const MeshId> ids,
                                                         const MeshSlabs& slabs);

// This frame's mesh assets as the extraction reports them.
struct ExtractedMeshAssets {
  std::vector<ExtractedMesh> extracted;
  std::vector<MeshId> removed, modified;
};

void build_mesh_blas(BlasStore& store, const ExtractedMeshAssets& assets, const MeshSlabs& slabs,
                     const DynamicRaytracingMeshes* dynamic, gpu::Renderer& device);
void compact_mesh_blas(BlasStore& store, gpu::Renderer& device);
void swap_dynamic_blas(BlasStore& store, std::span<const MeshId> ids, const MeshSlabs& slabs, gpu::Renderer& device);
// Records the rebuild of the re-skinned meshes' current structures; the number of entries built.
std::size_t build_dynamic_blas(const BlasStore& store, std::span<const MeshId> ids, const MeshSlabs& slabs,
                               gpu::Renderer& device, std::string_view encoder_label);
// With each top-level build: a new empty batch when at least one is queued.
void open_retired_batch(BlasStore& store);
void release_retired_blas(BlasStore& store, gpu::Renderer& device);

}  // namespace varnel::scene::blas
