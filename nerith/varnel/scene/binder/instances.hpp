#pragma once
// SceneInstances: every render-world entity with a ray-traced mesh becomes one instance of the scene
// with a stable slot, the index of its entries in the per-slot arrays (transforms, previous-frame
// transforms, geometry ids, material ids, BLAS references) and its custom index in the top-level
// structure. The table binds each mesh's vertex and index slab buffers into the two slab binding
// arrays (500 each) and registers emissive instances as light sources. An instance is ready (non-zero
// BLAS reference, slabs held, a light when emissive) or waiting (slot kept, retried every frame) until
// its material id, BLAS and mesh slices exist and both slabs have room.
// Per frame, after the asset tables: remove_instances, then refresh_instances; only changed entities,
// entities of changed meshes or materials, and waiting ones are visited.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ecs/raw_store.hpp"
#include "engine/math/math.hpp"
#include "gpu/renderer.hpp"
#include "varnel/scene/binder/assets.hpp"
#include "varnel/scene/binder/layout.hpp"
#include "varnel/scene/binder/lights.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/binder/slot_allocator.hpp"
#include "varnel/scene/binder/sparse_buffer.hpp"
#include "varnel/scene/blas.hpp"

namespace varnel::scene::binder::instances {

using MeshId = blas::MeshId;

inline constexpr std::string_view kSlabLimitWarning =
    "Varnel scene needs more than 500 mesh slabs. Instances past that limit will not be rendered.";
inline constexpr std::uint32_t kMaxEmissiveTriangles = 65535;

// What the render world holds of one entity of the instance query (ray-traced mesh, material handle,
// world transform and previous-frame world transform, all present).
struct InstanceView {
  MeshId mesh;
  MaterialId material;
  engine::Affine3 world;
  engine::Affine3 previous_world;
};

// The render world as refresh_instances reads it.
class InstanceWorld {
 public:
  virtual ~InstanceWorld() = default;
  // None when the entity is not alive or lacks one of the four.
  virtual std::optional<InstanceView> instance(ecs::Entity entity) const = 0;
};

enum class ElementClass : std::uint8_t { Vertex, Index, Other };
// An allocation the mesh allocator moved this frame.
struct RelocatedAllocation {
  MeshId mesh;
  ElementClass element_class = ElementClass::Vertex;
};

struct RefreshInputs {
  const InstanceWorld& world;
  std::span<const ecs::Entity> changed;  // the mesh or material handle changed (or was inserted)
  const blas::BlasStore& blases;
  const blas::MeshSlabs& slabs;
  std::span<const RelocatedAllocation> relocated;
  const AssetBinder& assets;
};

struct InstanceRecord {
  MeshId mesh;
  MaterialId material;
  std::uint32_t slot = 0;
  gpu::BufferId vertex_slab = 0;  // 0: no slabs held (buffer ids are non-zero)
  gpu::BufferId index_slab = 0;   // meaningful while vertex_slab is not 0
};

// The 64-bit reference an instance record stores for a structure: its device address where it has
// one, else (the software path) a non-zero identity of the structure that the CPU-built top level
// resolves through the store.
std::uint64_t blas_reference(const gpu::Blas& blas);

class SceneInstances {
 public:
  void remove_instances(std::span<const ecs::Entity> removed, lights::SceneLights& lights);
  void refresh_instances(const RefreshInputs& in, lights::SceneLights& lights);
  void remove_instance(ecs::Entity entity, lights::SceneLights& lights);
  // Every instance of the material is visited at the next refresh.
  void queue_material_instances(const MaterialId& material);

  const InstanceRecord* record(ecs::Entity e) const;
  bool is_pending(ecs::Entity e) const { return pending_.contains(e); }
  std::uint32_t next_slot() const { return next_slot_; }
  std::int32_t active_instance_count() const { return active_instance_count_; }
  const std::unordered_map<ecs::Entity, InstanceRecord>& instances() const { return instances_; }

  BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& vertex_slab_array() { return vertex_slab_array_; }
  BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& index_slab_array() { return index_slab_array_; }
  SparseBuffer<InstanceTransform>& transforms() { return transforms_; }
  SparseBuffer<InstanceTransform>& previous_frame_transforms() { return previous_frame_transforms_; }
  SparseBuffer<InstanceGeometryIds>& geometry_ids() { return geometry_ids_; }
  SparseBuffer<std::uint32_t>& material_ids() { return material_ids_; }
  SparseBuffer<std::uint64_t>& blas_refs() { return blas_refs_; }

 private:
  void unbind_instance(InstanceRecord& record, ecs::Entity entity, lights::SceneLights& lights);
  void set_blas_ref(std::uint32_t slot, std::uint64_t ref);
  // Ready when all inputs resolve and both slabs are bound.
  bool bind_instance(InstanceRecord& record, ecs::Entity entity, const RefreshInputs& in, lights::SceneLights& lights);

  BindingArrayAllocator<gpu::BufferId, gpu::BufferId> vertex_slab_array_;
  BindingArrayAllocator<gpu::BufferId, gpu::BufferId> index_slab_array_;
  SparseBuffer<InstanceTransform> transforms_{"varnel_transforms"};
  SparseBuffer<InstanceTransform> previous_frame_transforms_{"varnel_previous_frame_transforms"};
  SparseBuffer<InstanceGeometryIds> geometry_ids_{"varnel_geometry_ids"};
  SparseBuffer<std::uint32_t> material_ids_{"varnel_material_ids"};
  SparseBuffer<std::uint64_t> blas_refs_{"varnel_blas_refs"};
  std::vector<std::uint32_t> free_slots_;
  std::uint32_t next_slot_ = 0;
  std::unordered_map<ecs::Entity, InstanceRecord> instances_;
  std::unordered_set<ecs::Entity> pending_;
  std::unordered_map<MeshId, std::unordered_set<ecs::Entity>> mesh_instances_;
  std::unordered_map<MaterialId, std::unordered_set<ecs::Entity>> material_instances_;
  std::int32_t active_instance_count_ = 0;
};

}  // namespace varnel::scene::binder::instances
