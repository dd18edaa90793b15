// The settled frame-time window of "--profile": a frame of the host app with the performance reports
// collecting (a level shown offscreen, 200 entity records, the core's stage timings of each frame, a full
// window reported every 2 s) against the same frame without them, on the Null back-end: main-thread CPU
// time per frame.
//   host_perf_window_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include "app/tracing/raytrace/perf.hpp"
#include "app/tracing/raytrace/perf_window.hpp"
#include "app/frame/scene_state.hpp"
#include "host_bench_app.hpp"
#include "app/frame/log.hpp"

namespace {

namespace raytrace = skarvendel_host::app::raytrace;

std::unique_ptr<engine::App> perf_app(bool collecting) {
  auto app = host_bench::headless_host_app();
  skarvendel_host::app::SceneState scene;
  scene.level_revision = 1;
  scene.in_game = 1;
  scene.entities.resize(200);
  for (std::size_t i = 0; i < scene.entities.size(); ++i) scene.entities[i].kind = i % 2 == 0 ? 1 : 2;
  app->insert_resource(std::move(scene));
  if (collecting) app->add_plugins(raytrace::PerfPlugin{true, false});
  // The reports' lines are built as in the host; only their output is left out of the bench's.
  skarvendel_host::module_logger(raytrace::kPerfLog)->set_level(spdlog::level::warn);
  for (int i = 0; i < 4; ++i) app->update();  // past the window's two settling frames
  return app;
}

// Arg 0: without the reports, 1: with them collecting.
void BM_Frame(benchmark::State& state) {
  const bool collecting = state.range(0) == 1;
  auto app = perf_app(collecting);
  auto* timings = app->world().get_resource_mut<raytrace::CoreTimings>();
  if (collecting && !timings) {
    state.SkipWithError("no core timings");
    return;
  }
  for (auto _ : state) {
    if (collecting) {
      // The core driver's stage timings of one frame.
      auto& t = app->world().resource_mut<raytrace::CoreTimings>();
      t.tick.push_back(0.8);
      t.snapshot.push_back(0.2);
      t.checkpoint.push_back(0.1);
    }
    app->update();
  }
  state.SetLabel(collecting ? "perf window collecting" : "no perf window");
  if (const auto* window = app->world().get_resource<raytrace::PerfWindow>())
    state.counters["window_frames"] = static_cast<double>(window->frames.size());
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
