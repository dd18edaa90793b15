// The cost of outlining: one frame of 50 lit actors (spheres) into a 320 x 180 image with a depth prepass,
// with a model outline shell on every actor, and with the shell and an occluded silhouette twin on every
// actor behind a wall that hides the front rows, against the same frame without them, side by side. On
// Vulkan (lavapipe here) real time is the frame time with the GPU's drawing (the shells and the copy of
// the prepass depth they read); on the Null back-end it is the main thread's CPU work per frame.
//   nerith_look_outline_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/asset/asset.hpp"
#include "engine/core_pipeline/core_pipeline.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "gpu/null_backend.hpp"
#include "nerith_look/outline.hpp"
#include "nerith_look/silhouette.hpp"
#include "platform/render/mesh_shapes.hpp"

namespace {

using namespace engine;
using nerith_look::outline::ModelOutlineMaterial;
using nerith_look::silhouette::SilhouetteMaterial;

// What each actor carries besides its own mesh.
enum class Extras { None, Outline, OutlineAndSilhouette };

constexpr int kActors = 50;
constexpr int kDeviceFrames = 40;  // frames timed on a device: enough for two frames in flight to pace them

struct Scene {
  App app;
  Handle<Image> target;

  Scene(gpu::Backends backends, Extras extras) {
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{},
                    AssetPlugin{}, ImagePlugin{}, MeshPlugin{},
                    // Pipelines made in the frame, so that no timed frame leaves draws out.
                    RenderPlugin{GpuSettings{backends, PowerPreference::HighPerformance, false, std::nullopt, false}},
                    CameraPlugin{}, PbrPlugin{}, nerith_look::outline::OutlineMaterialPlugin{},
                    nerith_look::silhouette::SilhouetteMaterialPlugin{});
    auto& w = app.world();
    target = w.resource_mut<Assets<Image>>().add(Image::new_render_target(320, 180, TextureFormat::Rgba8UnormSrgb));
    auto body = w.resource_mut<Assets<Mesh>>().add(sphere_mesh(0.4f, 24, 12));
    StandardMaterial m;
    m.base_color = Color::linear_rgba(0.6f, 0.55f, 0.5f);
    auto material = w.resource_mut<Assets<StandardMaterial>>().add(m);
    auto outline =
        w.resource_mut<Assets<ModelOutlineMaterial>>().add(ModelOutlineMaterial{{1, 0.1f, 0.05f, 1}, {2, 0.05f, 0, 0}});
    // The actors' list for the silhouettes (count, then feet and radius per actor) and their material.
    std::vector<float> list(4 + 4 * kActors, 0.0f);
    list[0] = kActors;
    ShaderStorageBuffer buffer = ShaderStorageBuffer::zeroed(list.size() * 4, "actors");
    for (int i = 0; i < kActors; ++i) {
      list[4 + 4 * i] = static_cast<float>(i % 10) * 1.2f - 5.4f;
      list[4 + 4 * i + 2] = static_cast<float>(i / 10) * 1.2f - 2.4f;
      list[4 + 4 * i + 3] = 0.4f;
    }
    std::memcpy(buffer.data.data(), list.data(), buffer.data.size());
    const auto actors = w.resource_mut<Assets<ShaderStorageBuffer>>().add(std::move(buffer));
    StandardMaterial tint_base;
    tint_base.alpha_mode = AlphaMode::blend();
    const auto silhouette = w.resource_mut<Assets<SilhouetteMaterial>>().add(
        SilhouetteMaterial{tint_base, {{{0.9f, 0.3f, 0.1f, 1.0f}, {0.3f, 0.6f, 0.4f, 0.0f}, {}}, actors}});
    for (int i = 0; i < kActors; ++i) {
      const float x = static_cast<float>(i % 10) * 1.2f - 5.4f, z = static_cast<float>(i / 10) * 1.2f - 2.4f;
      const ecs::Entity actor =
          w.spawn(Mesh3d{body}, MeshMaterial3d<StandardMaterial>{material}, Transform::from_xyz(x, 0.4f, z));
      if (extras == Extras::None) continue;
      const ecs::Entity shell =
          w.spawn(Mesh3d{body}, MeshMaterial3d<ModelOutlineMaterial>{outline}, Transform{}, NotShadowCaster{});
      w.insert(shell, ChildOf{actor});
      if (extras != Extras::OutlineAndSilhouette) continue;
      const ecs::Entity twin =
          w.spawn(Mesh3d{body}, MeshMaterial3d<SilhouetteMaterial>{silhouette}, Transform{}, NotShadowCaster{});
      w.insert(twin, ChildOf{actor});
    }
    // A low wall before the front rows, in every variant, so that some actors are hidden behind it.
    w.spawn(Mesh3d{w.resource_mut<Assets<Mesh>>().add(box_mesh({6.5f, 0.5f, 0.1f}))},
            MeshMaterial3d<StandardMaterial>{material}, Transform::from_xyz(0, 0.5f, 3.0f));
    w.spawn(DirectionalLight{.illuminance = 2000.0f},
            Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)));
    Camera cam;
    cam.target = RenderTarget::image(target);
    w.spawn(Camera3d{}, std::move(cam), DepthPrepass{}, Projection::perspective(1.0f, 16.0f / 9.0f, 0.5f, 200.0f),
            Transform::from_xyz(0, 6, 8).with_rotation(Quat::from_axis_angle({1, 0, 0}, -0.6f)));
    for (int i = 0; i < 3; ++i) app.update();
  }
};

void BM_OutlineFrame(benchmark::State& state, gpu::Backends backends, Extras extras) {
  Scene scene(backends, extras);
  auto* r = app_renderer(scene.app);
  if (!r || (backends == gpu::Backends::vulkan() && r->backend() != gpu::Backend::Vulkan)) {
    state.SkipWithError("no renderer for that back-end");
    return;
  }
  state.SetLabel(r->adapter().name);
  auto* null = dynamic_cast<gpu::NullRenderer*>(r);
  for (auto _ : state) {
    scene.app.update();
    if (null) null->clear_frames();
  }
  state.counters["actors"] = kActors;
}

BENCHMARK_CAPTURE(BM_OutlineFrame, null_without, gpu::Backends::null(), Extras::None)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OutlineFrame, null_with, gpu::Backends::null(), Extras::Outline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OutlineFrame, null_with_silhouettes, gpu::Backends::null(), Extras::OutlineAndSilhouette)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OutlineFrame, vulkan_without, gpu::Backends::vulkan(), Extras::None)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);
BENCHMARK_CAPTURE(BM_OutlineFrame, vulkan_with, gpu::Backends::vulkan(), Extras::Outline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);
BENCHMARK_CAPTURE(BM_OutlineFrame, vulkan_with_silhouettes, gpu::Backends::vulkan(), Extras::OutlineAndSilhouette)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);

}  // namespace

BENCHMARK_MAIN();
