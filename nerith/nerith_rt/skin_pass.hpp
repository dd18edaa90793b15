#pragma once
// The GPU skinning pass: every frame it re-poses the skinned proxies' meshes in place, in the shared
// vertex slab, from the render world's SkinFrame, and has the ray-traced scene rebuild their dynamic
// bottom-level structures right after, ahead of the top-level build.
//   render start-up   init_skin_pipeline: the layout "rt_skin_layout" and the compute pipeline
//                     "rt_skin_pipeline" (embedded://nerith_rt/skin.comp, 64 invocations a group).
//   resource prep.    queue_skinning_jobs (before the scene's instance preparation): one "rt_skin_rest"
//                     buffer per source mesh (kept while the same shared rest array is handed over),
//                     the joint matrices in "rt_skin_joints" (grown by powers of two, never shrunk),
//                     this frame's job records in "rt_skin_jobs" (one per U bytes) and one bind group
//                     per job that is resident with the right vertex count; then swap_dynamic_blases.
//   frame graph       dispatch_skinning (node "rt_skin", before the top-level build): one compute pass
//                     "rt_skin" with a dispatch per job, then rebuild_dynamic_blases for those meshes.
// Nothing here logs: a job that cannot run this frame is skipped and tried again in the next.
//   add_skin_pass(app);   // the three systems, SkinGpu, the render world's SkinFrame and dynamic meshes
// Where the device traces the scene through CPU-built hierarchies (the software path), the pass also
// poses each dispatched proxy on the CPU with the program's arithmetic and gives the scene that pose:
// the proxy's hierarchy in BlasHierarchies and its records in the slab mirrors, so that the traced
// scene follows the joints there too.
// The render layer has no dynamic uniform offsets: each job's bind group binds its own 16-byte record
// of "rt_skin_jobs" at the record's offset (a multiple of U), which selects the record the same way.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "engine/render/render_world.hpp"
#include "gpu/device_limits.hpp"
#include "gpu/renderer.hpp"
#include "gpu/shader.hpp"
#include "nerith_rt/skin_frame.hpp"
#include "varnel/scene/blas.hpp"

