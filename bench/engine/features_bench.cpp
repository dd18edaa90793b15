// The cost of each lighting and post-processing feature on one scene: 400 lit meshes (a 20 x 20 floor of
// patches and boxes) into a 320 x 180 image, one frame with and one without the feature, side by side:
// shadows (4 point lights with cube maps and 1 spot light with its map, against the same lights without
// shadows), clustered light lists (256 point lights through a ClusterConfig, against every fragment
// evaluating all 256), SMAA (High), contrast-adaptive sharpening and volumetric fog (64 steps, 4
// volumetric lights), and three fog volumes of 24 steps round three volumetric lights, each filled from a
// 16 x 16 x 16 density texture, against the same camera fog (scattering only in volumes) without them. On Vulkan (lavapipe here) real time is the frame time with the GPU's drawing; on
// the Null back-end it is the main thread's CPU work per frame for the same pairs.
//   bench_engine_features --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/asset/asset.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "gpu/null_backend.hpp"
#include "platform/render/mesh_shapes.hpp"

namespace {

using namespace engine;

constexpr int kSide = 20;          // kSide x kSide meshes
constexpr int kDeviceFrames = 40;  // frames timed on a device: enough for two frames in flight to pace them

enum class Feature { None, Shadows, NoShadows, EveryLight, Clustered, Smaa, Sharpening, Fog, FogVolumes, NoFogVolumes };

struct Scene {
  App app;
  Handle<Image> target;

