/*
 * Turns the render world's SkinFrame into compute dispatches that write posed vertices into the
 * shared slab, and keeps the ray-traced structures in step. The preparation system filters the
 * jobs through the pure layout functions, uploads what they need and leaves dispatches and mesh
 * ids in SkinGpu; the frame-graph node later in the frame reads just that state to record the pass
 * and the rebuilds. Preparation empties those lists before its first early exit past the SkinGpu
 * lookup, so a frame that stops part-way records nothing stale. The structures are swapped during
 * preparation and rebuilt from the same id list in the node, so both steps must see one list.
 */
#include "nerith_rt/skin_pass.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include "ecs/system.hpp"
#include "engine/render/mesh_allocator.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/bvh.hpp"
#include "nerith_rt/scene_services.hpp"
#include "varnel/scene/binder/packed_slabs.hpp"
#include "varnel/scene/systems.hpp"

namespace nerith_rt {

void register_skin_shaders(gpu::ShaderRegistry& registry);  // generated from shaders/

namespace blas = varnel::scene::blas;

// ---- the pure layout

SkinAlignments skin_alignments(std::uint64_t storage, std::uint64_t uniform) {
  // The minimum of 4 keeps the remainder in skin_destination divisible into whole floats and its
  // modulo away from zero, even when a device reports 0. The minimum of 16 gives a SkinJobRecord
  // room within its stride.
  return {std::max<std::uint64_t>(4, storage), std::max<std::uint64_t>(16, uniform)};
}

SkinAlignments skin_alignments(const gpu::DeviceLimits& limits) {
  return skin_alignments(limits.min_storage_buffer_offset_alignment, limits.min_uniform_buffer_offset_alignment);
}

// Works in 64-bit bytes, so a high `first` does not wrap. With first 7, 10 vertices and alignment
// 256: the vertex starts at byte 336, the remainder is 80, so the binding starts at 256, is 80 +
// 480 = 560 bytes long, and dst_offset is 80 / 4 = 20 floats.
SkinDestination skin_destination(std::uint32_t first, std::uint32_t vertex_count, std::uint64_t storage_alignment) {
  const std::uint64_t b = kProxyVertexBytes * first, r = b % storage_alignment;
  return {b - r, r + kProxyVertexBytes * vertex_count, static_cast<std::uint32_t>(r / 4)};
}

// Three matrices need 192 bytes and give 256; a fourth still fits, a fifth needs 320 and gives
// 512. A count of zero is treated as one, so there is a buffer of 64 bytes to bind even then.
std::uint64_t joint_buffer_bytes(std::uint64_t current, std::size_t matrices) {
  const std::uint64_t needed = kJointMatrixBytes * std::max<std::size_t>(matrices, 1);
  return current >= needed ? current : std::bit_ceil(needed);
}

SkinJobPlan plan_skin_jobs(std::span<const SkinJob> jobs, const blas::MeshSlabs& slabs,
                           const std::function<std::optional<std::size_t>(const MeshId&)>& rest_vertices,
                           std::size_t matrices, SkinAlignments alignments) {
  SkinJobPlan plan;
  for (const auto& job : jobs) {
    const auto range = slabs.vertex_range(job.proxy_mesh);
    // The count must match exactly: the range is where the program writes, and a mesh re-allocated
    // with another size would not line up with the job's rest data.
    if (!range || range->len() != job.vertex_count) continue;
    const auto rest = rest_vertices(job.source_mesh);
    if (!rest || *rest < job.vertex_count) continue;
    // The sum is widened to 64 bits before the comparison, because offset and count could wrap in
    // 32 bits and pass as a small number.
    if (job.joint_count == 0 || std::uint64_t{job.joint_offset} + job.joint_count > matrices) continue;
    PlannedSkinJob kept;
    kept.slab = range->buffer;
    kept.destination = skin_destination(range->first, job.vertex_count, alignments.storage);
    // The record goes at the end of the data gathered so far, and skipped jobs take no slot. With
    // a stride of 256 the first two kept jobs sit at 0 and 256, whatever was left out between
    // them.
    kept.uniform_offset = static_cast<std::uint32_t>(plan.uniform_data.size());
    kept.record = {job.vertex_count, job.joint_offset, kept.destination.dst_offset, job.joint_count};
    kept.source_mesh = job.source_mesh;
    kept.proxy_mesh = job.proxy_mesh;
    // Grows by a whole stride, filled with zeros, so the next record's offset is again a multiple
    // of the uniform alignment; the 16 bytes of the record are then copied to the front of that
    // slot.
    plan.uniform_data.resize(plan.uniform_data.size() + alignments.uniform, 0);
    std::memcpy(plan.uniform_data.data() + kept.uniform_offset, &kept.record, sizeof kept.record);
    plan.jobs.push_back(kept);
  }
  return plan;
}

// Sums the four joint matrices by weight into one matrix per vertex and applies it to position,
// normal and tangent. It has to give the same result as the skinning program, so a change to the
// arithmetic belongs in both. The output has one vertex per rest vertex, or none at all without
// matrices.
std::vector<ProxyVertex> pose_on_cpu(std::span<const RestVertex> rest, std::span<const engine::Mat4> matrices) {
  std::vector<ProxyVertex> out;
  if (matrices.empty()) return out;
  out.reserve(rest.size());
  // Relies on the empty check above: with zero matrices the subtraction would wrap to the largest
  // 32-bit value and the clamp below would let every index through.
  const std::uint32_t last = static_cast<std::uint32_t>(matrices.size()) - 1;
  const auto unit = [](engine::Vec3 v, engine::Vec3 fallback) {
    const float l = v.length();
    // A vector too short to normalise, such as one flattened by a zero scale, gets the fallback
    // axis instead of a division by nearly zero. A NaN length fails the comparison too and takes
    // the same way.
    return l > 1e-6f ? v * (1.0f / l) : fallback;
  };
  for (const auto& r : rest) {
    engine::Mat4 m;
    m.x_axis = m.y_axis = m.z_axis = m.w_axis = engine::Vec4{0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      // k / 2 picks the word and k % 2 its half. With joints[0] = 0x00030002, k = 0 reads joint 2
      // and k = 1 reads joint 3; k = 2 and 3 read joints[1] the same way.
      const std::uint32_t index = (r.joints[k / 2] >> (16 * (k % 2))) & 0xFFFFu;
      const engine::Mat4& j = matrices[std::min(index, last)];
      const float w = r.weights[k];
      m.x_axis = m.x_axis + j.x_axis * w, m.y_axis = m.y_axis + j.y_axis * w;
      m.z_axis = m.z_axis + j.z_axis * w, m.w_axis = m.w_axis + j.w_axis * w;
    }
    const engine::Vec3 p = (m * engine::Vec4{r.position[0], r.position[1], r.position[2], 1}).truncate();
    // The fourth component is 0 for directions, so the matrix's translation does not reach the
    // normal and the tangent, while the position's 1 takes it in.
    const engine::Vec3 n =
        unit((m * engine::Vec4{r.normal[0], r.normal[1], r.normal[2], 0}).truncate(), engine::Vec3{0, 1, 0});
    const engine::Vec3 t =
        unit((m * engine::Vec4{r.tangent[0], r.tangent[1], r.tangent[2], 0}).truncate(), engine::Vec3{1, 0, 0});
    out.push_back({p.x, p.y, p.z, n.x, n.y, n.z, r.uv[0], r.uv[1], t.x, t.y, t.z, r.tangent[3]});
  }
  return out;
}

// The order and kinds here must agree with the entries queue_skinning_jobs puts in each bind
// group.
std::vector<gpu::BindGroupLayoutEntry> skin_layout() {
  using K = gpu::BindingKind;
  return {{0, K::StorageBuffer}, {1, K::StorageBuffer}, {2, K::StorageBuffer}, {3, K::UniformBuffer}};
}

// ---- the systems

namespace {

using WorldSystem = void (*)(ecs::World&);

// Gives a borrowed pointer, null when rendering is inactive or no device is present; both systems
// that run each frame treat null as nothing to do.
gpu::Renderer* renderer_in(ecs::World& render) {
  if (!engine::rendering_active(render)) return nullptr;
  auto* device = render.get_resource<engine::RenderDevice>();
  return device ? device->renderer.get() : nullptr;
}

bool pipeline_ready(const SkinGpu& gpu, gpu::Renderer& device) {
  return gpu.pipeline_id && device.compute_pipeline_ready(*gpu.pipeline_id);
}

// Creates a buffer and fills it when `bytes` is not empty. An error in either step is reported to
// the render world and gives nullopt; a buffer whose write failed is destroyed first, so the
// caller does not get one with undefined contents.
std::optional<gpu::BufferId> buffer_with(ecs::World& render, gpu::Renderer& device, std::uint64_t size,
                                         std::uint32_t usage, std::span<const std::uint8_t> bytes) {
  auto made = device.create_buffer({size, usage});
  if (!made) {
    engine::report_render_error(render, made.error());
    return std::nullopt;
  }
  if (!bytes.empty())
    if (auto written = device.write_buffer(*made, 0, bytes); !written) {
      engine::report_render_error(render, written.error());
      device.destroy_buffer(*made);
      return std::nullopt;
    }
  return *made;
}

// Last frame's bind groups and job records go (the renderer keeps them until that frame is done).
void release_frame_objects(SkinGpu& gpu, gpu::Renderer* device) {
  if (device) {
    for (const auto& d : gpu.dispatches) device->destroy_bind_group(d.bind_group);
    if (gpu.jobs_buffer) device->destroy_buffer(gpu.jobs_buffer);
  }
  // Cleared without a device as well, so dispatch_skinning finds an empty list and does not use
  // ids from an earlier frame.
  gpu.jobs_buffer = 0;
  gpu.dispatches.clear();
  gpu.skinned_meshes.clear();
}

void release_rest_buffers(SkinGpu& gpu, gpu::Renderer& device) {
  for (const auto& [id, rest] : gpu.rest_buffers) device.destroy_buffer(rest.buffer);
  gpu.rest_buffers.clear();
}

// The dynamic meshes' indices from this frame's extraction (kept until the mesh is modified or removed).
void keep_dynamic_indices(ecs::World& render, SkinGpu& gpu) {
  const auto* meshes = render.get_resource<engine::ExtractedMeshes>();
  const auto* dynamic = render.get_resource<blas::DynamicRaytracingMeshes>();
  if (!meshes) return;
  // Erasing comes before inserting: a modified mesh that is also extracted this frame loses its
  // old indices here and gets the new ones in the loop below.
  for (const auto& id : meshes->removed) gpu.dynamic_indices.erase(id);
  for (const auto& id : meshes->modified) gpu.dynamic_indices.erase(id);
  for (const auto& [id, mesh] : meshes->extracted) {
    const auto* indices = mesh.indices();
    // Only 32-bit indices are kept, the form refit and build_blas are given here. A mesh with
    // 16-bit indices gets no entry, and the software path then passes over it.
    if (!dynamic || !dynamic->meshes.contains(id) || !indices || indices->is_u16()) continue;
    gpu.dynamic_indices.insert_or_assign(id, std::get<std::vector<std::uint32_t>>(indices->values));
  }
  // Drops meshes that have left the dynamic set, or everything when that resource is absent, so
  // the copies do not outlive their use.
  std::erase_if(gpu.dynamic_indices, [&](const auto& e) { return !dynamic || !dynamic->meshes.contains(e.first); });
}

// The hierarchy `shape` (built over the same triangles) refitted to the posed vertices; none when an
// index is out of range or `shape` was built over other triangles.
std::optional<gpu::bvh::Blas> refit(const gpu::bvh::Blas& shape, std::span<const ProxyVertex> vertices,
                                    std::span<const std::uint32_t> indices) {
  // The division drops an incomplete last triangle. Each triangle holds nine floats, three per
  // corner: i = 7 is corner 1 of triangle 2 and fills its floats 3 to 5.
  std::vector<std::array<float, 9>> triangles(indices.size() / 3);
  for (std::size_t i = 0; i < triangles.size() * 3; ++i) {
    if (indices[i] >= vertices.size()) return std::nullopt;
    for (int k = 0; k < 3; ++k) triangles[i / 3][(i % 3) * 3 + k] = vertices[indices[i]][k];
  }
  return gpu::bvh::refit_blas(shape, triangles);
}

// The software path: the scene's hierarchies and slab mirrors of the dispatched proxies, posed on the CPU.
void pose_for_software_path(ecs::World& render, SkinGpu& gpu, const SkinFrame& frame, const SkinJobPlan& plan,
                            gpu::Renderer& device) {
  // With hardware ray queries the GPU structures are rebuilt from the slab itself, so no CPU pose
  // is needed.
  if (device.ray_tracing_report()[gpu::RayFeature::RayQuery] == gpu::RayFeatureSupport::Hardware) return;
  auto* hierarchies = render.get_resource_mut<blas::BlasHierarchies>();
  if (!hierarchies) return;
  auto* mirrors = render.get_resource_mut<varnel::scene::binder::SlabMirrors>();
  for (const auto& job : plan.jobs) {
    // The plan may hold jobs whose bind group could not be made. Those were not dispatched, and
    // posing them here would move the CPU copy away from the slab.
    if (std::ranges::find(gpu.skinned_meshes, job.proxy_mesh) == gpu.skinned_meshes.end()) continue;
    const auto rest = gpu.rest_buffers.find(job.source_mesh);
    const auto indices = gpu.dynamic_indices.find(job.proxy_mesh);
    const std::uint64_t matrices_end = std::uint64_t{job.record.joint_offset} + job.record.joint_count;
    // Stricter than plan_skin_jobs, which accepts a longer rest array: here the whole array is
    // posed and copied, so extra vertices would overwrite the mirror records of the next mesh. The
    // matrix check keeps the subspan below within bounds.
    if (rest == gpu.rest_buffers.end() || indices == gpu.dynamic_indices.end() || !rest->second.rest ||
        rest->second.rest->size() != job.record.vertex_count || matrices_end > frame.joint_matrices.size())
      continue;
    const auto posed = pose_on_cpu(
        *rest->second.rest, std::span(frame.joint_matrices).subspan(job.record.joint_offset, job.record.joint_count));
    const auto bytes = std::as_bytes(std::span(posed));
    // Refitted from the hierarchy the mesh already has (built when it was placed), else built anew.
    std::optional<gpu::bvh::Blas> fitted;
    if (auto found = hierarchies->meshes.find(job.proxy_mesh); found != hierarchies->meshes.end() && found->second)
      fitted = refit(*found->second, posed, indices->second);
    // Reached when the mesh has no hierarchy yet or the refit was refused, for instance after its
    // triangles changed.
    if (!fitted) fitted = gpu::bvh::build_blas(bytes, indices->second);
    // Puts in a new shared hierarchy rather than editing the old one, so whoever still holds the
    // old pointer sees it unchanged. If building failed too, the earlier entry stays.
    if (fitted)
      hierarchies->meshes.insert_or_assign(job.proxy_mesh, std::make_shared<const gpu::bvh::Blas>(std::move(*fitted)));
    if (!mirrors) continue;
    auto& records = mirrors->vertices[job.slab];
    // Undoes the split made by skin_destination to get the slab element back: 256 + 20 * 4 = 336
    // bytes, and 336 / 48 = element 7.
    const std::size_t first =
        (job.destination.binding_start + std::uint64_t{job.destination.dst_offset} * 4) / kProxyVertexBytes;
    // The mirror only grows, since other meshes of the slab may have records further on. The copy
    // counts on a mirror record having the 48 bytes of a ProxyVertex.
    if (records.size() < first + posed.size()) records.resize(first + posed.size());
    std::memcpy(static_cast<void*>(records.data() + first), posed.data(), bytes.size());
    ++mirrors->generation;
  }
}

}  // namespace

// Sets the layout even without a device. When the pipeline cannot be created the error is reported
// and pipeline_id stays empty, which makes pipeline_ready false and keeps the per-frame systems
// idle.
void init_skin_pipeline(ecs::World& render) {
  if (!render.contains_resource<SkinGpu>()) render.insert_resource(SkinGpu{});
  auto& gpu = render.resource_mut<SkinGpu>();
  gpu.layout_desc = skin_layout();
  auto* device = render.get_resource<engine::RenderDevice>();
  if (!device || !device->renderer) return;
  gpu::ComputePipelineDesc desc;
  desc.shader = std::string(kSkinShader);
  desc.bind_group_layouts = {*gpu.layout_desc};
  auto id = device->renderer->create_compute_pipeline(desc);
  if (!id) {
    engine::report_render_error(render, id.error());
    return;
  }
  gpu.pipeline_id = *id;
}

// The steps build on each other: rest buffers and joint matrices must be in place before planning,
// the plan before the bind groups, and the bind groups before the swap, because only meshes with a
// dispatch may change structures.
void queue_skinning_jobs(ecs::World& render) {
  auto* held = render.get_resource_mut<SkinGpu>();
  if (!held) return;
  auto& gpu = *held;
  auto* device = renderer_in(render);
  release_frame_objects(gpu, device);
  // Runs ahead of the early returns because it reads this frame's extraction; indices missed while
  // the pipeline is still being prepared would not be there once it is ready.
  keep_dynamic_indices(render, gpu);
  // This frame's poses and refits on the CPU, none until they run.
  render.init_resource<blas::SceneCpuTimes>();
  render.resource_mut<blas::SceneCpuTimes>().refits_ms = 0;
  auto* store = render.get_resource_mut<blas::BlasStore>();
  if (!device || !store || !pipeline_ready(gpu, *device)) return;
  const auto* frame = render.get_resource<SkinFrame>();
  if (!frame || frame->jobs.empty()) {
    // With nothing to skin the rest buffers are given back; the joint buffer is kept for later
    // use.
    release_rest_buffers(gpu, *device);
    return;
  }
  // Rest data: a buffer per listed source mesh, uploaded again only for another shared array.
  std::unordered_set<MeshId> listed;
  for (const auto& [id, rest] : frame->rest_sources) listed.insert(id);
  for (auto it = gpu.rest_buffers.begin(); it != gpu.rest_buffers.end();) {
    if (listed.contains(it->first)) {
      ++it;
      continue;
    }
    device->destroy_buffer(it->second.buffer);
    it = gpu.rest_buffers.erase(it);
  }
  for (const auto& [id, rest] : frame->rest_sources) {
    auto found = gpu.rest_buffers.find(id);
    // Compares the shared pointers, not the vertices. The cache entry keeps its array alive, so a
    // new array cannot turn up at the same address and pass for the old one.
    if (found != gpu.rest_buffers.end() && found->second.rest == rest) continue;
    if (!rest || rest->empty()) continue;  // nothing to bind: its jobs are skipped
    const auto bytes = std::as_bytes(std::span(*rest));
    const auto made = buffer_with(render, *device, bytes.size(), gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst,
                                  {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    // The old buffer goes even if the new upload failed: its vertices belong to another array. The
    // source then has no entry, its jobs are left out this frame, and the next frame tries the
    // upload again.
    if (found != gpu.rest_buffers.end()) {
      device->destroy_buffer(found->second.buffer);
      gpu.rest_buffers.erase(found);
    }
    if (made) gpu.rest_buffers.emplace(id, SkinRestBuffer{*made, rest});
  }
  // Joint matrices: the buffer only grows.
  const std::uint64_t current = gpu.joint_buffer ? gpu.joint_buffer->second : 0;
  const std::uint64_t wanted = joint_buffer_bytes(current, frame->joint_matrices.size());
  // The old contents need no copying, as all matrices are written anew below. Resetting before the
  // creation means a failure leaves no buffer rather than a destroyed id, and the next frame
  // starts again from size 0.
  if (wanted != current) {
    if (gpu.joint_buffer) device->destroy_buffer(gpu.joint_buffer->first);
    gpu.joint_buffer.reset();
    if (auto made = buffer_with(render, *device, wanted, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst, {}))
      gpu.joint_buffer = {*made, wanted};
  }
  if (!gpu.joint_buffer) return;
  if (!frame->joint_matrices.empty()) {
    // Packs each matrix through to_cols_array as 64 tightly placed bytes, so the upload does not
    // depend on how Mat4 is laid out in memory.
    std::vector<std::uint8_t> bytes(frame->joint_matrices.size() * kJointMatrixBytes);
    for (std::size_t i = 0; i < frame->joint_matrices.size(); ++i) {
      const auto columns = frame->joint_matrices[i].to_cols_array();
      std::memcpy(bytes.data() + i * kJointMatrixBytes, columns.data(), kJointMatrixBytes);
    }
    if (auto written = device->write_buffer(gpu.joint_buffer->first, 0, bytes); !written) {
      engine::report_render_error(render, written.error());
      return;
    }
  }
  // Jobs.
  const auto limits = gpu::device_limits(*device);
  const SkinAlignments device_alignments = limits ? skin_alignments(*limits) : SkinAlignments{};
  // Takes the larger of the device's value and the floor: a device value of 64 with a floor of 256
  // gives 256. For powers of two the larger is a multiple of the smaller, so both are satisfied.
  gpu.alignments = {std::max(device_alignments.storage, gpu.alignment_floors.storage),
                    std::max(device_alignments.uniform, gpu.alignment_floors.uniform)};
  const blas::AllocatorSlabs slabs(render.resource<engine::MeshAllocator>());
  const auto plan = plan_skin_jobs(
      frame->jobs, slabs,
      [&](const MeshId& id) -> std::optional<std::size_t> {
        const auto found = gpu.rest_buffers.find(id);
        if (found == gpu.rest_buffers.end() || !found->second.rest) return std::nullopt;
        return found->second.rest->size();
      },
      frame->joint_matrices.size(), gpu.alignments);
  if (plan.jobs.empty()) return;
  const auto jobs = buffer_with(render, *device, plan.uniform_data.size(),
                                gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst, plan.uniform_data);
  if (!jobs) return;
  gpu.jobs_buffer = *jobs;
  using K = gpu::BindingKind;
  for (const auto& job : plan.jobs) {
    // The lookup cannot fail: the plan keeps only jobs whose source has an entry, and nothing is
    // erased between planning and here.
    const gpu::BufferId rest = gpu.rest_buffers.at(job.source_mesh).buffer;
    gpu::BindGroupDesc desc;
    desc.entries = {
        {0, K::StorageBuffer, rest, 0, 0, 0, {}},
        {1, K::StorageBuffer, gpu.joint_buffer->first, 0, 0, 0, {}},
        {2, K::StorageBuffer, job.slab, job.destination.binding_start, job.destination.binding_length, 0, {}},
        {3, K::UniformBuffer, gpu.jobs_buffer, job.uniform_offset, sizeof(SkinJobRecord), 0, {}}};
    auto group = device->create_bind_group(desc);
    if (!group) {
      engine::report_render_error(render, group.error());
      // One failed bind group costs just that job. Its mesh is not added to skinned_meshes either,
      // so its structures are neither swapped nor rebuilt and it keeps its last pose.
      continue;
    }
    gpu.dispatches.push_back({*group, job.uniform_offset, job.record.vertex_count, rest, job.slab});
    gpu.skinned_meshes.push_back(job.proxy_mesh);
  }
  // Must come after the loop, when the list is final, and before the scene lays out its instances,
  // which refer to the current structures.
  swap_dynamic_blases(*store, gpu.skinned_meshes, slabs, *device);
  const auto start = std::chrono::steady_clock::now();
  pose_for_software_path(render, gpu, *frame, plan, *device);
  render.init_resource<blas::SceneCpuTimes>();
  render.resource_mut<blas::SceneCpuTimes>().refits_ms = blas::milliseconds_since(start);
}

// Changes nothing in SkinGpu; it records what the preparation left there. The readiness checks are
// made again because this runs later, as a graph node.
void dispatch_skinning(ecs::World& render, engine::FramePlan& plan) {
  const auto* held = render.get_resource<SkinGpu>();
  auto* device = renderer_in(render);
  const auto* store = render.get_resource<blas::BlasStore>();
  if (!held || !device || !store || held->dispatches.empty() || !pipeline_ready(*held, *device) || !held->joint_buffer)
    return;
  gpu::RenderPass pass;
  pass.label = std::string(kSkinPassLabel);
  pass.compute = true;
  using A = gpu::Access;
  // The jobs write disjoint ranges, so one slab's dispatches need no barriers among themselves: its
  // write is declared on its first dispatch only (the barrier before that one orders it after earlier
  // work, and later readers wait for every dispatch before theirs).
  std::unordered_set<gpu::BufferId> written;
  for (const auto& d : held->dispatches) {
    gpu::ComputeDispatch c;
    c.pipeline = *held->pipeline_id;
    c.bind_groups[0] = d.bind_group;
    c.bind_group_count = 1;
    // Rounds up so the last partial group is run as well: 130 vertices give (130 + 63) / 64 = 3
    // groups, where plain division would leave two vertices unposed.
    c.x = (d.vertex_count + kSkinWorkgroupSize - 1) / kSkinWorkgroupSize;
    c.accesses = {{d.rest, 0, A::Read}, {held->joint_buffer->first, 0, A::Read}, {held->jobs_buffer, 0, A::Read}};
    if (written.insert(d.slab).second) c.accesses.push_back({d.slab, 0, A::Write});
    pass.dispatches.push_back(std::move(c));
  }
  plan.before_views.push_back(std::move(pass));
  const blas::AllocatorSlabs slabs(render.resource<engine::MeshAllocator>());
  // Takes the same list that was swapped, so the structures rebuilt are the ones that have just
  // become current, and asks for it after the pass that writes their vertices has been added.
  rebuild_dynamic_blases(*store, held->skinned_meshes, slabs, *device, kSkinPassLabel);
}

// ---- the registration

void register_skin_shader(gpu::ShaderRegistry& registry) { register_skin_shaders(registry); }

// The shader is registered even when there is no render sub-application; everything after that
// needs one.
void add_skin_pass(engine::App& app) {
  register_skin_shader(gpu::ShaderRegistry::global());
  engine::SubApp* sub = app.render_app();
  if (!sub) return;
  auto& render = sub->world();
  // SkinGpu's presence marks the pass as installed, so a second call does not register the systems
  // and the graph node twice. Inserting SkinGpu before the first call would therefore keep the
  // pass from being added.
  if (render.contains_resource<SkinGpu>()) return;  // added already
  render.insert_resource(SkinGpu{});
  if (!render.contains_resource<SkinFrame>()) render.insert_resource(SkinFrame{});
  if (!render.contains_resource<blas::DynamicRaytracingMeshes>())
    render.insert_resource(blas::DynamicRaytracingMeshes{});
  auto& schedules = render.schedules();
  schedules.entry(engine::RenderStartup)
      .add_systems(ecs::system(WorldSystem{&init_skin_pipeline}, "nerith_rt::skinning::init_skin_pipeline"));
  // Before the scene prepares its top-level instances, which read this frame's swapped structures.
  schedules.entry(engine::Render)
      .add_systems(ecs::system(WorldSystem{&queue_skinning_jobs}, "nerith_rt::skinning::queue_skinning_jobs")
                       .in_set(engine::RenderSet::PrepareResources)
                       .before(WorldSystem{&prepare_tlas_instances}));
  engine::graph_of(app).add({.label = std::string(kSkinPassLabel),
                             .before = {std::string(varnel::scene::kBuildTlasNode)},
                             .run = [](engine::RenderNodeContext& c) { dispatch_skinning(c.render, c.plan); }});
}

}  // namespace nerith_rt
