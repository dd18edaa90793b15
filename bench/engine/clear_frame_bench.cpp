// The frame that only clears an offscreen target and hands it on, at the three sizes of the host's 3D
// view bench (640 x 360, 1280 x 720, 1920 x 1080) on Vulkan (lavapipe here): the floor under every
// frame of the view. Reports the wall time per frame and the GPU time of its passes (timestamp queries).
//   bench_engine_clear_frame --benchmark_format=json

#include <benchmark/benchmark.h>

#include "engine/asset/asset.hpp"
#include "engine/engine.hpp"
#include "engine/render/render.hpp"

namespace {

using namespace engine;

void BM_ClearFrame(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0)), height = static_cast<std::uint32_t>(state.range(1));
  App app;
  app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{},
                  AssetPlugin{}, ImagePlugin{},
                  RenderPlugin{GpuSettings{gpu::Backends::vulkan(), PowerPreference::HighPerformance, false}},
                  CameraPlugin{});
  auto& w = app.world();
  const auto target =
      w.resource_mut<Assets<Image>>().add(Image::new_render_target(width, height, TextureFormat::Rgba8UnormSrgb));
  Camera cam;
  cam.target = RenderTarget::image(target);
  cam.clear_color = ClearColorConfig::custom(Color::srgb(0.01f, 0.01f, 0.015f));
  w.spawn(Camera2d{}, std::move(cam));
  gpu::Renderer* r = app_renderer(app);
  if (!r || r->backend() != gpu::Backend::Vulkan) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  r->set_pass_timing(true, gpu::kSampledPassTiming);
  for (int i = 0; i < 10; ++i) app.update();
  double gpu_ms = 0;
  std::uint64_t timed = 0, last = 0;
  for (auto _ : state) {
    app.update();
    if (auto t = r->pass_timings(); t && t->frame > last) {
      last = t->frame;
      gpu_ms += t->gpu_ms;
      ++timed;
    }
  }
  state.counters["gpu_ms"] = timed ? gpu_ms / static_cast<double>(timed) : 0.0;
}
BENCHMARK(BM_ClearFrame)->Args({640, 360})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
