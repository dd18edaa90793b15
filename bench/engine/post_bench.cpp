// Frame time at 1280 x 720 on Vulkan (lavapipe here) of a lit scene of 400 meshes with the whole
// post-processing chain (HDR, temporal anti-aliasing with its prepasses, bloom, AgX tone mapping, a
// 16^3 colour-grading table, FXAA) against the same frame drawn straight into its target; and the
// copies the render world's extractors make in a still frame (none expected: only what changed is copied).
//   bench_engine_post --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/asset/asset.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render.hpp"
#include "platform/render/lut_image.hpp"
#include "platform/render/mesh_shapes.hpp"

namespace {

using namespace engine;

// Builds one lit scene, with or without the post-processing settings on its camera, and times app
// updates while the benchmark changes nothing in it. Scene does the setup and warm-up in its
// constructor, so BM_Frame only checks the back-end, runs the timed updates and sums the
// extraction counts. Tint is a resource that is inserted once and not written again, which gives
// the resource extractor something it could copy needlessly.
struct Tint {
  float strength = 0.5f;
  friend bool operator==(const Tint&, const Tint&) = default;
};

struct Scene {
  App app;
  Handle<Image> target;
  explicit Scene(bool post) {
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{},
                    AssetPlugin{}, ImagePlugin{}, MeshPlugin{},
                    RenderPlugin{GpuSettings{gpu::Backends::vulkan(), PowerPreference::HighPerformance, false}},
                    CameraPlugin{}, PbrPlugin{}, ExtractResource<Tint>{});
    auto& w = app.world();
    w.insert_resource(Tint{});
    target = w.resource_mut<Assets<Image>>().add(Image::new_render_target(1280, 720, TextureFormat::Rgba8UnormSrgb));
    const auto mesh = w.resource_mut<Assets<Mesh>>().add(box_mesh({0.4f, 0.4f, 0.4f}));
    // All 400 entities share one mesh but each gets its own material. The factors keep the base
    // colour within 0 to 1: i = 399 gives red 0.998 and blue 0.2015.
    for (int i = 0; i < 400; ++i) {
      StandardMaterial m;
      m.base_color = Color::linear_rgba(0.2f + 0.002f * i, 0.5f, 0.8f - 0.0015f * i);
      // Eleven meshes (i = 0, 37, ... 370) emit values far above 1, which only an HDR target can
      // hold for bloom to pick up.
      if (i % 37 == 0) m.emissive = Color::linear_rgba(8, 6, 3);
      w.spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{w.resource_mut<Assets<StandardMaterial>>().add(m)},
              Transform::from_xyz(static_cast<float>(i % 20) - 10, 0, static_cast<float>(i / 20) - 10));
    }
    w.spawn(PointLight{Color::white(), 2'000'000.0f, 100.0f}, Transform::from_xyz(0, 12, 0));
    Camera cam;
    cam.target = RenderTarget::image(target);
    auto camera = w.spawn(Camera3d{}, std::move(cam), Projection::perspective(1.0f, 16.0f / 9.0f, 0.5f, 200.0f),
                          Transform::from_xyz(0, 14, 16).with_rotation(Quat::from_axis_angle({1, 0, 0}, -0.7f)));
    if (post) {
      // Steps 0 to 15 times 17 span 0 to 255 exactly, so the table maps each colour to itself and
      // the lookup is paid for without a change of grade.
      Image lut = lut_image(16, [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(r * 17), static_cast<std::uint8_t>(g * 17),
                                           static_cast<std::uint8_t>(b * 17)};
      });
      w.insert(camera, Hdr{}, Tonemapping::AgX, Bloom{}, Fxaa{}, TemporalAntiAliasing{},
               ColorGrading{w.resource_mut<Assets<Image>>().add(std::move(lut))});
    }
    for (int i = 0; i < 3; ++i) app.update();
    // The updates before this call bring the pipelines into use; waiting here and then updating
    // three more times keeps their creation out of the timed frames.
    if (auto* r = app_renderer(app)) r->wait_for_pipelines();
    for (int i = 0; i < 3; ++i) app.update();
  }
};

void BM_Frame(benchmark::State& state, bool post) {
  Scene scene(post);
  auto* r = app_renderer(scene.app);
  // The scene has already run its warm-up updates by now, so its constructor must cope with a null
  // renderer too.
  if (!r || r->backend() != gpu::Backend::Vulkan) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  state.SetLabel(r->adapter().name);
  std::uint64_t copies = 0, frames = 0;
  for (auto _ : state) {
    scene.app.update();
    const auto& s = scene.app.render_app()->world().resource<ExtractStats>();
    copies += s.resources + s.components + s.removals;
    ++frames;
  }
  // The test on frames avoids a division by zero when no iteration ran.
  state.counters["still_extract_copies_per_frame"] = frames ? static_cast<double>(copies) / frames : 0;
}
// Real time is reported because the GPU's drawing does not show in the main thread's CPU time.
BENCHMARK_CAPTURE(BM_Frame, without_post, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Frame, whole_post_chain, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
