/*
 * Takes each requested model from its glTF load through capture and a background bake to a pose
 * buffer, with the registry's variant holding the current stage. prepare_models drives this by
 * looking at each entry once per run and leaving those that must still wait for a later run. The
 * bake task owns its rig, clips and shapes, while the primitives and names wait in the entry until
 * the result is collected. The in-flight count and the committed bytes are recounted at the start
 * of a run and adjusted as entries change state.
 */
#include "app/crowd/crowd_gpu/registry.hpp"

#include <cstring>
#include <limits>

#include "app/crowd/crowd_gpu/clip_bake_services.hpp"
#include "engine/asset/asset.hpp"
#include "engine/render/render.hpp"
#include "gpu/device_limits.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::crowd_gpu {

bool pose_buffer_fits(std::uint64_t pose_bytes, std::uint64_t committed,
                      const std::optional<CrowdDeviceLimits>& limits) {
  // With no known limits nothing fits, so a model whose bake finishes in that situation becomes
  // Failed.
  if (!limits) return false;
  if (limits->max_buffer_size < pose_bytes || limits->max_storage_buffer_binding_size < pose_bytes) return false;
  // CrowdSkinExtension binds up to index 101 and reads vertex locations up to 9; counted from 0,
  // that takes 102 bindings and 10 attributes.
  if (limits->max_bindings_per_bind_group < 102 || limits->max_vertex_attributes < 10) return false;
  if (limits->max_storage_buffers_per_shader_stage == 0) return false;
  // The sum stops at the largest value instead of wrapping, since a wrapped total would look small
  // and pass. The budget itself is allowed: with 200 MiB committed, 56 MiB more still fits, but
  // not one matrix beyond that.
  const std::uint64_t total = committed > std::numeric_limits<std::uint64_t>::max() - pose_bytes
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : committed + pose_bytes;
  return total <= kPoseBudgetBytes;
}

engine::Mesh crowd_mesh_of(const engine::Mesh& source) {
  engine::Mesh copy = source;
  auto joints = copy.remove_attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX);
  auto weights = copy.remove_attribute(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT);
  // The bytes move over unconverted, so the source must already store its joints and weights in
  // the formats the crowd attributes declare. A missing attribute is simply not added.
  if (joints) copy.insert_attribute_bytes(kCrowdJointIndex, std::move(joints->bytes));
  if (weights) copy.insert_attribute_bytes(kCrowdJointWeight, std::move(weights->bytes));
  return copy;
}

CrowdBakeResult run_crowd_bake(const bake::CrowdRig& rig, const std::map<std::string, engine::AnimationClip>& clips,
                               const std::vector<bake::CrowdPartShape>& parts) {
  bake::CrowdClips by_name;
  // The map holds pointers into `clips`, which therefore has to stay alive and unchanged until the
  // bake returns.
  for (const auto& [name, clip] : clips) by_name.emplace(name, &clip);
  auto baked = bake::bake_crowd_clips(rig, by_name);
  if (!baked) return std::unexpected(std::string(baked.error()));
  // The boxes are computed from the baked matrices, so this comes before the result is moved into
  // the output.
  auto boxes = bake_primitive_bounds(*baked, parts);
  if (!boxes) return std::unexpected(std::string(boxes.error()));
  return CrowdBakeOutput{std::move(*baked), std::move(*boxes)};
}

void CrowdRegistry::ensure(const std::string& path, const engine::AssetServer& server) {
  if (models.contains(path)) return;
  models.emplace(path, CrowdWaiting{server.load<engine::Gltf>(path)});
}

