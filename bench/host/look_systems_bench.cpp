// The look systems per frame (Null back-end, a headless app with the main camera): an unchanged look,
// which the snapshot gates stop at once, against the same frame with every snapshot cleared, so that the
// look is applied to the camera, the lights and the shadow maps again.
#include <benchmark/benchmark.h>

#include "app/world/camera/camera.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/look/look_view/look_view.hpp"
#include "app/frame/scene_state.hpp"
#include "host_bench_app.hpp"

namespace {

using namespace skarvendel_host::app;

std::unique_ptr<engine::App> look_app() {
  auto app = host_bench::headless_host_app();
  app->init_resource<skarvendel_host::app::SceneState>();
  app->add_plugins(camera::CameraPlugin{}, look_view::LookPlugin{look::look_settings_default()});
  app->update();
  return app;
}

void BM_LookFrameUnchanged(benchmark::State& state) {
  auto app = look_app();
  for (auto _ : state) app->update();
}
BENCHMARK(BM_LookFrameUnchanged);

void BM_LookFrameForcedReapply(benchmark::State& state) {
  auto app = look_app();
  for (auto _ : state) {
    auto& applied = app->world().resource_mut<look_view::LookApplyState>();
    applied.cameras.reset();
    applied.lighting.reset();
    applied.shadows.reset();
    app->update();
  }
}
BENCHMARK(BM_LookFrameForcedReapply);

}  // namespace

BENCHMARK_MAIN();
