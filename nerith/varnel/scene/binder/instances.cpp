/*
 * Keeps one table slot per drawn entity and fills it once the entity's material, acceleration
 * structure and slab ranges can all be found. refresh_instances gathers the entities to look at,
 * gives new ones a slot, and has bind_instance fill it or unbind_instance empty it; what could not
 * be bound stays in pending_ and is tried again at the next refresh. The maps from mesh and
 * material to entities turn a change of an asset into a set of entities, so they must follow each
 * record's mesh and material. A BLAS reference of 0 marks a slot as inactive.
 */
#include "varnel/scene/binder/instances.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <stdexcept>
#include <utility>

namespace varnel::scene::binder::instances {
namespace {

// Only the first slab table overflow of the process logs.
std::atomic<bool> slab_limit_warning_armed{true};

template <class K>
void link(std::unordered_map<K, std::unordered_set<ecs::Entity>>& map, const K& key, ecs::Entity e) {
  map[key].insert(e);
}

template <class K>
void unlink(std::unordered_map<K, std::unordered_set<ecs::Entity>>& map, const K& key, ecs::Entity e) {
  auto it = map.find(key);
  if (it == map.end()) return;
  it->second.erase(e);
  if (it->second.empty()) map.erase(it);
}

template <class K>
void queue_all(const std::unordered_map<K, std::unordered_set<ecs::Entity>>& map, const K& key,
               std::unordered_set<ecs::Entity>& into) {
  if (auto it = map.find(key); it != map.end()) into.insert(it->second.begin(), it->second.end());
}

// A buffer that is in the table already needs no new slot, so it can be bound even when the table
// is full.
bool can_bind(const BindingArrayAllocator<gpu::BufferId, gpu::BufferId>& table, gpu::BufferId buffer) {
  return table.contains(buffer) || table.room(SLAB_TABLE_CAPACITY) != 0;
}

}  // namespace

// The result is never 0, which set_blas_ref reads as inactive. Without a usable raw handle the
// object's address stands in, so it identifies the BLAS only while that object lives at the same
// place.
std::uint64_t blas_reference(const gpu::Blas& blas) {
  if (auto raw = blas.raw_handle(); raw && *raw != 0) return *raw;
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&blas));
}

const InstanceRecord* SceneInstances::record(ecs::Entity e) const {
  auto it = instances_.find(e);
  return it == instances_.end() ? nullptr : &it->second;
}

// Only marks the entities; their slots change at the next refresh_instances, which looks the
// material id up afresh.
void SceneInstances::queue_material_instances(const MaterialId& material) {
  queue_all(material_instances_, material, pending_);
}

// Keeps active_instance_count_ equal to the number of nonzero references. Going from 0 to A adds
// one, from A to B changes nothing, and from B to 0 takes one away.
void SceneInstances::set_blas_ref(std::uint32_t slot, std::uint64_t ref) {
  blas_refs_.grow(std::size_t{slot} + 1);
  const std::uint64_t old = blas_refs_[slot];
  if (!blas_refs_.set(slot, ref)) return;
  if (old == 0) ++active_instance_count_;
  if (ref == 0) --active_instance_count_;
}

void SceneInstances::unbind_instance(InstanceRecord& record, ecs::Entity entity, lights::SceneLights& lights) {
  set_blas_ref(record.slot, 0);
  lights.remove_light_source({lights::LightKind::EmissiveMesh, entity});
  // The two slabs are held and given up together, so the vertex slab alone tells whether there is
  // anything to release. Zeroing both makes a second call release nothing.
  if (record.vertex_slab == 0) return;
  const auto vertex = std::exchange(record.vertex_slab, 0), index = std::exchange(record.index_slab, 0);
  vertex_slab_array_.release(vertex);
  index_slab_array_.release(index);
}

void SceneInstances::remove_instance(ecs::Entity entity, lights::SceneLights& lights) {
  auto it = instances_.find(entity);
  if (it == instances_.end()) return;
  // Copied because the erase destroys the stored record, while the slot, slabs, mesh and material
  // are still needed below.
  InstanceRecord record = it->second;
  instances_.erase(it);
  unbind_instance(record, entity, lights);
  free_slots_.push_back(record.slot);
  pending_.erase(entity);
  unlink(mesh_instances_, record.mesh, entity);
  unlink(material_instances_, record.material, entity);
}

void SceneInstances::remove_instances(std::span<const ecs::Entity> removed, lights::SceneLights& lights) {
  for (const auto e : removed) remove_instance(e, lights);
}

