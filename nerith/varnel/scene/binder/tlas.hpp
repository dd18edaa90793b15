#pragma once
// The scene's top-level acceleration structure, one instance per instance slot, double-buffered while
// the lighting asks for the previous frame's scene. No device here has acceleration structures (the
// backend-level builder, binder/tlas_builder.hpp, reaches none), so the top level is the portable one:
// a structure object holding a CPU instance list, built by packing the listed instances over their
// bottom-level hierarchies (gpu/bvh.hpp) into the images the `trace_ray` walk reads.
// Per frame: advance_tlas (sizes the current structure, swaps slots while double buffering), then
// build_tlas (fills the instance list from the instance table and builds the current structure), then
// upload_packed (sends the packed images to the structure's own storage buffers, which a tracing pass
// binds for the `trace_ray` walk).
// With a backend-level builder in the state, advance_tlas also sizes the instance-descriptor buffer and
// the build scratch and allocates nothing until the set-up pass is ready and both exist; each structure
// then holds a device structure of the layer. The backend path's frame work: the set-up pass
// (setup_tlas_instances.comp, whose CPU form is setup_tlas_instances() below) writes every slot's
// native instance record into the descriptor buffer, then the builder records the full build from
// those records.
//   advance_tlas(state, previous_wanted, instances.next_slot(), binder.bind_group_dirty);
//   advance_tlas(state, device, setup_ready, previous_wanted, instances.next_slot(), binder.bind_group_dirty);
//   build_tlas(state, instances, blas_store, hierarchies);                     // the portable path
//   state.structures[state.current]->upload_packed(device);
//   prepare_tlas_setup_bind_group(state, transforms_buffer, blas_refs_buffer, device);
//   auto pass = build_tlas_backend(state, instances, blas_store, device, setup_pipeline);  // the backend path

#include <array>
#include <cstdint>
#include <functional>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/acceleration_structure.hpp"
#include "gpu/backend_access.hpp"
#include "gpu/bvh.hpp"
#include "gpu/renderer.hpp"
#include "varnel/scene/binder/instances.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/binder/tlas_builder.hpp"
#include "varnel/scene/blas.hpp"

namespace varnel::scene::binder::tlas {

inline constexpr std::string_view kTlasLabel = "tlas";
inline constexpr std::uint32_t kVisibleToAll = 0xFFu;
// Slots are reported as the instance's 24-bit custom index.
inline constexpr std::uint32_t kCustomIndexMask = 0xFFFFFFu;
// Bytes of one instance record of the descriptor buffer.
inline constexpr std::uint64_t kTlasInstanceBytes = 64;
inline constexpr std::string_view kPackFailedWarning =
    "TLAS build failed: an instance's transform cannot be inverted or the hierarchy is too deep.";

// The bind group layout of the instance set-up pass (transforms and BLAS references read, instance
// records written), and its pipeline: only where a backend-level builder builds the top level from
// those records, which needs the device's own acceleration structures; none on the software path.
inline constexpr std::string_view kTlasSetupLayoutLabel = "tlas_instance_setup_bind_group_layout";
struct TlasSetupBinding {
  std::uint32_t binding = 0;
  std::string_view name;
  bool read_only = true;
  friend bool operator==(const TlasSetupBinding&, const TlasSetupBinding&) = default;
};
inline constexpr std::string_view kTlasSetupPipelineLabel = "tlas_instance_setup_pipeline";
inline constexpr std::string_view kTlasSetupShader = "embedded://varnel/scene/setup_tlas_instances.comp";
inline constexpr std::uint32_t kTlasSetupWorkgroupSize = 64;
struct TlasSetupPipeline {
  std::optional<gpu::PipelineId> pipeline;
  std::string_view layout_label = kTlasSetupLayoutLabel;
  std::array<TlasSetupBinding, 3> layout{{{0, "transforms", true}, {1, "blas_refs", true}, {2, "instances", false}}};
};
// The set-up pipeline queued on a Vulkan device (compiled off the frame); none on any other.
TlasSetupPipeline create_tlas_setup_pipeline(gpu::Renderer& device);
// The pipeline's description: the set-up shader over three storage buffers at bindings 0, 1, 2.
gpu::ComputePipelineDesc tlas_setup_pipeline_desc();

// The device's native 64-byte top-level instance record, the element of the descriptor buffer.
struct TlasInstance {
  InstanceTransform transform;             // the slot's rows, unchanged
  std::uint32_t custom_data_and_mask = 0;  // bits 0-23: the slot; 24-31: visibility mask
  std::uint32_t sbt_offset_and_flags = 0;  // hit-group offset 0, no flags
  std::uint64_t blas_ref = 0;              // 0: the instance takes no part in traversal
  friend bool operator==(const TlasInstance&, const TlasInstance&) = default;
};
static_assert(sizeof(TlasInstance) == kTlasInstanceBytes && offsetof(TlasInstance, custom_data_and_mask) == 48);
static_assert(offsetof(TlasInstance, sbt_offset_and_flags) == 52 && offsetof(TlasInstance, blas_ref) == 56);

TlasInstance tlas_instance_record(const InstanceTransform& transform, std::uint32_t slot, std::uint64_t blas_ref);
// What the set-up pass writes: record `slot` for every slot below the length of all three arrays;
// entries past that are left as they are.
void setup_tlas_instances(std::span<const InstanceTransform> transforms, std::span<const std::uint64_t> blas_refs,
                          std::span<TlasInstance> instances);

// The first value not below n of 128, 192, 288, ... (c -> c + ceil(c / 2)), saturating at 2^32 - 1.
std::uint32_t tlas_capacity(std::uint32_t n);

// One entry of a structure's instance list.
struct TopLevelInstance {
  gpu::BlasHandle blas;
  InstanceTransform transform;  // rows of the object-to-world transform
  std::uint32_t custom = 0;     // the instance slot
  std::uint32_t mask = kVisibleToAll;
};

// The packed images of a structure on the device, as storage buffers (0 before the first upload), in
// the order the `trace_ray` walk binds them: nodes, triangles, instances.
struct PackedTlasBuffers {
  std::array<gpu::BufferId, 3> buffers{};
  std::array<std::uint64_t, 3> bytes{};  // size of each buffer (at least what it holds)
  std::uint64_t uploads = 0;             // packings sent
};

// The CPU hierarchy of a bottom-level structure; null while there is none. A hierarchy that changes is a
// new object (the structure holds the ones it packed, so that none is taken for another).
using HierarchyLookup = std::function<std::shared_ptr<const gpu::bvh::Blas>(const gpu::Blas&)>;

class TopLevelStructure {
 public:
  explicit TopLevelStructure(std::uint32_t max_instances);
  TopLevelStructure(const TopLevelStructure&) = delete;
  TopLevelStructure& operator=(const TopLevelStructure&) = delete;

