#include "varnel/scene/binder/tlas.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <limits>
#include <unordered_map>

namespace varnel::scene::binder::tlas {

std::uint32_t tlas_capacity(std::uint32_t n) {
  std::uint64_t c = 128;
  while (c < n) c += (c + 1) / 2;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(c, std::numeric_limits<std::uint32_t>::max()));
}

namespace {
std::atomic<std::uint64_t> g_next_structure_id{1};
std::atomic<bool> g_pack_warning{true};
}  // namespace

TopLevelStructure::TopLevelStructure(std::uint32_t max_instances)
    : id_(g_next_structure_id.fetch_add(1)), instances_(max_instances) {}

bool TopLevelStructure::build(const HierarchyLookup& hierarchies) {
  std::vector<gpu::bvh::Blas> blases;
  std::unordered_map<const gpu::Blas*, std::uint32_t> blas_index;
  std::vector<gpu::bvh::Instance> packed_instances;
  for (const auto& entry : instances_) {
    if (!entry || !entry->blas) continue;
    const gpu::bvh::Blas* hierarchy = hierarchies ? hierarchies(*entry->blas) : nullptr;
    if (!hierarchy) continue;
    auto [it, added] = blas_index.try_emplace(entry->blas.get(), static_cast<std::uint32_t>(blases.size()));
    if (added) blases.push_back(*hierarchy);
    gpu::bvh::Instance instance{.blas = it->second, .custom = entry->custom, .mask = entry->mask};
    for (int r = 0; r < 3; ++r) instance.object_to_world[r] = entry->transform.rows[r];
    packed_instances.push_back(instance);
  }
  auto packed = gpu::bvh::pack_scene(blases, packed_instances);
  if (!packed) return false;
  packed_ = std::move(*packed);
  ++builds_;
  return true;
}

namespace {

// Sizes the descriptor buffer and the scratch of the backend-level path; false while either is missing.
bool advance_backend_buffers(TlasState& state, gpu::Renderer& device, std::uint32_t slot_count) {
  const TlasBackendBuilder& builder = *state.backend_builder;
  if (!state.descriptors || slot_count > state.descriptor_capacity) {
    const std::uint32_t cap = tlas_capacity(slot_count);
    auto made = device.create_buffer({.size = std::uint64_t{cap} * kTlasInstanceBytes,
                                      .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    if (!made) return false;
    if (state.descriptors) device.destroy_buffer(*state.descriptors);
    state.descriptors = *made;
    state.descriptor_capacity = cap;
  }
  if (!state.scratch || state.descriptor_capacity > state.scratch_capacity) {
    if (const auto size = builder.scratch_size(device, *state.descriptors, state.descriptor_capacity)) {
      state.scratch_capacity = state.descriptor_capacity;
      if (!state.scratch || *size > state.scratch_bytes) {
        if (state.scratch) device.destroy_buffer(*state.scratch);
        state.scratch = builder.create_scratch(device, *size);
        state.scratch_bytes = state.scratch ? *size : 0;
      }
    }
  }
  return state.descriptors && state.scratch;
}

void advance_tlas_on(TlasState& state, gpu::Renderer* device, bool setup_ready, bool previous_frame_wanted,
                     std::uint32_t slot_count, bool& bind_group_dirty) {
  if (previous_frame_wanted != state.keep_previous) {
    state.keep_previous = previous_frame_wanted;
    bind_group_dirty = true;
  }
  const std::uint32_t other = 1 - state.current;
  if (!previous_frame_wanted && state.structures[other]) {
    state.structures[other].reset();
    state.structure_capacities[other] = 0;
    state.built[other] = false;
    bind_group_dirty = true;
  }
  const bool backend = state.backend_builder != nullptr;
  if ((backend && (!setup_ready || !device)) || slot_count == 0) return;
  if (backend && !advance_backend_buffers(state, *device, slot_count)) return;
  if (state.keep_previous) state.current = 1 - state.current;
  const std::uint32_t s = state.current;
  if (!state.structures[s] || slot_count > state.structure_capacities[s]) {
    const std::uint32_t cap = tlas_capacity(slot_count);
    state.structures[s] = std::make_shared<TopLevelStructure>(cap);
    state.structure_capacities[s] = cap;
    state.built[s] = false;
    bind_group_dirty = true;
  }
}

}  // namespace

void advance_tlas(TlasState& state, bool previous_frame_wanted, std::uint32_t slot_count, bool& bind_group_dirty) {
  advance_tlas_on(state, nullptr, true, previous_frame_wanted, slot_count, bind_group_dirty);
}

void advance_tlas(TlasState& state, gpu::Renderer& device, bool setup_ready, bool previous_frame_wanted,
                  std::uint32_t slot_count, bool& bind_group_dirty) {
  advance_tlas_on(state, &device, setup_ready, previous_frame_wanted, slot_count, bind_group_dirty);
}

bool build_tlas(TlasState& state, instances::SceneInstances& instances, blas::BlasStore& store,
                const HierarchyLookup& hierarchies) {
  const std::uint32_t count = instances.next_slot();
  TopLevelHandle& structure = state.structures[state.current];
  if (count == 0 || !structure) return false;
  auto& list = structure->instances();
  for (auto& entry : list) entry.reset();
  const auto& blas_refs = instances.blas_refs();
  const auto& transforms = instances.transforms();
  for (const auto& [entity, record] : instances.instances()) {
    const std::uint32_t slot = record.slot;
    if (slot >= blas_refs.size() || blas_refs[slot] == 0 || slot >= list.size() || slot >= transforms.size()) continue;
    const auto found = store.blases.find(record.mesh);
    if (found == store.blases.end() || !found->second) continue;
    list[slot] = TopLevelInstance{
        .blas = found->second, .transform = transforms[slot], .custom = slot & kCustomIndexMask, .mask = kVisibleToAll};
  }
  if (!structure->build(hierarchies)) {
    if (g_pack_warning.exchange(false)) spdlog::warn("{}", kPackFailedWarning);
    return false;
  }
  state.built[state.current] = true;
  blas::open_retired_batch(store);
  return true;
}

}  // namespace varnel::scene::binder::tlas