bool SceneInstances::bind_instance(InstanceRecord& record, ecs::Entity entity, const RefreshInputs& in,
                                   lights::SceneLights& lights) {
  const auto material_id = in.assets.material_id(record.material);
  const auto blas = in.blases.blases.find(record.mesh);
  const auto vertices = in.slabs.vertex_range(record.mesh);
  const auto indices = in.slabs.index_range(record.mesh);
  // Nothing has been changed yet on the failing paths, so the record still names its old slabs and
  // the caller's unbind_instance can release them.
  if (!material_id || blas == in.blases.blases.end() || !blas->second || !vertices || !indices) return false;
  // Both tables are checked before either is touched, so a full index table cannot leave a vertex
  // slab acquired without its partner.
  if (!can_bind(vertex_slab_array_, vertices->buffer) || !can_bind(index_slab_array_, indices->buffer)) {
    if (slab_limit_warning_armed.exchange(false)) spdlog::warn("{}", kSlabLimitWarning);
    return false;
  }
  const auto vertex_entry = vertex_slab_array_.acquire(vertices->buffer, SLAB_TABLE_CAPACITY, vertices->buffer);
  if (!vertex_entry) throw std::logic_error("vertex slab binding array had room but handed out no slot");
  const auto index_entry = index_slab_array_.acquire(indices->buffer, SLAB_TABLE_CAPACITY, indices->buffer);
  if (!index_entry) throw std::logic_error("index slab binding array had room but handed out no slot");
  // Released after the new ones were acquired: slabs the instance keeps never drop to no holder.
  const auto old_vertex = std::exchange(record.vertex_slab, vertices->buffer);
  const auto old_index = std::exchange(record.index_slab, indices->buffer);
  if (old_vertex != 0) {
    vertex_slab_array_.release(old_vertex);
    index_slab_array_.release(old_index);
  }
  // The range counts indices, three to a triangle: first 300 and end 336 give 12. An empty or
  // reversed range gives 0 instead of wrapping around.
  const std::uint32_t triangles = indices->first < indices->end ? (indices->end - indices->first) / 3 : 0;
  geometry_ids_.set(record.slot, {*vertex_entry, vertices->first, *index_entry, indices->first, triangles});
  material_ids_.set(record.slot, *material_id);
  set_blas_ref(record.slot, blas_reference(*blas->second));
  const lights::LightKey light{lights::LightKind::EmissiveMesh, entity};
  if (in.assets.is_emissive(record.material) && triangles > kMaxEmissiveTriangles) {
    // A light sample keeps the triangle index in 16 bits: drawn, but never sampled as a light.
    spdlog::error("Too many triangles ({}) in an emissive mesh, maximum is 65535.", triangles);
    lights.remove_light_source(light);
  } else if (in.assets.is_emissive(record.material)) {
    lights.set_light_source(light, emissive_mesh_kind(triangles), record.slot);
  } else {
    lights.remove_light_source(light);
  }
  return true;
}

void SceneInstances::refresh_instances(const RefreshInputs& in, lights::SceneLights& lights) {
  // Swapped out because the loop below inserts into and erases from pending_. As a set, `work`
  // also handles an entity once, however many causes named it.
  auto work = std::exchange(pending_, {});
  work.insert(in.changed.begin(), in.changed.end());
  for (const auto& mesh : in.blases.changed_meshes) queue_all(mesh_instances_, mesh, work);
  // geometry_ids stores the first element of each range, so a mesh moved within its slabs needs
  // its instances written again.
  for (const auto& moved : in.relocated)
    if (moved.element_class != ElementClass::Other) queue_all(mesh_instances_, moved.mesh, work);

  for (const auto entity : work) {
    const auto view = in.world.instance(entity);
    if (!view) {
      remove_instance(entity, lights);
      continue;
    }
    const auto old = instances_.find(entity);
    const bool is_new = old == instances_.end();
    if (is_new || old->second.mesh != view->mesh) {
      if (!is_new) unlink(mesh_instances_, old->second.mesh, entity);
      link(mesh_instances_, view->mesh, entity);
    }
    if (is_new || old->second.material != view->material) {
      if (!is_new) unlink(material_instances_, old->second.material, entity);
      link(material_instances_, view->material, entity);
    }
    std::uint32_t slot;
    if (!is_new) {
      slot = old->second.slot;
    } else if (!free_slots_.empty()) {
      // The slot freed last is reused first: after 2 and then 5 were freed, the next new entities
      // get 5, then 2, and then next_slot_.
      slot = free_slots_.back();
      free_slots_.pop_back();
    } else {
      slot = next_slot_++;
    }
    transforms_.grow(std::size_t{slot} + 1);
    previous_frame_transforms_.grow(std::size_t{slot} + 1);
    blas_refs_.grow(std::size_t{slot} + 1);
    // Only a new entity gets its transforms here. For one already known, this function leaves both
    // transform tables as they are.
    if (is_new) {
      transforms_.set(slot, instance_transform(view->world));
      previous_frame_transforms_.set(slot, instance_transform(view->previous_world));
    }
    // Carries the old slabs over, so that bind_instance or unbind_instance can release them.
    InstanceRecord record{view->mesh, view->material, slot, is_new ? 0 : old->second.vertex_slab,
                          is_new ? 0 : old->second.index_slab};
    const bool ready = bind_instance(record, entity, in, lights);
    if (!ready) unbind_instance(record, entity, lights);
    // Stored even when binding failed: the entity keeps its slot, and remove_instance can later
    // return it and undo the links.
    instances_[entity] = record;
    if (!ready) pending_.insert(entity);
  }
}

}  // namespace varnel::scene::binder::instances