  // A process-wide id, new for every structure object.
  std::uint64_t id() const { return id_; }
  std::string_view label() const { return kTlasLabel; }
  std::uint32_t max_instances() const { return static_cast<std::uint32_t>(instances_.size()); }
  // max_instances() entries; an empty entry takes no part in traversal.
  std::vector<std::optional<TopLevelInstance>>& instances() { return instances_; }
  const std::vector<std::optional<TopLevelInstance>>& instances() const { return instances_; }
  // Packs the present entries whose bottom level has a hierarchy, in list order (the packed instance
  // id is the position among them; the custom value is the slot). Over the hierarchies of the last
  // packing, in the same order, only the top level is made again, and a hierarchy replaced by one of as
  // many nodes and blocks (a refit) is rewritten where it lies; otherwise everything is packed anew.
  // False, the last top level kept, when a transform cannot be inverted or the walk would be too deep.
  bool build(const HierarchyLookup& hierarchies);
  const std::optional<gpu::bvh::PackedScene>& packed() const { return packed_; }
  std::uint64_t builds() const { return builds_; }

  // Sends what changed in the packing since the one sent last: each image into its own storage buffer,
  // made again (half as large again, and written whole) only when it outgrew it, else only the changed
  // runs of nodes and blocks and, when they changed, the instance records. False when the device
  // refused a buffer or a write (the next upload sends it all again).
  bool upload_packed(gpu::Renderer& device);
  const PackedTlasBuffers& gpu_buffers() const { return gpu_; }
  // Destroys the device buffers (before the structure is dropped).
  void release(gpu::Renderer& device);

  // On the backend path: the layer's device structure that the builder builds.
  const gpu::TlasHandle& device_structure() const { return device_structure_; }
  void set_device_structure(gpu::TlasHandle structure) { device_structure_ = std::move(structure); }

