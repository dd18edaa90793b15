// 300 monsters drawn as converted models taken over by the GPU crowd against the same 300 left as their
// models (the takeover off: no Survivors run), each model root drawing the walker's primitives: main-thread
// time per frame on the Null back-end, and frame time on the Vulkan back-end (lavapipe here) with a camera
// over them. On Null the crowd's readiness is judged over the tests' stand-in of the renderer's tables; on
// Vulkan over what the renderer really prepared, and the frames are timed once all 300 are shown.
// SKARVENDEL_GPU_CROWD_PROFILE is set, so gameplay_models (and the crowd's other steps) print their own
// CPU time every 2 s.
//   host_crowd_models_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/crowd_gpu/gameplay_models.hpp"
#include "host/crowd_gameplay_fixture.hpp"

namespace {

using skarvendel_host::app::crowd_gpu::gameplay::Gameplay;

void BM_ModelMonsters(benchmark::State& state) {
  const bool crowd = state.range(0) % 2 == 0;
  const bool vulkan = state.range(0) >= 2;
  ::setenv("SKARVENDEL_GPU_CROWD_PROFILE", "1", 1);
  crowd_gameplay_fixture::GameplayBench b(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null(), !vulkan);
  if (vulkan && !b.add_device_camera({0.5f, 0.5f, 4})) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  if (!crowd) b.t.world().resource_mut<skarvendel_host::app::survivors_ui::SurvivorsUiState>().in_run = 0;
  const auto material = b.t.materials().add(engine::StandardMaterial{});
  for (std::uint32_t i = 0; i < 300; ++i) b.draw_walker_under(b.model_monster(2000 + i).root, material);
  const auto shown = [&] {
    std::size_t n = 0;
    for (const auto& [root, actor] : b.t.world().resource<Gameplay>().actors) n += actor.active ? 1 : 0;
    return n;
  };
  if (crowd && !b.run_until([&] { return shown() == 300; }, vulkan ? 3000 : 200)) {
    state.SkipWithError("the crowd did not take the 300 monsters over");
    return;
  }
  for (auto _ : state) b.update();
  state.counters["shown_by_crowd"] = static_cast<double>(shown());
  state.SetLabel(std::string(crowd ? "crowd " : "models ") + (vulkan ? "vulkan" : "null"));
  ::unsetenv("SKARVENDEL_GPU_CROWD_PROFILE");
}
BENCHMARK(BM_ModelMonsters)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
