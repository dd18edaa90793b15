// One 320 x 180 frame of the lit house (the lighting's end-to-end scene: the converter's house fixture, an
// emissive panel and a sun) on Vulkan (lavapipe here), side by side: lit with the lighting settings the
// host puts on its main camera at each ray-tracing quality (low: the plain path; medium, high, ultra: ReSTIR
// with more samples and bounces), and the raster frame of the same scene (its camera without the lighting,
// the app without the ray-traced plugins). Real time is the frame time with the GPU's work.
//   host_raytrace_quality_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <optional>
#include <string_view>

#include "app/tracing/raytrace/rt_switches.hpp"
#include "engine/engine.hpp"
#include "engine/render/render.hpp"
#include "lit_house_scene.hpp"
#include "varnel/plugins.hpp"
#include "varnel/realtime/frame.hpp"

namespace {

using namespace engine;

constexpr std::uint32_t kWidth = 320, kHeight = 180;
constexpr int kDeviceFrames = 30;  // frames timed on a device: enough for two frames in flight to pace them

struct LitHouse {
  App app;
  lit_house::Scene scene;
  bool ready = false;

  // `quality` none: the raster frame.
  explicit LitHouse(std::optional<std::uint8_t> quality) : scene(*lit_house::build_scene()) {
    if (!lit_house::add_timed_frame_plugins(app)) return;
    const bool lit = quality.has_value();
    if (lit) app.add_plugins(varnel::VarnelPlugins::group());
    const auto no_token = [](std::string_view) { return false; };
    lit_house::spawn(app, scene, lit,
                     lit ? skarvendel_host::app::raytrace::lighting_for_quality(*quality, no_token)
                         : varnel::realtime::VarnelLighting{},
                     kWidth, kHeight);
    ready = lit_house::warm_up(app, lit);
  }
};

void BM_RayTracingQualityFrame(benchmark::State& state, std::optional<std::uint8_t> quality) {
  LitHouse house(quality);
  if (!house.ready) {
    state.SkipWithError(quality ? "no Vulkan device, or the lighting never recorded" : "no Vulkan device");
    return;
  }
  state.SetLabel(app_renderer(house.app)->adapter().name);
  for (auto _ : state) house.app.update();
  state.counters["pixels"] = kWidth * kHeight;
}

BENCHMARK_CAPTURE(BM_RayTracingQualityFrame, raster, std::nullopt)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);
BENCHMARK_CAPTURE(BM_RayTracingQualityFrame, low, std::optional<std::uint8_t>(0))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);
BENCHMARK_CAPTURE(BM_RayTracingQualityFrame, medium, std::optional<std::uint8_t>(1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);
BENCHMARK_CAPTURE(BM_RayTracingQualityFrame, high, std::optional<std::uint8_t>(2))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);
BENCHMARK_CAPTURE(BM_RayTracingQualityFrame, ultra, std::optional<std::uint8_t>(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDeviceFrames);

}  // namespace

BENCHMARK_MAIN();