namespace {

template <class T>
const engine::Assets<T>& store(ecs::World& world) {
  return world.resource<engine::Assets<T>>();
}

// Step 5 of a run: crowd meshes for the skinned primitives, then the bake on the async compute pool.
CrowdCapturing start_bake(capture::CapturedModel model, const engine::Gltf& document,
                          engine::Assets<engine::Mesh>& meshes) {
  std::unordered_map<engine::AssetId<engine::Mesh>, engine::Handle<engine::Mesh>> crowd_meshes;
  for (auto& p : model.primitives) {
    if (!p.skinned) continue;
    auto it = crowd_meshes.find(p.mesh.id());
    // crowd_mesh_of returns a finished copy before add runs, so the pointer from get is no longer
    // in use when the store changes.
    if (it == crowd_meshes.end())
      it = crowd_meshes.emplace(p.mesh.id(), meshes.add(crowd_mesh_of(*meshes.get(p.mesh)))).first;
    p.mesh = it->second;
  }
  std::vector<bake::CrowdPartShape> parts;
  parts.reserve(model.primitives.size());
  // Shapes keep the primitives' order, which ties each one to its primitive by index. They are
  // copied here because the primitives are moved away next.
  for (const auto& p : model.primitives) parts.push_back(p.bounds);
  CrowdPendingParts pending;
  pending.primitives = std::move(model.primitives);
  pending.node_names = std::move(model.node_names);
  // Turns the name-to-material map round. When two names share a material, the first one visited
  // is kept.
  for (const auto& [name, handle] : document.named_materials) pending.material_names.emplace(handle.id(), name);
  // The task gets its own values and no references, as it runs on after this function has
  // returned. Captures are initialised in the order written, so the rig is taken before the clips
  // are moved out.
  auto task = engine::TaskPools::async_compute().spawn(
      [rig = capture::crowd_rig(model), clips = std::move(model.clips), parts = std::move(parts)] {
        return run_crowd_bake(rig, clips, parts);
      });
  return CrowdCapturing{std::move(task), std::move(pending)};
}

}  // namespace