 private:
  std::uint64_t id_;
  gpu::TlasHandle device_structure_;
  std::vector<std::optional<TopLevelInstance>> instances_;
  // A run of records of one image that the device buffers do not hold yet.
  struct Run {
    std::uint64_t first = 0, count = 0;
  };
  std::optional<gpu::bvh::PackedScene> packed_;
  std::vector<std::shared_ptr<const gpu::bvh::Blas>> packed_blases_;  // packed_'s hierarchies, in order
  std::uint64_t builds_ = 0;
  bool send_all_ = true;  // the device buffers hold nothing of packed_ that can be kept
  std::vector<Run> node_runs_, block_runs_;
  bool send_instances_ = false;
  PackedTlasBuffers gpu_;
};

using TopLevelHandle = std::shared_ptr<TopLevelStructure>;

struct TlasState {
  std::array<TopLevelHandle, 2> structures;  // slot `current` is this frame's, the other the previous frame's
  std::array<std::uint32_t, 2> structure_capacities{0, 0};
  std::uint32_t current = 0;
  std::array<bool, 2> built{false, false};  // built since it was created
  bool keep_previous = false;               // double buffering is on
  // The backend-level path; none on the portable one. Its buffers only grow.
  std::shared_ptr<const TlasBackendBuilder> backend_builder;
  std::optional<gpu::BufferId> descriptors;  // descriptor_capacity instance records
  std::uint32_t descriptor_capacity = 0;
  std::optional<gpu::BufferId> scratch;  // scratch_bytes of build scratch
  std::uint64_t scratch_bytes = 0;
  std::uint32_t scratch_capacity = 0;  // the descriptor capacity the scratch size was last asked for
  // Group 0 of the set-up pass, and the transforms, BLAS-reference and descriptor buffers it binds.
  std::optional<gpu::BindGroupId> setup_bind_group;
  std::array<gpu::BufferId, 3> setup_bind_group_keys{};
  // The last frame's build encoder, finished, with what the builder recorded through the back-end's
  // access (no back-end here builds structures, so none submits it).
  std::unique_ptr<gpu::CommandEncoder> build_encoder;
};

inline constexpr std::string_view kTlasSetupPassLabel = "setup_tlas_instances";
inline constexpr std::string_view kTlasBuildEncoderLabel = "tlas_build_command_encoder";
inline constexpr std::string_view kSetupNotRecordedWarning =
    "TLAS allocated but its instance setup pass could not be recorded: bind group={}, descriptors={}, scratch={}";
inline constexpr std::string_view kBuildNotRecordedWarning =
    "TLAS build recorded nothing; the resolved backend does not own the build resources.";

// Sizes the structures for `slot_count` (the instance table's next_slot); sets `bind_group_dirty`
// whenever a structure is created or dropped or double buffering is switched. Nothing shrinks.
void advance_tlas(TlasState& state, bool previous_frame_wanted, std::uint32_t slot_count, bool& bind_group_dirty);
// The same with the backend-level path: while the state has a builder, nothing is swapped or allocated
// until `setup_ready` (the set-up pass is compiled) and the descriptor buffer (tlas_capacity records,
// re-created larger on growth) and the scratch (the builder's size for the descriptor capacity, made
// again only when more is asked) exist. The portable path ignores `device` and `setup_ready`.
void advance_tlas(TlasState& state, gpu::Renderer& device, bool setup_ready, bool previous_frame_wanted,
                  std::uint32_t slot_count, bool& bind_group_dirty);

// Fills the current structure's instance list from the ready instances and builds it; marks it built
// and opens a retired-batch boundary in the store. False when nothing was built (no slots, no current
// structure, or the build failed).
bool build_tlas(TlasState& state, instances::SceneInstances& instances, blas::BlasStore& store,
                const HierarchyLookup& hierarchies);

// The set-up pass's group over the whole transforms, BLAS-reference and descriptor buffers, made again
// only when one of them was replaced; none (dropped) while one is absent. False when the device
// refused the group.
bool prepare_tlas_setup_bind_group(TlasState& state, gpu::BufferId transforms, gpu::BufferId blas_refs,
                                   gpu::Renderer& device);

// The backend path's frame work, for a state with a builder: with the current structure allocated, the
// set-up pass (`pipeline`: the set-up pipeline, none while it compiles) writing the records of all
// next_slot slots, ceil(count / 64) groups, returned for the frame before its views; then the build of
// the current structure from those records recorded through the builder on an encoder of its own, kept
// in the state as its build_encoder.
// A recorded build marks the structure built and opens a retired-batch boundary; one that recorded
// nothing leaves `built` as it was and warns once. A missing group, buffer or pipeline warns once
// and records nothing.
std::optional<gpu::RenderPass> build_tlas_backend(TlasState& state, const instances::SceneInstances& instances,
                                                  blas::BlasStore& store, gpu::Renderer& device,
                                                  std::optional<gpu::PipelineId> pipeline);

}  // namespace varnel::scene::binder::tlas
