// One frame of the lit house (the lighting's end-to-end scene: the converter's house fixture, an emissive
// panel and a sun, 160 x 90) on Vulkan (lavapipe here), side by side: lit by the lighting's plain path
// with its default settings, the raster frame of the same scene (its camera without the lighting and the
// app without the ray-traced plugins), and the CPU reference tracer over Embree (one path per pixel,
// as one lit frame traces, on one thread). Real time is the frame time with the GPU's work.
//   nerith_varnel_lighting_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "engine/engine.hpp"
#include "engine/render/render.hpp"
#include "lit_house_reference.hpp"
#include "varnel/plugins.hpp"
#include "varnel/realtime/frame.hpp"
#include "varnel/scene/binder/bind_group.hpp"

namespace {

using namespace engine;

constexpr int kDeviceFrames = 40;  // frames timed on a device: enough for two frames in flight to pace them

struct LitHouse {
  App app;
  lit_house::Scene scene;
  bool ready = false;

  explicit LitHouse(bool lit) : scene(*lit_house::build_scene()) {
    if (!lit_house::add_timed_frame_plugins(app)) return;
    if (lit) app.add_plugins(varnel::VarnelPlugins::group());
    lit_house::spawn(app, scene, lit);
    ready = lit_house::warm_up(app, lit);
  }
};

void BM_LitHouseFrame(benchmark::State& state, bool lit) {
  LitHouse house(lit);
  if (!house.ready) {
    state.SkipWithError(lit ? "no Vulkan device, or the lighting never recorded" : "no Vulkan device");
    return;
  }
  state.SetLabel(app_renderer(house.app)->adapter().name);
  for (auto _ : state) house.app.update();
  state.counters["pixels"] = lit_house::kWidth * lit_house::kHeight;
}

void BM_LitHouseCpuReference(benchmark::State& state) {
  // The sun's record as the scene binder of a lit app writes it.
  LitHouse house(true);
  if (!house.ready) {
    state.SkipWithError("no Vulkan device, or the lighting never recorded");
    return;
  }
  auto& binder = house.app.render_app()->world().resource_mut<varnel::scene::binder::RaytracingSceneBinder>();
  const auto sun = binder.lights.directional_lights()[0];
  const lit_house::Reference reference(house.scene, sun, varnel::realtime::VarnelLighting{});
  for (auto _ : state) benchmark::DoNotOptimize(reference.image(1));
  state.counters["pixels"] = lit_house::kWidth * lit_house::kHeight;
}

BENCHMARK_CAPTURE(BM_LitHouseFrame, lit_plain_path, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);
BENCHMARK_CAPTURE(BM_LitHouseFrame, raster, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);
BENCHMARK(BM_LitHouseCpuReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
