#include "varnel/scene/plugin.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <string>

#include "ecs/system.hpp"
#include "engine/render/render.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/scene/shaders.hpp"

namespace varnel::scene {
namespace {

gpu::Renderer* renderer_in(ecs::World& render) {
  auto* device = render.get_resource<engine::RenderDevice>();
  return device ? device->renderer.get() : nullptr;
}

void insert_blas_store(ecs::World& render) { render.insert_resource(blas::BlasStore{}); }

void release_retired(ecs::World& render) {
  auto* r = renderer_in(render);
  if (!r || !render.contains_resource<blas::BlasStore>()) return;
  blas::release_retired_blases(render.resource_mut<blas::BlasStore>(), *r);
}

}  // namespace

gpu::RayFeatureSet missing_raytracing_features(engine::App& app) {
  engine::SubApp* sub = app.render_app();
  if (!sub) throw std::logic_error("RaytracingScenePlugin needs the render sub-application");
  auto* r = renderer_in(sub->world());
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
  auto& render = app.render_app()->world();
  auto& schedules = render.schedules();
  schedules.entry(engine::RenderStartup)
      .add_systems(ecs::system(&insert_blas_store, "varnel::scene::blas::insert_blas_store"));
  schedules.entry(engine::Render)
      .add_systems(ecs::system(&release_retired, "varnel::scene::blas::release_retired_blases")
                       .in_set(engine::RenderSet::Cleanup));
}

}  // namespace varnel::scene
