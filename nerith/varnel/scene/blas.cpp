/*
 * Creates, replaces and retires the bottom-level structures of a scene's meshes, with BlasStore as
 * the state that the functions share. New structures go from extracted meshes through allocation
 * into the store, and the build entries are then looked up from it. A structure that is replaced
 * or dropped is moved into the newest retired batch, so its handle outlives its place in the maps.
 * build_mesh_blas has to run before compaction and swapping in a frame, because it empties
 * changed_meshes and they append to it. For re-skinned meshes, swap_dynamic_blas comes first and
 * build_dynamic_blas then fills whatever has become current.
 */
#include "varnel/scene/blas.hpp"

#include <stdexcept>
#include <string>

#include "varnel/scene/blas_store_services.hpp"

namespace varnel::scene::blas {
namespace {

// The size is passed in, not recomputed from the ranges, so that the build describes the same
// counts the structure was allocated for.
gpu::BlasBuildEntry mesh_blas_build_entry(const gpu::BlasHandle& blas, const gpu::BlasGeometrySize& size,
                                          const MeshRange& vertices, const MeshRange& indices) {
  gpu::BlasTriangleGeometry g;
  g.size = size;
  g.vertex_buffer = vertices.buffer;
  g.first_vertex = vertices.first;
  g.vertex_stride = kPackedVertexStride;
  g.index_buffer = indices.buffer;
  g.first_index = indices.first;
  return {blas, {g}};
}

// Removes the id's handle from the map, retiring it; whether there was one.
bool take_and_retire(BlasStore& store, std::unordered_map<MeshId, gpu::BlasHandle>& map, const MeshId& id) {
  // The handle is moved out before the erase, which destroys the map node holding it. An unknown
  // id changes nothing, so callers may try both maps without checking first.
  auto it = map.find(id);
  if (it == map.end()) return false;
  auto handle = std::move(it->second);
  map.erase(it);
  retire_blas(store, std::move(handle));
  return true;
}

}  // namespace

// The builds assume one fixed vertex record: 12 bytes of position, 12 of normal, 8 of uv and 16 of
// tangent make the 48 of kPackedVertexStride. A fifth attribute would change that stride, so the
// count must be exactly four, not at least four. The pairwise comparison relies on attributes()
// being in id order.
bool is_blas_eligible(const engine::Mesh& mesh) {
  using engine::Mesh;
  const auto& attributes = mesh.attributes();  // in the order of their ids
  static const engine::MeshVertexAttribute kLayout[] = {Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL,
                                                        Mesh::ATTRIBUTE_UV_0, Mesh::ATTRIBUTE_TANGENT};
  if (attributes.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (!(attributes[i].attribute == kLayout[i])) return false;
  const auto* indices = mesh.indices();
  if (!indices || indices->is_u16()) return false;
  return mesh.primitive_topology() == engine::PrimitiveTopology::TriangleList && mesh.enable_raytracing;
}

// Only reserves the structure; its contents come from a later build. The size is returned with the
// handle so that the build entry can repeat it.
std::pair<gpu::BlasHandle, gpu::BlasGeometrySize> allocate_mesh_blas(const MeshRange& vertices,
                                                                     const MeshRange& indices, const MeshId& id,
                                                                     gpu::Renderer& device, bool dynamic) {
  gpu::BlasGeometrySize size;
  size.vertex_count = vertices.len();
  size.index_count = indices.len();
  gpu::BlasDesc desc;
  desc.label = "Mesh " + id.debug_text();
  // The | binds tighter than ?:, so a static mesh gets both flags and a dynamic one only
  // prefer-fast-build. Dynamic structures are not queued for compaction and so do not ask for it.
  desc.flags =
      dynamic ? gpu::AccelerationStructureFlags::PreferFastBuild
              : gpu::AccelerationStructureFlags::AllowCompaction | gpu::AccelerationStructureFlags::PreferFastTrace;
  desc.size = size;
  return {device.create_blas(desc), size};
}

void retire_blas(BlasStore& store, gpu::BlasHandle blas) {
  // The first retirement creates the batch itself, since open_retired_batch adds none to an empty
  // queue.
  if (store.retired_batches.empty()) store.retired_batches.emplace_back();
  store.retired_batches.back().push_back(std::move(blas));
}

std::optional<gpu::BlasHandle> store_blas(std::unordered_map<MeshId, gpu::BlasHandle>& map, const MeshId& id,
                                          gpu::BlasHandle blas) {
  // try_emplace leaves its argument unmoved when the key already exists. That is why blas still
  // holds the new handle at the swap below, and the old one afterwards.
  auto [it, inserted] = map.try_emplace(id, std::move(blas));
  if (inserted) return std::nullopt;
  std::swap(it->second, blas);
  return blas;
}

std::optional<BlasBuildSource> mesh_blas_build_record(const ExtractedMesh& extracted, const MeshSlabs& slabs,
                                                      const DynamicRaytracingMeshes* dynamic, gpu::Renderer& device,
                                                      BlasStore& store) {
  const auto& [id, mesh] = extracted;
  if (!mesh || !is_blas_eligible(*mesh)) return std::nullopt;
  // Both ranges are checked before anything is allocated or stored, so a throw leaves this mesh's
  // store entries as they were. Meshes recorded earlier in the same call stay recorded.
  const auto vertices = slabs.vertex_range(id), indices = slabs.index_range(id);
  if (!vertices || !indices)
    throw std::logic_error("mesh " + id.debug_text() + " is not in the mesh allocator's slabs");
  // With a null dynamic list, each mesh counts as static.
  const bool is_dynamic = dynamic && dynamic->meshes.contains(id);
  auto [handle, size] = allocate_mesh_blas(*vertices, *indices, id, device, is_dynamic);
  if (auto old = store_blas(store.blases, id, std::move(handle))) retire_blas(store, std::move(*old));
  store.changed_meshes.push_back(id);
  // The kept size is what later lets dynamic_build_record accept the mesh. A static mesh is queued
  // instead, with its vertex count as the price charged to the compaction budget.
  if (is_dynamic)
    store.dynamic_sizes[id] = size;
  else
    store.compaction_queue.push_back({id, size.vertex_count, false});
  return BlasBuildSource{*vertices, *indices, id, size};
}

std::vector<BlasBuildSource> record_new_blases(std::span<const ExtractedMesh> extracted, const MeshSlabs& slabs,
                                               const DynamicRaytracingMeshes* dynamic, gpu::Renderer& device,
                                               BlasStore& store) {
  std::vector<BlasBuildSource> out;
  for (const ExtractedMesh& mesh : extracted)
    if (auto source = mesh_blas_build_record(mesh, slabs, dynamic, device, store)) out.push_back(std::move(*source));
  return out;
}

std::vector<gpu::BlasBuildEntry> blas_build_entries(std::span<const BlasBuildSource> sources, const BlasStore& store) {
  std::vector<gpu::BlasBuildEntry> out;
  out.reserve(sources.size());
  for (const auto& s : sources) {
    auto it = store.blases.find(s.mesh_id);
    if (it == store.blases.end()) throw std::out_of_range("no entry found for key " + s.mesh_id.debug_text());
    out.push_back(mesh_blas_build_entry(it->second, s.size, s.vertex_range, s.index_range));
  }
  return out;
}

// The result points into the store's maps. Rehashing keeps those addresses valid, but erasing the
// id does not, so use it before the mesh is forgotten or retired.
std::optional<DynamicBlasSource> dynamic_build_record(const BlasStore& store, const MeshSlabs& slabs,
                                                      const MeshId& id) {
  auto blas = store.blases.find(id);
  auto size = store.dynamic_sizes.find(id);
  if (blas == store.blases.end() || size == store.dynamic_sizes.end()) return std::nullopt;
  const auto vertices = slabs.vertex_range(id), indices = slabs.index_range(id);
  // A vertex count that differs from the recorded one no longer fits the size the structure was
  // allocated with, so the mesh is passed over.
  if (!vertices || !indices || vertices->len() != size->second.vertex_count) return std::nullopt;
  return DynamicBlasSource{&blas->second, &size->second, *vertices, *indices, id};
}

std::vector<gpu::BlasBuildEntry> dynamic_rebuild_entries(const BlasStore& store, std::span<const MeshId> ids,
                                                         const MeshSlabs& slabs) {
  // Ids without a usable source are skipped, so there may be fewer entries than ids and positions
  // do not correspond.
  std::vector<gpu::BlasBuildEntry> out;
  for (const auto& id : ids)
    if (auto s = dynamic_rebuild_source(store, slabs, id))
      out.push_back(mesh_blas_build_entry(*s->blas, *s->size, s->vertex_range, s->index_range));
  return out;
}

void build_mesh_blas(BlasStore& store, const ExtractedMeshAssets& assets, const MeshSlabs& slabs,
                     const DynamicRaytracingMeshes* dynamic, gpu::Renderer& device) {
  store.changed_meshes.clear();
  // Both structures of a dynamic mesh go, along with its size. The id is reported as changed even
  // if it had no structure, and appears again if the mesh is also extracted this frame.
  auto forget = [&](const MeshId& id) {
    store.changed_meshes.push_back(id);
    store.dynamic_sizes.erase(id);
    take_and_retire(store, store.standby_blases, id);
    take_and_retire(store, store.blases, id);
  };
  for (const auto& id : assets.removed) forget(id);
  for (const auto& id : assets.modified) forget(id);
  // Placed after the removals, so that a frame with nothing new still retires what went away.
  if (assets.extracted.empty()) return;
  const auto sources = record_new_blases(assets.extracted, slabs, dynamic, device, store);
  const auto entries = blas_build_entries(sources, store);
  device.build_blases(kBuildEncoderLabel, entries);
}

void compact_mesh_blas(BlasStore& store, gpu::Renderer& device) {
  // Requests that are not ready return to the back of the queue; the count taken here keeps them
  // from being polled twice in one call.
  const std::size_t queued = store.compaction_queue.size();
  std::uint32_t budget = 0;
  // The budget is tested before a request is taken, so the last one may overshoot: two meshes of
  // 250,000 vertices are both compacted, reaching 500,000, and a third waits. Requests still
  // pending cost nothing.
  for (std::size_t taken = 0; taken < queued && !store.compaction_queue.empty() && budget <= kCompactionVertexBudget;
       ++taken) {
    auto request = store.compaction_queue.front();
    store.compaction_queue.pop_front();
    auto it = store.blases.find(request.mesh_id);
    if (it == store.blases.end()) continue;  // the mesh went: the request is dropped
    if (!request.compaction_requested) device.request_compaction(it->second);
    if (!it->second->compaction_ready()) {
      // Remembered in the requeued entry, so that later frames only poll instead of requesting
      // again.
      request.compaction_requested = true;
      store.compaction_queue.push_back(request);
      continue;
    }
    if (auto old = store_blas(store.blases, request.mesh_id, device.compact_blas(*it->second)))
      retire_blas(store, std::move(*old));
    store.changed_meshes.push_back(request.mesh_id);
    budget += request.vertex_count;
  }
}

// Two passes: first a standby is allocated where one is missing, then standby and current change
// places. A newly allocated standby becomes current without contents, so build_dynamic_blas must
// follow before it is traced. Ids must be distinct, since a repeated one would swap back.
void swap_dynamic_blas(BlasStore& store, std::span<const MeshId> ids, const MeshSlabs& slabs, gpu::Renderer& device) {
  for (const auto& id : ids) {
    if (store.standby_blases.contains(id)) continue;
    if (!dynamic_build_record(store, slabs, id)) continue;
    // The ranges can be dereferenced because dynamic_build_record gave a source, which it does
    // only when both exist.
    auto [handle, size] = allocate_mesh_blas(*slabs.vertex_range(id), *slabs.index_range(id), id, device, true);
    store_blas(store.standby_blases, id, std::move(handle));
  }
  for (const auto& id : ids) {
    auto standby = store.standby_blases.find(id);
    auto current = store.blases.find(id);
    const bool has_standby = standby != store.standby_blases.end(), has_current = current != store.blases.end();
    if (has_standby && has_current) {
      std::swap(standby->second, current->second);
      store.changed_meshes.push_back(id);
    } else if (has_standby || has_current) {
      // Only one of the pair exists, for example when the slabs no longer hold the mesh and no
      // standby could be allocated. The remaining structure is retired, which leaves the mesh with
      // none.
      auto& map = has_standby ? store.standby_blases : store.blases;
      take_and_retire(store, map, id);
      store.changed_meshes.push_back(id);
    }
  }
}

std::size_t build_dynamic_blas(const BlasStore& store, std::span<const MeshId> ids, const MeshSlabs& slabs,
                               gpu::Renderer& device, std::string_view encoder_label) {
  // The entries come from store.blases, so after a swap this writes the new current structure and
  // leaves the standby alone.
  const auto entries = dynamic_rebuild_entries(store, ids, slabs);
  if (!entries.empty()) device.build_blases(encoder_label, entries);
  return entries.size();
}

void open_retired_batch(BlasStore& store) {
  // A batch is added even when the newest is still empty, because a batch's age is counted in the
  // batches opened after it.
  if (!store.retired_batches.empty()) store.retired_batches.emplace_back();
}

void release_retired_blas(BlasStore& store, gpu::Renderer& device) {
  // With A retired, the queue is [A]; two openings make it [A, -, -], and only then is A taken. At
  // most one batch leaves per call.
  if (store.retired_batches.size() < 3) return;
  auto batch = std::move(store.retired_batches.front());
  store.retired_batches.pop_front();
  if (batch.empty()) return;
  // The callback owns the handles, so they live until it runs; mutable is needed for it to clear
  // its captured vector.
  device.on_submitted_work_done([held = std::move(batch)]() mutable { held.clear(); });
}

}  // namespace varnel::scene::blas
