/*
 * Sizes and builds the top-level acceleration structure over the scene's instance slots, in one of
 * two ways. Without a backend builder, build_tlas packs the instances and their hierarchies on the
 * CPU and upload_packed sends the changed parts as three storage buffers; with one, a compute pass
 * writes instance descriptors and the builder records a device build from them. advance_tlas comes
 * first, since it chooses the current structure and makes room for the slots; the backend path
 * then needs prepare_tlas_setup_bind_group before build_tlas_backend. TlasState carries the
 * buffers, capacities and built flags between these steps.
 */
#include "varnel/scene/binder/tlas.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

namespace varnel::scene::binder::tlas {

// Picks the first step of the sequence 128, 192, 288, 432 and so on (half more each time) that
// holds n, so 200 slots give 288 and small increases reuse the same buffers. The 64-bit sum cannot
// wrap before it is clamped to 32 bits.
std::uint32_t tlas_capacity(std::uint32_t n) {
  std::uint64_t c = 128;
  while (c < n) c += (c + 1) / 2;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(c, std::numeric_limits<std::uint32_t>::max()));
}

gpu::ComputePipelineDesc tlas_setup_pipeline_desc() {
  gpu::ComputePipelineDesc desc;
  desc.shader = std::string(kTlasSetupShader);
  desc.bind_group_layouts = {{{0, gpu::BindingKind::StorageBuffer},
                              {1, gpu::BindingKind::StorageBuffer},
                              {2, gpu::BindingKind::StorageBuffer}}};
  return desc;
}

TlasSetupPipeline create_tlas_setup_pipeline(gpu::Renderer& device) {
  TlasSetupPipeline setup;
  if (device.backend() != gpu::Backend::Vulkan) return setup;
  if (auto pipeline = device.create_compute_pipeline(tlas_setup_pipeline_desc())) {
    device.compute_pipeline_ready(*pipeline);  // starts its compile
    setup.pipeline = *pipeline;
  }
  return setup;
}

TlasInstance tlas_instance_record(const InstanceTransform& transform, std::uint32_t slot, std::uint64_t blas_ref) {
  return {.transform = transform,
          .custom_data_and_mask = (slot & kCustomIndexMask) | (kVisibleToAll << 24),
          .sbt_offset_and_flags = 0,
          .blas_ref = blas_ref};
}

void setup_tlas_instances(std::span<const InstanceTransform> transforms, std::span<const std::uint64_t> blas_refs,
                          std::span<TlasInstance> instances) {
  const std::size_t n = std::min({transforms.size(), blas_refs.size(), instances.size()});
  for (std::size_t slot = 0; slot < n; ++slot)
    instances[slot] = tlas_instance_record(transforms[slot], static_cast<std::uint32_t>(slot), blas_refs[slot]);
}

namespace {
std::atomic<std::uint64_t> g_next_structure_id{1};
// Each flag is cleared by the exchange that reads it, so its warning is logged once per process
// rather than every frame.
std::atomic<bool> g_pack_warning{true};
std::atomic<bool> g_setup_warning{true};
std::atomic<bool> g_build_warning{true};
}  // namespace

TopLevelStructure::TopLevelStructure(std::uint32_t max_instances)
    : id_(g_next_structure_id.fetch_add(1)), instances_(max_instances) {}

