#pragma once
// The GPU crowd's models, from a requested GLB path to something the crowd can draw.
//   CrowdRegistry::ensure(path, server)  asks for the model once: a Waiting entry holding its glTF load
//   prepare_models                       every update, in the main world: a Waiting entry whose document
//     is loaded with its dependencies is captured (capture.hpp); its skinned primitives get crowd meshes
//     (the joint attributes moved to CrowdJointIndex and CrowdJointWeight, one crowd mesh per source
//     mesh) and its clips are baked on the async compute pool (Capturing); a finished bake within the
//     device's limits and the 256 MiB pose budget becomes one pose storage buffer (Ready). Only one model
//     is captured and baked at a time. A model that cannot be used is Failed for good, with one warning
//     on skarvendel_host::app::crowd_gpu.
// Ready and Failed are final: nothing retries a failed model or releases a ready one.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/crowd/crowd_gpu/bake.hpp"
#include "app/crowd/crowd_gpu/capture.hpp"
#include "app/crowd/crowd_gpu/material_sets.hpp"
#include "app/crowd/crowd_gpu/profile.hpp"
#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/render/storage_buffer.hpp"
#include "engine/tasks/tasks.hpp"

namespace skarvendel_host::app::crowd_gpu {

// The sum of pose bytes over every ready model may not pass this.
inline constexpr std::uint64_t kPoseBudgetBytes = 268'435'456;  // 256 MiB
inline constexpr std::uint64_t kPoseMatrixBytes = 64;

// The render device's limits that a model's pose buffer and crowd material must fit; a main-world
// resource that add_crowd_preparation reads from the app's renderer, absent when there is none.
struct CrowdDeviceLimits {
  std::uint64_t max_buffer_size = 0;
  std::uint64_t max_storage_buffer_binding_size = 0;
  std::uint32_t max_bindings_per_bind_group = 0;
  std::uint32_t max_vertex_attributes = 0;
  std::uint32_t max_storage_buffers_per_shader_stage = 0;
};

// Whether a model of `pose_bytes` fits the device and, with `committed` bytes of ready models, the budget.
bool pose_buffer_fits(std::uint64_t pose_bytes, std::uint64_t committed,
                      const std::optional<CrowdDeviceLimits>& limits);

// A copy of the skinned source mesh with its standard joint attributes moved to the crowd's.
engine::Mesh crowd_mesh_of(const engine::Mesh& source);

// What a captured model hands on past the bake.
struct CrowdPendingParts {
  std::vector<capture::CapturedPrimitive> primitives;  // skinned ones name their crowd mesh
  std::unordered_map<engine::AssetId<engine::GltfNode>, std::string> node_names;
  std::unordered_map<engine::AssetId<engine::StandardMaterial>, std::string> material_names;
};

struct CrowdBakeOutput {
  bake::BakedCrowd baked;
  std::vector<bake::PartBox> boxes;  // per primitive, around it in every baked frame
};
using CrowdBakeResult = std::expected<CrowdBakeOutput, std::string>;

// The background bake: the clips into pose matrices, then the primitives' animated boxes.
CrowdBakeResult run_crowd_bake(const bake::CrowdRig& rig, const std::map<std::string, engine::AnimationClip>& clips,
                               const std::vector<bake::CrowdPartShape>& parts);

struct CrowdWaiting {
  engine::Handle<engine::Gltf> document;
};
struct CrowdCapturing {
  engine::Task<CrowdBakeResult> task;
  CrowdPendingParts pending;
};
struct CrowdReady {
  bake::BakedCrowd baked;  // its rig and clip tables; the matrices went into the pose buffer
  CrowdPendingParts pending;
  std::vector<bake::PartBox> boxes;
  engine::Handle<engine::ShaderStorageBuffer> pose_buffer;
  CrowdMaterialSets material_sets;
  std::uint64_t pose_bytes = 0;
  std::uint32_t slots_per_frame = 0;
};
struct CrowdFailed {};
using CrowdModelState = std::variant<CrowdWaiting, CrowdCapturing, CrowdReady, CrowdFailed>;

struct CrowdRegistry {
  // Model key (the GLB's asset path) to its state.
  std::unordered_map<std::string, CrowdModelState> models;
  // Loads the path as a glTF document into a new Waiting entry; an existing entry is left as it is.
  void ensure(const std::string& path, const engine::AssetServer& server);
};

// The system's own state between runs.
struct CrowdPrepareState {
  CrowdCpuProfile profile;
};

// One run over every entry (an exclusive system: it reads the glTF stores and adds meshes and buffers).
void prepare_models(ecs::World& world);

// What the crowd's plugin registers for the preparation: the registry, the system's own state, the
// store of pose buffers, the crowd material (add_crowd_material), the device's limits (after the render plugin) and
// prepare_models in Update. Needs the asset and glTF plugins.
void add_crowd_preparation(engine::App& app);

}  // namespace skarvendel_host::app::crowd_gpu
