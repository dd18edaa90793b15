/*
 * Turns what the renderer recorded for its views, lights and materials into plain lookup tables
 * and stores them as a render-world resource. fill_readiness_tables gathers the inputs from the
 * world and replaces the whole resource, while readiness_tables converts them from its arguments
 * alone. The camera and shadow loops share one PipelineNumbers, so a pipeline used in several
 * views has one number and one state everywhere.
 */
#include "app/crowd/crowd_gpu/readiness_tables.hpp"

#include "engine/render/render.hpp"

namespace skarvendel_host::app::crowd_gpu {

PipelineStatus pipeline_status(gpu::PipelineState state) {
  switch (state) {
    case gpu::PipelineState::Compiling: return PipelineStatus::Creating;
    case gpu::PipelineState::Ready: return PipelineStatus::Created;
    case gpu::PipelineState::ShaderFailed: return PipelineStatus::ProcessingFailed;
    case gpu::PipelineState::CreationFailed: return PipelineStatus::ModuleCreationFailed;
    default: return PipelineStatus::Queued;
  }
}

namespace {

// Dense pipeline numbers for the tables, each renderer pipeline once, with its state.
class PipelineNumbers {
 public:
  PipelineNumbers(ReadinessTables& t, const gpu::Renderer* r) : t_(t), r_(r) {}
  ReadinessTables::EntityPipelines number(const engine::PbrDrawRecords::EntityPipelines& by_entity) {
    ReadinessTables::EntityPipelines out;
    out.reserve(by_entity.size());
    for (const auto& [entity, id] : by_entity) {
      // The next number is the table's size before the push, so number and index agree: with three
      // states stored, a new id gets 3 and its state lands at index 3. A known id keeps its number
      // and is not asked for its state again.
      auto [it, fresh] = numbers_.try_emplace(id, static_cast<std::uint32_t>(t_.pipelines.size()));
      if (fresh) t_.pipelines.push_back(r_ ? pipeline_status(r_->render_pipeline_state(id)) : PipelineStatus::Queued);
      out.emplace(entity, it->second);
    }
    return out;
  }

 private:
  ReadinessTables& t_;
  const gpu::Renderer* r_;
  std::unordered_map<gpu::PipelineId, std::uint32_t> numbers_;
};

ShadowLightKind light_kind(engine::ShadowViewCasters::Kind k) {
  switch (k) {
    case engine::ShadowViewCasters::Kind::CubeFace: return ShadowLightKind::Point;
    case engine::ShadowViewCasters::Kind::Spot: return ShadowLightKind::Spot;
    default: return ShadowLightKind::Directional;
  }
}

}  // namespace

ReadinessTables readiness_tables(const engine::PbrDrawRecords& records, const engine::GpuMeshes* meshes,
                                 const engine::GpuStorageBuffers* buffers, const gpu::Renderer* renderer) {
  ReadinessTables t;
  PipelineNumbers numbers(t, renderer);
  for (const auto& view : records.cameras) {
    const ViewIdentity id{view.camera, std::nullopt, 0};
    t.cameras.push_back(CameraViewInfo{id, view.visible, view.prepass});
    t.main_pipelines[id] = numbers.number(view.main);
    if (view.prepass) t.prepass_pipelines[id] = numbers.number(view.prepass_pipelines);
    t.view_keys[id] = view.pipeline_key;
  }
  for (const auto& view : records.shadow_views) {
    const ShadowLightKind kind = light_kind(view.kind);
    // Only a directional view carries its camera. Without it, two cameras' cascades of one light
    // would share an identity, and the later would overwrite the earlier's pipelines.
    const ViewIdentity id{view.light, kind == ShadowLightKind::Directional ? std::optional(view.camera) : std::nullopt,
                          view.index};
    t.shadow_views.push_back(ShadowViewInfo{id, kind, view.light, view.index});
    // A light keeps its casters per view under the key the judgement looks them up by.
    const ViewIdentity list_key =
        kind == ShadowLightKind::Directional
            ? id
            : ViewIdentity{view.light, std::nullopt, kind == ShadowLightKind::Point ? view.index : 0u};
    // For directional and point views this key equals the view's own identity; a spot light's list
    // is filed under sub-view 0 whatever its index.
    t.light_visible[view.light.bits][list_key] = view.casters;
    // An undrawn view stays listed with its casters but gets neither a phase nor a pipeline entry.
    if (!view.drawn) continue;
    t.shadow_phases.push_back(id);
    t.shadow_pipelines[id] = numbers.number(view.pipelines);
  }
  for (const auto& light : records.lights)
    (light.directional ? t.directional_lights : t.point_spot_lights)[light.entity.bits] = light.shadows;
  for (const auto& [entity, material] : records.instance_materials) t.material_instances[entity] = material;
  // Each prepared material its own bind group, numbered here; the drawable ones are prepared.
  std::uint32_t group = 0;
  // The number rises for undrawable materials too: if the first of two cannot be drawn, they get 0
  // and 1, and only 1 enters its type's list.
  for (const auto& [material, drawable] : records.materials) {
    t.prepared_materials[material] = group;
    auto& prepared = t.bind_groups[material.type];
    if (drawable) prepared.push_back(group);
    ++group;
  }
  if (meshes)
    for (const auto& [id, mesh] : meshes->meshes) t.meshes.insert(engine::UntypedAssetId(id));
  if (buffers)
    for (const auto& [id, buffer] : buffers->buffers) t.shader_buffers.insert(engine::UntypedAssetId(id));
  return t;
}

void fill_readiness_tables(ecs::World& render) {
  const auto* records = render.get_resource<engine::PbrDrawRecords>();
  // Without records, tables inserted earlier stay as they were.
  if (!records) return;
  const gpu::Renderer* renderer = nullptr;
  // While rendering is inactive the renderer stays null, and each pipeline is then entered as
  // Queued.
  if (engine::rendering_active(render))
    if (const auto* device = render.get_resource<engine::RenderDevice>()) renderer = device->renderer.get();
  render.insert_resource(readiness_tables(*records, render.get_resource<engine::GpuMeshes>(),
                                          render.get_resource<engine::GpuStorageBuffers>(), renderer));
}

}  // namespace skarvendel_host::app::crowd_gpu