// Gathers the filled entries, then either packs the whole scene anew or, when the bottom level
// keeps its shape, replaces hierarchies in place and repacks the instances. What changed is noted
// in the runs and flags that upload_packed consumes; false means the packing failed.
bool TopLevelStructure::build(const HierarchyLookup& hierarchies) {
  std::vector<std::shared_ptr<const gpu::bvh::Blas>> blases;
  std::unordered_map<const gpu::Blas*, std::uint32_t> blas_index;
  std::vector<gpu::bvh::Instance> packed_instances;
  for (const auto& entry : instances_) {
    // Entries without a structure or hierarchy are left out, so packed positions close up: with
    // slots 0 and 2 filled by build_tlas, the packed instances are 0 and 1, and custom still says
    // 0 and 2.
    if (!entry || !entry->blas) continue;
    auto hierarchy = hierarchies ? hierarchies(*entry->blas) : nullptr;
    if (!hierarchy) continue;
    // Instances sharing a structure share one hierarchy, numbered in order of first use; that
    // order is what the comparison with packed_blases_ goes by.
    auto [it, added] = blas_index.try_emplace(entry->blas.get(), static_cast<std::uint32_t>(blases.size()));
    if (added) blases.push_back(std::move(hierarchy));
    gpu::bvh::Instance instance{.blas = it->second, .custom = entry->custom, .mask = entry->mask};
    for (int r = 0; r < 3; ++r) instance.object_to_world[r] = entry->transform.rows[r];
    packed_instances.push_back(instance);
  }

  // Over the same hierarchies, or refits of as many nodes and blocks, the bottom level stays.
  const auto same_shape = [&](std::size_t b) {
    const auto& at = packed_->blases[b];
    // An empty hierarchy is counted as one node in the packed scene, hence the minimum of 1.
    return std::max<std::size_t>(blases[b]->nodes.size(), 1) == at.node_count &&
           blases[b]->blocks.size() == at.block_count;
  };
  bool keep = packed_ && blases.size() == packed_blases_.size();
  for (std::size_t b = 0; keep && b < blases.size(); ++b) keep = blases[b] == packed_blases_[b] || same_shape(b);
  if (!keep) {
    std::vector<gpu::bvh::Blas> copies;
    copies.reserve(blases.size());
    for (const auto& b : blases) copies.push_back(*b);
    auto packed = gpu::bvh::pack_scene(copies, packed_instances);
    if (!packed) return false;
    packed_ = std::move(*packed);
    send_all_ = true;
  } else {
    auto& scene = *packed_;
    const auto top_nodes = [&] {
      std::vector<gpu::bvh::Node> top{scene.nodes[0]};
      // The top level is node 0 together with the nodes from bottom_end on; the bottom level lies
      // between them.
      top.insert(top.end(), scene.nodes.begin() + scene.bottom_end, scene.nodes.end());
      return top;
    };
    const auto old_top = top_nodes();
    const auto old_instances = scene.instances;
    for (std::uint32_t b = 0; b < blases.size(); ++b) {
      // The same pointer is taken as the same contents; a refit has to arrive as a new object to
      // be seen.
      if (blases[b] == packed_blases_[b]) continue;
      gpu::bvh::replace_blas(scene, b, *blases[b]);
      const auto& at = scene.blases[b];
      node_runs_.push_back({at.node_base, at.node_count});
      if (at.block_count) block_runs_.push_back({at.block_base, at.block_count});
    }
    if (!gpu::bvh::repack_instances(scene, packed_instances)) {
      // The hierarchies were already replaced in the scene, so the list has to follow or the next
      // build would compare against the wrong ones.
      packed_blases_ = std::move(blases);
      return false;
    }
    const auto new_top = top_nodes();
    const auto bytes = [](const auto& v) { return std::as_bytes(std::span(v)); };
    const auto same = [](std::span<const std::byte> a, std::span<const std::byte> b) {
      return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    };
    if (!same(bytes(old_top), bytes(new_top))) {
      node_runs_.push_back({0, 1});
      node_runs_.push_back({scene.bottom_end, scene.nodes.size() - scene.bottom_end});
    }
    // Or-ed with the old value, so a change from an earlier build that is not yet uploaded is
    // kept.
    send_instances_ = send_instances_ || !same(old_instances, scene.instances);
  }
  packed_blases_ = std::move(blases);
  ++builds_;
  return true;
}

