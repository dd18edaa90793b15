// 512 sprite-drawn monsters taken over by the GPU crowd against the same 512 left as billboards (the
// crowd's sprite limit 0), every monster stepping and animating each frame: main-thread time per frame on
// the Null back-end, and frame time on the Vulkan back-end (lavapipe here) with a camera over them. On
// Null the crowd's readiness is judged over the tests' stand-in of the renderer's tables, which reports
// every part prepared, so the takeover side measures the gameplay, presentation and judgement of 512
// actors with their parts, not the wait; on Vulkan it is judged over what the renderer really prepared,
// and the frames are timed once all 512 are shown.
//   host_crowd_sprites_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/crowd_gpu/sprite_gameplay.hpp"
#include "host/crowd_gameplay_fixture.hpp"

namespace {

using skarvendel_host::app::crowd_gpu::gameplay::sprites::SpriteGameplay;

void BM_SpriteMonsters(benchmark::State& state) {
  const bool crowd = state.range(0) % 2 == 0;
  const bool vulkan = state.range(0) >= 2;
  crowd_gameplay_fixture::GameplayBench b(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null(), !vulkan);
  if (vulkan && !b.add_device_camera({16, 20, 40})) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  b.add_walker_source(std::make_shared<std::map<std::uint32_t, std::string>>());
  b.t.world().resource_mut<SpriteGameplay>().limit.kept = crowd ? 512u : 0u;
  for (std::uint32_t i = 0; i < 512; ++i)
    b.billboard_monster(1000 + i, static_cast<float>(i % 32), static_cast<float>(i / 32));
  const auto shown = [&] {
    std::size_t n = 0;
    for (const auto& [billboard, actor] : b.t.world().resource<SpriteGameplay>().actors) n += actor.active ? 1 : 0;
    return n;
  };
  if (crowd && !b.run_until([&] { return shown() == 512; }, vulkan ? 3000 : 200)) {
    state.SkipWithError("the crowd did not take the 512 monsters over");
    return;
  }
  std::uint32_t tick = 1;
  for (auto _ : state) {
    ++tick;
    for (HostEntity& e : b.scene().entities) {
      e.x += (tick & 1) ? 0.05f : -0.05f;
      e.frame = static_cast<std::uint16_t>(tick % 8);
    }
    b.update();
  }
  state.counters["shown_by_crowd"] = static_cast<double>(shown());
  state.SetLabel(std::string(crowd ? "crowd " : "billboards ") + (vulkan ? "vulkan" : "null"));
}
BENCHMARK(BM_SpriteMonsters)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
