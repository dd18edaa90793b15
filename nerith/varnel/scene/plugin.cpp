/*
 * Hooks the ray-traced scene into the engine in two stages: shaders at build, and everything that
 * depends on the device at finish, once the feature check has passed. finish inserts the resources
 * first, because the extraction systems fetch them with resource_mut and count on finding them. It
 * then fills the startup, extraction and per-frame schedules and adds two render graph nodes. In a
 * frame, extracted changes lead to building and compacting the meshes' acceleration structures,
 * then to the scene bindings and their bind group, which the graph's passes use before cleanup
 * releases retired structures.
 */
#include "varnel/scene/plugin.hpp"

#include <spdlog/spdlog.h>

#include <string>

#include "ecs/system.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/mesh_allocator.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_graph.hpp"
#include "varnel/scene/blas_store_services.hpp"
#include "varnel/scene/environment_light.hpp"
#include "varnel/scene/extract.hpp"
#include "varnel/scene/shaders.hpp"
#include "varnel/scene/systems.hpp"

namespace varnel::scene {
namespace {

// The result is borrowed from the RenderDevice resource, which keeps ownership; null without that
// resource.
gpu::Renderer* renderer_in(ecs::World& render) {
  auto* device = render.get_resource<engine::RenderDevice>();
  return device ? device->renderer.get() : nullptr;
}

using RenderSystem = void (*)(ecs::World&);

}  // namespace

gpu::RayFeatureSet missing_raytracing_features(engine::App& app) {
  engine::SubApp* sub = app.render_app();
  if (!sub) return gpu::kRaytracingRequiredFeatures;  // no rendering at all
  auto* r = renderer_in(sub->world());
  // A missing renderer is treated as a device that reports no ray tracing, so both cases go
  // through the same comparison.
  const auto report = r ? r->ray_tracing_report() : gpu::no_ray_tracing();
  return report.missing(gpu::kRaytracingRequiredFeatures);
}

void RaytracingScenePlugin::build(engine::App&) { register_scene_shaders(gpu::ShaderRegistry::global()); }

void RaytracingScenePlugin::finish(engine::App& app) {
  const auto missing = missing_raytracing_features(app);
  if (missing != gpu::RayFeatureSet{}) {
    spdlog::warn("{}{}.", kMissingFeaturesWarning, gpu::to_string(missing));
    return;
  }
  // render_app() cannot be null here: without a render sub-application every required feature
  // counts as missing and the return above was taken.
  auto& render = app.render_app()->world();
  // The allocator places every mesh from now on, in slabs that can be bound as storage buffers and built from.
  auto& allocator_settings = render.resource_mut<engine::MeshAllocatorSettings>();
  allocator_settings.place_meshes = true;
  // Or-ed in, so usages requested by others are kept.
  allocator_settings.extra_buffer_usages |= gpu::BufferUsage::Storage | gpu::BufferUsage::AccelerationStructureInput;
  // An environment light resource that is already there keeps its value; the three resources below
  // are inserted unconditionally.
  if (!render.contains_resource<ExtractedEnvironmentMapLight>()) render.insert_resource(ExtractedEnvironmentMapLight{});
  render.insert_resource(extract::RaytracingRenderEntities{});
  render.insert_resource(extract::MaterialExtractionState{});
  render.insert_resource(blas::BlasHierarchies{});
  // The split-sum table the BRDF reads: made once, uploaded as any image.
  if (auto* images = app.world().get_resource_mut<engine::Assets<engine::Image>>())
    render.insert_resource(binder::SceneDfgLut{images->add(binder::dfg_lut_image())});

  auto& schedules = render.schedules();
  auto& startup = schedules.entry(engine::RenderStartup);
  startup.add_systems(ecs::system(RenderSystem{&blas::insert_blas_store}, "varnel::scene::blas::insert_blas_store"));
  startup.add_systems(ecs::system(RenderSystem{&binder::insert_extracted_materials},
                                  "varnel::scene::extract::insert_extracted_materials"));
  startup.add_systems(
      ecs::system(RenderSystem{&binder::insert_scene_binder}, "varnel::scene::binder::insert_scene_binder"));
  startup.add_systems(ecs::system(RenderSystem{&binder::insert_tlas_setup_pipeline},
                                  "varnel::scene::binder::tlas::insert_tlas_setup_pipeline"));

  auto& extraction = schedules.entry(engine::ExtractSchedule);
  // Comes first because the next two systems reach render entities through the map it fills; an
  // entity not yet in the map is passed over by them.
  extraction.add_systems(ecs::system(RenderSystem{&extract::extract_raytracing_meshes},
                                     "varnel::scene::extract::extract_raytracing_meshes"));
  extraction.add_systems(ecs::system(RenderSystem{&extract::extract_instance_transforms},
                                     "varnel::scene::extract::extract_instance_transforms"));
  extraction.add_systems(ecs::system(RenderSystem{&extract::extract_mesh_material_changes},
                                     "varnel::scene::extract::extract_mesh_material_changes"));
  extraction.add_systems(
      ecs::system(RenderSystem{&extract::extract_materials}, "varnel::scene::extract::extract_materials"));
  extraction.add_systems(ecs::system(RenderSystem{&extract::extract_environment_map_light_system},
                                     "varnel::scene::extract::extract_environment_map_light"));

  // Named so that the ordering constraint below can refer to `build` by the same function pointer
  // it was registered with.
  const RenderSystem build = &blas::build_mesh_blas, compact = &compact_blases;
  auto& frame = schedules.entry(engine::Render);
  // Has to follow AllocateMeshes, since the builds take their geometry from the slabs the
  // allocator places meshes in.
  frame.add_systems(ecs::system(build, "varnel::scene::blas::build_mesh_blas")
                        .in_set(engine::RenderSet::PrepareAssets)
                        .after<engine::AllocateMeshes>());
  // Shares its set with the build, so the set alone gives no order between them; the explicit
  // constraint makes compaction see this frame's builds.
  frame.add_systems(ecs::system(compact, "varnel::scene::blas::compact_mesh_blas")
                        .in_set(engine::RenderSet::PrepareAssets)
                        .after(build));
  frame.add_systems(
      ecs::system(RenderSystem{&binder::prepare_scene_bindings}, "varnel::scene::binder::prepare_scene_bindings")
          .in_set(engine::RenderSet::PrepareResources));
  frame.add_systems(
      ecs::system(RenderSystem{&binder::prepare_scene_bind_group}, "varnel::scene::binder::prepare_scene_bind_group")
          .in_set(engine::RenderSet::PrepareBindGroups)
          .before<engine::RenderGraphSystems>());  // the lighting's node binds this frame's group
  // The node gets a label and a function but no edges here; the lambda passes the render world and
  // the plan on from the node's context.
  engine::graph_of(app).add({.label = std::string(kBuildTlasNode),
                             .run = [](engine::RenderNodeContext& c) { binder::build_tlas(c.render, c.plan); }});
  engine::graph_of(app).add({.label = std::string(kPackTexturesNode), .run = [](engine::RenderNodeContext& c) {
                               binder::read_out_packed_textures(c.render, c.plan);
                             }});
  // Placed in Cleanup so that a structure retired earlier in the frame is not released while the
  // frame's preparation and graph work may still refer to it.
  frame.add_systems(ecs::system(RenderSystem{&release_retired_blases}, "varnel::scene::blas::release_retired_blas")
                        .in_set(engine::RenderSet::Cleanup));
}

}  // namespace varnel::scene