  Scene(gpu::Backends backends, Feature feature) {
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{},
                    AssetPlugin{}, ImagePlugin{}, MeshPlugin{},
                    // Pipelines made in the frame, so that no timed frame leaves draws out.
                    RenderPlugin{GpuSettings{backends, PowerPreference::HighPerformance, false, std::nullopt, false}},
                    CameraPlugin{}, PbrPlugin{});
    auto& w = app.world();
    target = w.resource_mut<Assets<Image>>().add(Image::new_render_target(320, 180, TextureFormat::Rgba8UnormSrgb));
    auto floor = w.resource_mut<Assets<Mesh>>().add(box_mesh({0.45f, 0.05f, 0.45f}));
    auto block = w.resource_mut<Assets<Mesh>>().add(box_mesh({0.25f, 0.4f, 0.25f}));
    StandardMaterial m;
    m.base_color = Color::linear_rgba(0.6f, 0.55f, 0.5f);
    auto material = w.resource_mut<Assets<StandardMaterial>>().add(m);
    for (int i = 0; i < kSide * kSide; ++i) {
      const float x = static_cast<float>(i % kSide) - kSide / 2.0f, z = static_cast<float>(i / kSide) - kSide / 2.0f;
      w.spawn(Mesh3d{i % 3 ? floor : block}, MeshMaterial3d<StandardMaterial>{material},
              Transform::from_xyz(x, i % 3 ? 0.0f : 0.4f, z));
    }
    w.spawn(DirectionalLight{.illuminance = 2000.0f},
            Transform::from_rotation(Quat::from_axis_angle({1, 0, 0}, -1.0f)));
    const bool shadows = feature == Feature::Shadows;
    if (shadows || feature == Feature::NoShadows) {
      w.insert_resource(PointLightShadowMap{256});
      for (int i = 0; i < 4; ++i)
        w.spawn(PointLight{.intensity = 200'000.0f, .range = 12.0f, .shadows_enabled = shadows},
                Transform::from_xyz(i % 2 ? 5.0f : -5.0f, 3, i / 2 ? 5.0f : -5.0f));
      w.spawn(SpotLight{.intensity = 400'000.0f, .range = 20.0f, .shadows_enabled = shadows, .outer_angle = 0.6f},
              Transform::from_xyz(0, 8, 0).with_rotation(Quat::from_axis_angle({1, 0, 0}, -1.5707963f)));
    }
    if (feature == Feature::EveryLight || feature == Feature::Clustered)
      for (int i = 0; i < 256; ++i)
        w.spawn(PointLight{.intensity = 20'000.0f, .range = 2.5f},
                Transform::from_xyz(static_cast<float>(i % 16) * 1.25f - 10, 0.8f,
                                    static_cast<float>(i / 16) * 1.25f - 10));
    if (feature == Feature::Fog)
      for (int i = 0; i < 4; ++i)
        w.spawn(PointLight{.intensity = 200'000.0f, .range = 12.0f}, VolumetricLight{},
                Transform::from_xyz(i % 2 ? 5.0f : -5.0f, 3, i / 2 ? 5.0f : -5.0f));
    const bool volumes = feature == Feature::FogVolumes;
    if (volumes || feature == Feature::NoFogVolumes) {
      Image density;
      density.size = {16, 16, 16};
      density.dimension = TextureDimension::D3;
      density.format = TextureFormat::R8Unorm;
      std::vector<std::uint8_t> texels(16 * 16 * 16);
      for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>((i * 37) % 256);
      density.data = std::move(texels);
      auto texture = w.resource_mut<Assets<Image>>().add(std::move(density));
      for (int i = 0; i < 3; ++i) {
        const float x = static_cast<float>(i - 1) * 5.0f;
        w.spawn(PointLight{.intensity = 200'000.0f, .range = 12.0f}, VolumetricLight{},
                Transform::from_xyz(x, 1.5f, 0));
        if (volumes)
          w.spawn(FogVolume{.density_factor = 0.06f, .density_texture = texture},
                  Transform{{x, 1.9f, 0.1f}, Quat::identity(), {1.45f, 2.2f, 1.45f}});
      }
    }
    Camera cam;
    cam.target = RenderTarget::image(target);
    auto camera = w.spawn(Camera3d{}, std::move(cam), Projection::perspective(1.0f, 16.0f / 9.0f, 0.5f, 200.0f),
                          Transform::from_xyz(0, 16, 18).with_rotation(Quat::from_axis_angle({1, 0, 0}, -0.75f)));
    if (feature == Feature::Clustered) w.insert(camera, ClusterConfig{});
    if (feature == Feature::Smaa) w.insert(camera, SmaaSettings{SmaaPreset::High});
    if (feature == Feature::Sharpening) w.insert(camera, ContrastAdaptiveSharpening{});
    if (feature == Feature::Fog) w.insert(camera, VolumetricFog{});
    if (volumes || feature == Feature::NoFogVolumes)
      w.insert(camera, VolumetricFog{.scattering = 0, .absorption = 0, .step_count = 24});
    for (int i = 0; i < 3; ++i) app.update();
  }
};

void BM_FeatureFrame(benchmark::State& state, gpu::Backends backends, Feature feature) {
  Scene scene(backends, feature);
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
  state.counters["meshes"] = kSide * kSide;
}

#define SK_FEATURE_PAIR(name, with, without)                                                             \
  BENCHMARK_CAPTURE(BM_FeatureFrame, null_##name##_without, gpu::Backends::null(), Feature::without)     \
      ->Unit(benchmark::kMillisecond)                                                                    \
      ->UseRealTime();                                                                                   \
  BENCHMARK_CAPTURE(BM_FeatureFrame, null_##name##_with, gpu::Backends::null(), Feature::with)           \
      ->Unit(benchmark::kMillisecond)                                                                    \
      ->UseRealTime();                                                                                   \
  BENCHMARK_CAPTURE(BM_FeatureFrame, vulkan_##name##_without, gpu::Backends::vulkan(), Feature::without) \
      ->Unit(benchmark::kMillisecond)                                                                    \
      ->UseRealTime()                                                                                    \
      ->Iterations(kDeviceFrames);                                                                       \
  BENCHMARK_CAPTURE(BM_FeatureFrame, vulkan_##name##_with, gpu::Backends::vulkan(), Feature::with)       \
      ->Unit(benchmark::kMillisecond)                                                                    \
      ->UseRealTime()                                                                                    \
      ->Iterations(kDeviceFrames)

SK_FEATURE_PAIR(shadows, Shadows, NoShadows);
SK_FEATURE_PAIR(clustered_256_lights, Clustered, EveryLight);
SK_FEATURE_PAIR(smaa, Smaa, None);
SK_FEATURE_PAIR(sharpening, Sharpening, None);
SK_FEATURE_PAIR(fog, Fog, None);
SK_FEATURE_PAIR(three_fog_volumes, FogVolumes, NoFogVolumes);

}  // namespace

BENCHMARK_MAIN();
