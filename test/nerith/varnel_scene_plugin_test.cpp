// The ray-traced scene plugin's feature gate: without a device it warns naming the five features,
// registers nothing and leaves the mesh allocator as it was; on lavapipe (every feature served in
// software) the store appears in the render world and the structures retired there are released.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <sstream>

#include "varnel_log_capture.hpp"
#include "engine/asset/asset.hpp"
#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/render/mesh_allocator.hpp"
#include "engine/render/render.hpp"
#include "engine/render/render_graph.hpp"
#include "varnel/scene/blas.hpp"
#include "varnel/plugins.hpp"
#include "varnel/scene/plugin.hpp"
#include "varnel/scene/systems.hpp"
#include "gpu/shader.hpp"

namespace {

using varnel_test::LogCapture;

// The names of the render world's systems in the start-up and frame schedules that the plugin's own.
std::vector<std::string> varnel_render_systems(engine::App& app) {
  std::vector<std::string> out;
  auto& schedules = app.render_app()->world().schedules();
  for (const auto& label : {engine::RenderStartup, engine::ExtractSchedule, engine::Render}) {
    auto* schedule = schedules.get(label);
    if (!schedule) continue;
    for (auto& name : schedule->order())
      if (name.starts_with("varnel::")) out.push_back(name);
  }
  return out;
}

constexpr std::string_view kBindingsLibrary = "embedded://varnel/scene/bindings.glsl";

std::unique_ptr<engine::App> render_app(gpu::Backends backends) {
  using namespace engine;
  auto app = std::make_unique<App>();
  app->add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{});
  app->add_plugins(AssetPlugin{}, ImagePlugin{}, MeshPlugin{});
  app->add_plugins(RenderPlugin{GpuSettings{backends, PowerPreference::HighPerformance, true}}, CameraPlugin{});
  return app;
}

TEST(RaytracingScenePlugin, WithoutADeviceItWarnsNamingEveryFeatureAndRegistersNothing) {
  LogCapture log;
  auto app = render_app(gpu::Backends::null());
  app->add_plugins(varnel::scene::RaytracingScenePlugin{});
  app->update();
  app->update();
  EXPECT_EQ(varnel::scene::missing_raytracing_features(*app), gpu::kRaytracingRequiredFeatures);
  const std::string text = log.text.str();
  EXPECT_NE(text.find(std::string(varnel::scene::kMissingFeaturesWarning) +
                      "RAY_QUERY | TEXTURE_BINDING_ARRAY | BUFFER_BINDING_ARRAY | NON_UNIFORM_INDEXING | "
                      "PARTIALLY_BOUND_BINDING_ARRAY."),
            std::string::npos)
      << text;
  auto& render = app->render_app()->world();
  EXPECT_FALSE(render.contains_resource<varnel::scene::blas::BlasStore>());
  EXPECT_EQ(varnel_render_systems(*app), std::vector<std::string>{});
  EXPECT_FALSE(render.resource<engine::FrameRenderGraph>().graph.contains(varnel::scene::kBuildTlasNode));
  // The mesh allocator unchanged: its slabs get no storage or build-input use.
  EXPECT_EQ(render.resource<engine::MeshAllocatorSettings>(), engine::MeshAllocatorSettings{});
  EXPECT_TRUE(app->is_plugin_added<varnel::scene::RaytracingScenePlugin>());
  // The shader library is there for other shaders to include all the same.
  EXPECT_TRUE(gpu::ShaderRegistry::global().contains(kBindingsLibrary));
}

TEST(VarnelPlugins, TheGroupAddsTheScenePluginThenTheLightingPlugin) {
  LogCapture log;
  auto app = render_app(gpu::Backends::null());
  app->add_plugins(varnel::VarnelPlugins::group());
  EXPECT_TRUE(app->is_plugin_added<varnel::scene::RaytracingScenePlugin>());
  EXPECT_EQ(varnel::VarnelPlugins::group().names(),
            (std::vector<std::string>{std::string(varnel::scene::RaytracingScenePlugin::kName),
                                      std::string(varnel::realtime::VarnelLightingPlugin::kName)}));
}

TEST(RaytracingScenePlugin, OnLavapipeTheSoftwarePathServesEveryFeatureAndTheStoreIsRegistered) {
  LogCapture log;
  auto app = render_app(gpu::Backends::vulkan());
  auto* r = engine::app_renderer(*app);
  if (!r || r->backend() != gpu::Backend::Vulkan) GTEST_SKIP() << "no Vulkan adapter";
  app->add_plugins(varnel::scene::RaytracingScenePlugin{});
  app->update();
  EXPECT_EQ(log.text.str().find("RaytracingScenePlugin not loaded"), std::string::npos) << log.text.str();
  auto& render = app->render_app()->world();
  ASSERT_TRUE(render.contains_resource<varnel::scene::blas::BlasStore>());
  // Every system of the scene (the app test checks them schedule by schedule).
  EXPECT_EQ(varnel_render_systems(*app).size(), 4u + 5u + 5u);
  EXPECT_TRUE(render.resource<engine::FrameRenderGraph>().graph.contains(varnel::scene::kBuildTlasNode));
  // The scene bind group is made before the render graph runs, so the lighting's node binds this frame's
  // group and not one naming table buffers that this frame's preparation replaced.
  {
    const auto order = render.schedules().get(engine::Render)->order();
    const auto at = [&](std::string_view name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at("varnel::scene::binder::prepare_scene_bind_group"), at("engine::render::run_render_graphs"));
    EXPECT_LT(at("engine::render::run_render_graphs"), static_cast<std::ptrdiff_t>(order.size()));
  }
  EXPECT_TRUE(gpu::ShaderRegistry::global().contains(kBindingsLibrary));
  const auto report = r->ray_tracing_report();
  if (r->adapter().name.find("llvmpipe") != std::string::npos) {
    for (const auto f :
         {gpu::RayFeature::RayQuery, gpu::RayFeature::SampledTextureBindingArray, gpu::RayFeature::BufferBindingArray})
      EXPECT_EQ(report[f], gpu::RayFeatureSupport::Software) << gpu::ray_feature_name(f);
  }

  // The end-of-frame release runs in the render world: a third batch releases the oldest after the
  // submitted work.
  auto& store = render.resource_mut<varnel::scene::blas::BlasStore>();
  std::weak_ptr<gpu::Blas> oldest;
  {
    auto b = r->create_blas({});
    oldest = b;
    varnel::scene::blas::retire_blas(store, std::move(b));
  }
  store.retired_batches.emplace_back();
  store.retired_batches.emplace_back();
  for (int i = 0; i < 4 && !oldest.expired(); ++i) app->update();
  EXPECT_TRUE(oldest.expired());
}

}  // namespace