void prepare_models(ecs::World& world) {
  // 1. The profile variable is looked up on every run.
  const auto started = crowd_profile_start();
  auto& registry = world.resource_mut<CrowdRegistry>();
  auto log = module_logger(kCrowdLog);

  // 2. In flight and committed.
  std::uint64_t in_flight = 0, committed = 0;
  // This is a separate pass because the map has no fixed order: a Waiting entry may be visited
  // before the Capturing one that should hold it back.
  for (const auto& [key, state] : registry.models) {
    if (std::holds_alternative<CrowdCapturing>(state)) ++in_flight;
    if (const auto* ready = std::get_if<CrowdReady>(&state))
      committed = committed > std::numeric_limits<std::uint64_t>::max() - ready->pose_bytes
                      ? std::numeric_limits<std::uint64_t>::max()
                      : committed + ready->pose_bytes;
  }
  // Called whenever a bake ends, well or badly, so that a Waiting entry visited later in the same
  // run can already start.
  const auto lower = [&in_flight] { in_flight = in_flight > 0 ? in_flight - 1 : 0; };
  const auto* limits_resource = world.get_resource<CrowdDeviceLimits>();
  const std::optional<CrowdDeviceLimits> limits =
      limits_resource ? std::optional(*limits_resource) : std::optional<CrowdDeviceLimits>();

  // 3. Every entry once.
  for (auto& [key, state] : registry.models) {
    if (auto* capturing = std::get_if<CrowdCapturing>(&state)) {
      auto result = capturing->task.poll_once();
      // No result yet: the entry stays Capturing and keeps the other models waiting.
      if (!result) continue;
      if (!*result) {
        log->warn("GPU crowd {}: bake failed: {}", key, result->error());
        state = CrowdFailed{};
        lower();
        continue;
      }
      // 4. A finished bake: the limits and the budget, then the pose buffer.
      CrowdBakeOutput& out = **result;
      // For example, 1,000 matrices take 64,000 bytes.
      const std::uint64_t pose_bytes = static_cast<std::uint64_t>(out.baked.matrices.size()) * kPoseMatrixBytes;
      if (!pose_buffer_fits(pose_bytes, committed, limits)) {
        log->warn("GPU crowd {}: pose buffer or layout exceeds renderer limits", key);
        state = CrowdFailed{};
        lower();
        continue;
      }
      engine::ShaderStorageBuffer buffer;
      buffer.label = "crowd poses " + key;
      buffer.asset_usage = engine::RenderAssetUsages{engine::RenderAssetUsages::RENDER_WORLD};
      buffer.data.resize(pose_bytes);
      std::memcpy(buffer.data.data(), out.baked.matrices.data(), pose_bytes);
      // The buffer now has its own copy, so the matrices are dropped here and CrowdReady does not
      // carry them a second time.
      out.baked.matrices = {};
      auto handle = world.resource_mut<engine::Assets<engine::ShaderStorageBuffer>>().add(std::move(buffer));
      log->info("GPU crowd {}: baked {} clips, {} slots/frame, {} bytes", key, out.baked.clips.size(),
                out.baked.frame_stride, pose_bytes);
      CrowdReady ready;
      ready.slots_per_frame = out.baked.frame_stride;
      ready.baked = std::move(out.baked);
      ready.pending = std::move(capturing->pending);
      ready.boxes = std::move(out.boxes);
      ready.pose_buffer = std::move(handle);
      ready.pose_bytes = pose_bytes;
      // This destroys the CrowdCapturing that `capturing` points to, so its pending parts must
      // have been moved out before.
      state = std::move(ready);
      committed += pose_bytes;
      lower();
      continue;
    }
    auto* waiting = std::get_if<CrowdWaiting>(&state);
    // Ready and Failed entries end here, as does a Waiting one while another model's bake is in
    // flight.
    if (!waiting || in_flight != 0) continue;
    const auto& server = world.resource<engine::AssetServer>();
    const auto id = waiting->document.untyped_id();
    if (server.load_state(id).is_failed()) {
      log->warn("GPU crowd {}: glTF failed to load", key);
      state = CrowdFailed{};
      continue;
    }
    const engine::Gltf* document = store<engine::Gltf>(world).get(waiting->document);
    // Still loading: the entry stays Waiting and is tried again next run, as it is when the
    // capture reports NotReady.
    if (!server.is_loaded_with_dependencies(id) || !document) continue;
    auto outcome = capture::capture_model(
        *document, {store<engine::GltfNode>(world), store<engine::GltfMesh>(world), store<engine::GltfSkin>(world),
                    store<engine::SkinnedMeshInverseBindposes>(world), store<engine::Scene>(world),
                    store<engine::Mesh>(world), store<engine::AnimationClip>(world)});
    if (std::holds_alternative<capture::NotReady>(outcome)) continue;
    if (const auto* rejected = std::get_if<capture::Rejected>(&outcome)) {
      log->warn("GPU crowd {}: unsupported: {}", key, rejected->kind);
      state = CrowdFailed{};
      continue;
    }
    // start_bake reads the material names from a copy, so it does not rely on a pointer into one
    // asset store while it adds to another.
    const engine::Gltf doc_copy = *document;
    state = start_bake(std::get<capture::CapturedModel>(std::move(outcome)), doc_copy,
                       world.resource_mut<engine::Assets<engine::Mesh>>());
    // Stops any Waiting entry visited later in this run from starting a second bake.
    in_flight = 1;
  }

  // 6. The run's CPU time.
  if (auto* own = world.get_resource_mut<CrowdPrepareState>()) record(own->profile, "prepare_models", started);
}

void add_crowd_preparation(engine::App& app) {
  auto& world = app.world();
  if (!world.contains_resource<engine::Assets<engine::ShaderStorageBuffer>>())
    engine::init_asset<engine::ShaderStorageBuffer>(app);
  add_crowd_material(app);
  world.insert_resource(CrowdRegistry{});
  world.insert_resource(CrowdPrepareState{});
  // Without a renderer or its limits the resource is left out, yet prepare_models is still
  // registered.
  if (const gpu::Renderer* renderer = engine::app_renderer(app))
    if (const auto l = gpu::device_limits(*renderer))
      world.insert_resource(CrowdDeviceLimits{l->max_buffer_size, l->max_storage_buffer_binding_size,
                                              l->max_bindings_per_bind_group, l->max_vertex_attributes,
                                              l->max_storage_buffers_per_shader_stage});
  app.add_systems(engine::Update, ecs::system(&prepare_models, "skarvendel_host::app::crowd_gpu::prepare_models"));
}

}  // namespace skarvendel_host::app::crowd_gpu
