// 512 sprite-drawn monsters taken over by the GPU crowd against the same 512 left as billboards (the
// crowd's sprite limit 0), every monster stepping and animating each frame, and against 512 engine skinned
// models of the walker GLB (the crowd's takeover off: no Survivors run), each playing its walk clip on
// repeat: main-thread time per frame on the Null back-end, and frame time on the Vulkan back-end (lavapipe
// here) with a camera over them. On Null the crowd's readiness is judged over the tests' stand-in of the
// renderer's tables, which reports every part prepared, so the takeover side measures the gameplay,
// presentation and judgement of 512 actors with their parts, not the wait; on Vulkan it is judged over
// what the renderer really prepared, and the frames are timed once all 512 are shown.
//   host_crowd_sprites_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/crowd_gpu/sprite_gameplay.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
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

// The same 512 places drawn as engine skinned models: the walker's scene under each, its player on the walk
// clip at a staggered start; the crowd's plugin stays in the app with its takeover off.
void BM_SkinnedModelMonsters(benchmark::State& state) {
  const bool vulkan = state.range(0) != 0;
  crowd_gameplay_fixture::GameplayBench b(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null(), !vulkan);
  if (vulkan && !b.add_device_camera({16, 20, 40})) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  auto& world = b.t.world();
  world.resource_mut<skarvendel_host::app::survivors_ui::SurvivorsUiState>().in_run = 0;
  const auto walkers = b.skinned_walkers(512, 32, fixtures::gltf_scenes::walker_glb(), vulkan ? 3000 : 200);
  if (!walkers) {
    state.SkipWithError("the 512 walkers did not spawn");
    return;
  }
  const std::vector<ecs::Entity>& roots = *walkers;
  for (int i = 0; i < 3; ++i) b.update();
  std::uint32_t tick = 1;
  for (auto _ : state) {
    ++tick;
    for (const ecs::Entity root : roots)
      world.get_mut<engine::Transform>(root)->translation.x += (tick & 1) ? 0.05f : -0.05f;
    b.update();
  }
  state.counters["models"] = static_cast<double>(roots.size());
  state.SetLabel(std::string("skinned models ") + (vulkan ? "vulkan" : "null"));
}
BENCHMARK(BM_SkinnedModelMonsters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