bool TopLevelStructure::upload_packed(gpu::Renderer& device) {
  if (!packed_ || (!send_all_ && node_runs_.empty() && block_runs_.empty() && !send_instances_)) return true;
  const std::span<const std::byte> images[3] = {packed_->node_bytes(), packed_->triangle_bytes(),
                                                packed_->instance_bytes()};
  // An image may be empty (a scene without triangles); its buffer still holds one record.
  constexpr std::uint64_t kRecordBytes[3] = {gpu::bvh::kNodeBytes, gpu::bvh::kTriangleBlockBytes,
                                             gpu::bvh::kInstanceBytes};
  bool all = send_all_;
  for (int k = 0; k < 3; ++k) {
    const std::uint64_t needed = std::max<std::uint64_t>(images[k].size(), kRecordBytes[k]);
    if (gpu_.buffers[k] == 0 || needed > gpu_.bytes[k]) {
      // The first buffer has the exact size; later ones grow by at least half, so from 1000 bytes
      // a need of 1100 gives 1500.
      const std::uint64_t size = gpu_.buffers[k] == 0 ? needed : std::max(needed, gpu_.bytes[k] + gpu_.bytes[k] / 2);
      auto made = device.create_buffer({.size = size, .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
      if (!made) return false;
      if (gpu_.buffers[k] != 0) device.destroy_buffer(gpu_.buffers[k]);
      gpu_.buffers[k] = *made;
      gpu_.bytes[k] = size;
      // A new buffer has none of the earlier contents, so all three images are written whole.
      all = true;
    }
  }
  const auto write = [&](int k, std::uint64_t first, std::uint64_t count) {
    // Cuts the run off at the image's end; one that lies wholly past it, or is empty, counts as
    // written.
    const std::uint64_t begin = first * kRecordBytes[k],
                        end = std::min<std::uint64_t>((first + count) * kRecordBytes[k], images[k].size());
    if (begin >= end) return true;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(images[k].data()) + begin, end - begin);
    return device.write_buffer(gpu_.buffers[k], begin, bytes).has_value();
  };
  bool ok = true;
  if (all) {
    for (int k = 0; k < 3; ++k) ok = ok && write(k, 0, images[k].size() / kRecordBytes[k]);
  } else {
    for (const Run& r : node_runs_) ok = ok && write(0, r.first, r.count);
    for (const Run& r : block_runs_) ok = ok && write(1, r.first, r.count);
    if (send_instances_) ok = ok && write(2, 0, packed_->instance_count);
  }
  node_runs_.clear();
  block_runs_.clear();
  send_instances_ = false;
  // The runs are gone and some writes may have landed, so after a failure the next call sends
  // everything.
  send_all_ = !ok;
  if (!ok) return false;
  ++gpu_.uploads;
  return true;
}

// The packed scene stays, so a later upload_packed creates the buffers again and sends it whole.
void TopLevelStructure::release(gpu::Renderer& device) {
  for (auto& buffer : gpu_.buffers)
    if (buffer != 0) device.destroy_buffer(std::exchange(buffer, 0));
  gpu_.bytes = {};
  send_all_ = true;
}

namespace {

// Sizes the descriptor buffer and the scratch of the backend-level path; false while either is missing.
bool advance_backend_buffers(TlasState& state, gpu::Renderer& device, std::uint32_t slot_count) {
  const TlasBackendBuilder& builder = *state.backend_builder;
  if (!state.descriptors || slot_count > state.descriptor_capacity) {
    const std::uint32_t cap = tlas_capacity(slot_count);
    // CopySrc: tools and tests read the records back.
    auto made = device.create_buffer(
        {.size = std::uint64_t{cap} * kTlasInstanceBytes,
         .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
    if (!made) return false;
    if (state.descriptors) device.destroy_buffer(*state.descriptors);
    state.descriptors = *made;
    state.descriptor_capacity = cap;
    // The group still refers to the destroyed buffer; prepare_tlas_setup_bind_group makes another.
    if (state.setup_bind_group) device.destroy_bind_group(*state.setup_bind_group);
    state.setup_bind_group.reset();
  }
  if (!state.scratch || state.descriptor_capacity > state.scratch_capacity) {
    if (const auto size = builder.scratch_size(device, *state.descriptors, state.descriptor_capacity)) {
      state.scratch_capacity = state.descriptor_capacity;
      if (!state.scratch || *size > state.scratch_bytes) {
        if (state.scratch) device.destroy_buffer(*state.scratch);
        state.scratch = builder.create_scratch(device, *size);
        // Zero bytes and no scratch after a refusal make the next call try again.
        state.scratch_bytes = state.scratch ? *size : 0;
      }
    }
  }
  return state.descriptors && state.scratch;
}

// Shared by both overloads. bind_group_dirty is raised when a structure is replaced or dropped or
// the wish for the previous frame changes; it is not cleared here, so that is left to the caller.
void advance_tlas_on(TlasState& state, gpu::Renderer* device, bool setup_ready, bool previous_frame_wanted,
                     std::uint32_t slot_count, bool& bind_group_dirty) {
  if (previous_frame_wanted != state.keep_previous) {
    state.keep_previous = previous_frame_wanted;
    bind_group_dirty = true;
  }
  const std::uint32_t other = 1 - state.current;
  if (!previous_frame_wanted && state.structures[other]) {
    if (device) state.structures[other]->release(*device);
    state.structures[other].reset();
    state.structure_capacities[other] = 0;
    state.built[other] = false;
    bind_group_dirty = true;
  }
  const bool backend = state.backend_builder != nullptr;
  // Leaves before the swap, so the current structure stays the last one chosen while the setup or
  // the buffers are not ready.
  if ((backend && (!setup_ready || !device)) || slot_count == 0) return;
  if (backend && !advance_backend_buffers(state, *device, slot_count)) return;
  // With the previous frame kept, the two structures take turns: current goes 0, 1, 0, and the
  // other one is left as the last frame had it.
  if (state.keep_previous) state.current = 1 - state.current;
  const std::uint32_t s = state.current;
  // A structure is reused until the slots outgrow it: 130 slots make one for 192, which lasts up
  // to 192.
  if (!state.structures[s] || slot_count > state.structure_capacities[s]) {
    const std::uint32_t cap = tlas_capacity(slot_count);
    if (device && state.structures[s]) state.structures[s]->release(*device);
    state.structures[s] = std::make_shared<TopLevelStructure>(cap);
    if (backend)
      state.structures[s]->set_device_structure(
          device->create_tlas({.label = std::string(kTlasLabel),
                               .max_instances = cap,
                               .flags = gpu::AccelerationStructureFlags::PreferFastTrace}));
    state.structure_capacities[s] = cap;
    state.built[s] = false;
    bind_group_dirty = true;
  }
}

}  // namespace

// With a backend builder set, the missing device ends the call once an unwanted previous structure
// is dropped; nothing is sized.
void advance_tlas(TlasState& state, bool previous_frame_wanted, std::uint32_t slot_count, bool& bind_group_dirty) {
  advance_tlas_on(state, nullptr, true, previous_frame_wanted, slot_count, bind_group_dirty);
}

void advance_tlas(TlasState& state, gpu::Renderer& device, bool setup_ready, bool previous_frame_wanted,
                  std::uint32_t slot_count, bool& bind_group_dirty) {
  advance_tlas_on(state, &device, setup_ready, previous_frame_wanted, slot_count, bind_group_dirty);
}

// Refills the current structure's list by slot from the scene's instances and packs it. Needs
// advance_tlas to have run with the same slot count; slots beyond the list are left out.
bool build_tlas(TlasState& state, instances::SceneInstances& instances, blas::BlasStore& store,
                const HierarchyLookup& hierarchies) {
  const std::uint32_t count = instances.next_slot();
  TopLevelHandle& structure = state.structures[state.current];
  if (count == 0 || !structure) return false;
  auto& list = structure->instances();
  // Slots freed since the last build would otherwise keep their old instance.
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

bool prepare_tlas_setup_bind_group(TlasState& state, gpu::BufferId transforms, gpu::BufferId blas_refs,
                                   gpu::Renderer& device) {
  // With an input absent there is nothing to bind, which is not a failure: the group is dropped
  // and true returned.
  if (!transforms || !blas_refs || !state.descriptors) {
    if (state.setup_bind_group) device.destroy_bind_group(*state.setup_bind_group);
    state.setup_bind_group.reset();
    return true;
  }
  const std::array<gpu::BufferId, 3> keys{transforms, blas_refs, *state.descriptors};
  if (state.setup_bind_group && state.setup_bind_group_keys == keys) return true;
  using K = gpu::BindingKind;
  gpu::BindGroupDesc desc;
  desc.entries = {{0, K::StorageBuffer, transforms, 0, 0, 0, {}},
                  {1, K::StorageBuffer, blas_refs, 0, 0, 0, {}},
                  {2, K::StorageBuffer, *state.descriptors, 0, 0, 0, {}}};
  auto group = device.create_bind_group(desc);
  // The old group and its keys stay in place, so the next call tries again.
  if (!group) return false;
  if (state.setup_bind_group) device.destroy_bind_group(*state.setup_bind_group);
  state.setup_bind_group = *group;
  state.setup_bind_group_keys = keys;
  return true;
}

// Returns the pass that fills the descriptors and records the build that reads them into
// state.build_encoder; the pass has to run on the device before that encoder's commands.
std::optional<gpu::RenderPass> build_tlas_backend(TlasState& state, const instances::SceneInstances& instances,
                                                  blas::BlasStore& store, gpu::Renderer& device,
                                                  std::optional<gpu::PipelineId> pipeline) {
  if (!state.backend_builder) return std::nullopt;
  const TopLevelHandle& structure = state.structures[state.current];
  if (!structure || !structure->device_structure()) return std::nullopt;
  if (!state.scratch || !state.setup_bind_group || !pipeline || !state.descriptors) {
    if (g_setup_warning.exchange(false))
      spdlog::warn(fmt::runtime(kSetupNotRecordedWarning), state.setup_bind_group.has_value(),
                   state.descriptors.has_value(), state.scratch.has_value());
    return std::nullopt;
  }
  const std::uint32_t count = instances.next_slot();
  if (count == 0) return std::nullopt;

  gpu::RenderPass pass;
  pass.label = std::string(kTlasSetupPassLabel);
  pass.compute = true;
  gpu::ComputeDispatch d;
  d.pipeline = *pipeline;
  d.bind_groups[0] = *state.setup_bind_group;
  d.bind_group_count = 1;
  d.x = (count + kTlasSetupWorkgroupSize - 1) / kTlasSetupWorkgroupSize;
  d.y = 1;
  d.accesses = {{state.setup_bind_group_keys[0], 0, gpu::Access::Read},
                {state.setup_bind_group_keys[1], 0, gpu::Access::Read},
                {*state.descriptors, 0, gpu::Access::Write}};
  pass.dispatches.push_back(std::move(d));

  // The build reads the records the pass writes. The builder records it through the back-end's own
  // access with its barriers.
  state.build_encoder = device.create_command_encoder(std::string(kTlasBuildEncoderLabel));
  const bool recorded = state.backend_builder->record_build(*state.build_encoder, *structure->device_structure(),
                                                            *state.descriptors, count, *state.scratch);
  state.build_encoder->finish();
  if (!recorded) {
    if (g_build_warning.exchange(false)) spdlog::warn("{}", kBuildNotRecordedWarning);
    // The descriptors are still written, but the built flag stays as it was and no batch is
    // opened.
    return pass;
  }
  state.built[state.current] = true;
  blas::open_retired_batch(store);
  return pass;
}

}  // namespace varnel::scene::binder::tlas