namespace nerith_rt {

inline constexpr std::string_view kSkinPassLabel = "rt_skin";
inline constexpr std::string_view kSkinShader = "embedded://nerith_rt/skin.comp";
inline constexpr std::uint32_t kSkinWorkgroupSize = 64;
inline constexpr std::uint64_t kProxyVertexBytes = 48;  // 12 floats: position, normal, uv, tangent
inline constexpr std::uint64_t kJointMatrixBytes = 64;

// The uniform record of one dispatch.
struct SkinJobRecord {
  std::uint32_t vertex_count = 0;
  std::uint32_t joint_offset = 0;
  std::uint32_t dst_offset = 0;  // in floats from the start of the bound destination range
  std::uint32_t joint_count = 0;
  friend bool operator==(const SkinJobRecord&, const SkinJobRecord&) = default;
};
static_assert(sizeof(SkinJobRecord) == 16);

// ---- the pure layout

// S: where a bound storage range may start (at least 4); U: the stride of the job records (at least 16).
struct SkinAlignments {
  std::uint64_t storage = 4, uniform = 16;
  friend bool operator==(const SkinAlignments&, const SkinAlignments&) = default;
};
SkinAlignments skin_alignments(std::uint64_t device_storage_alignment, std::uint64_t device_uniform_alignment);
SkinAlignments skin_alignments(const gpu::DeviceLimits& limits);

// The destination of a proxy whose first vertex is slab element `first`: the binding starts at the
// aligned byte at or below the vertex, runs to the proxy's last vertex, and the program writes from
// `dst_offset` floats on (the bytes before belong to whatever precedes the proxy).
struct SkinDestination {
  std::uint64_t binding_start = 0, binding_length = 0;
  std::uint32_t dst_offset = 0;
  friend bool operator==(const SkinDestination&, const SkinDestination&) = default;
};
SkinDestination skin_destination(std::uint32_t first, std::uint32_t vertex_count, std::uint64_t storage_alignment);

// The size "rt_skin_joints" must have for `matrices` matrices (at least one), given its current size
// (0: none yet): the current one when it holds them, else the smallest power of two that does.
std::uint64_t joint_buffer_bytes(std::uint64_t current, std::size_t matrices);

// A job that runs this frame.
struct PlannedSkinJob {
  gpu::BufferId slab = 0;
  SkinDestination destination;
  std::uint32_t uniform_offset = 0;  // of its record in the job data
  SkinJobRecord record;
  MeshId source_mesh, proxy_mesh;
  friend bool operator==(const PlannedSkinJob&, const PlannedSkinJob&) = default;
};
struct SkinJobPlan {
  std::vector<PlannedSkinJob> jobs;
  std::vector<std::uint8_t> uniform_data;  // the records, each followed by zeros up to a multiple of U
};
// The jobs, in order, that can run: the proxy's vertices are in the slabs, their count is the job's
// and its source mesh has a rest buffer; the others are left out. So are jobs the program would read
// past its buffers with: fewer rest vertices than the job's count (`rest_vertices`: the count of the
// source's rest buffer, none without one), or joints beyond the `matrices` of the frame, or none.
SkinJobPlan plan_skin_jobs(std::span<const SkinJob> jobs, const varnel::scene::blas::MeshSlabs& slabs,
                           const std::function<std::optional<std::size_t>(const MeshId&)>& rest_vertices,
                           std::size_t matrices, SkinAlignments alignments);

// The skinning program's arithmetic on the CPU: each rest vertex posed by the job's matrices (indices
// clamped to the last one) as the 12 floats of its proxy vertex.
using ProxyVertex = std::array<float, 12>;
std::vector<ProxyVertex> pose_on_cpu(std::span<const RestVertex> rest, std::span<const engine::Mat4> matrices);

// ---- the render world

struct SkinDispatch {
  gpu::BindGroupId bind_group = 0;
  std::uint32_t uniform_offset = 0;
  std::uint32_t vertex_count = 0;
  // What the dispatch reads and writes, for the pass's barriers.
  gpu::BufferId rest = 0, slab = 0;
};

struct SkinRestBuffer {
  gpu::BufferId buffer = 0;
  RestArray rest;  // the shared array it was filled from, compared by identity
};

struct SkinGpu {
  std::optional<gpu::PipelineId> pipeline_id;
  std::optional<std::vector<gpu::BindGroupLayoutEntry>> layout_desc;  // "rt_skin_layout"
  std::unordered_map<MeshId, SkinRestBuffer> rest_buffers;
  std::optional<std::pair<gpu::BufferId, std::uint64_t>> joint_buffer;  // with its size in bytes
  std::vector<SkinDispatch> dispatches;
  std::vector<MeshId> skinned_meshes;
  gpu::BufferId jobs_buffer = 0;  // this frame's "rt_skin_jobs"
  // The indices of the dynamic meshes as they were extracted, for the software path's hierarchies.
  std::unordered_map<MeshId, std::vector<std::uint32_t>> dynamic_indices;
  // The least S and U whatever the device allows (a multiple of the device's alignment is always
  // valid); the alignments the last preparation used.
  SkinAlignments alignment_floors{4, 16};
  SkinAlignments alignments;
};

inline constexpr std::string_view kSkinLayoutLabel = "rt_skin_layout";
// The bindings of "rt_skin_layout": rest vertices, joint matrices, the destination slab range, the job.
std::vector<gpu::BindGroupLayoutEntry> skin_layout();

void init_skin_pipeline(ecs::World& render);
void queue_skinning_jobs(ecs::World& render);
void dispatch_skinning(ecs::World& render, engine::FramePlan& plan);

// With a render sub-application: the skin shader, SkinGpu, and (when absent) the render world's
// SkinFrame and DynamicRaytracingMeshes, the three systems in their places.
void add_skin_pass(engine::App& app);
void register_skin_shader(gpu::ShaderRegistry& registry);

}  // namespace nerith_rt
