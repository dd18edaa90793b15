// The core state mirror on the real core: the core runs on the synthetic data folder with the hero on the
// cathedral's first level. A host tick with its frame record and the mirror writing the tick's records,
// against the same tick without the mirror; and a tick with its checkpoint captured into the time-travel
// session (the core's state, the mirror's records and the tick's digest), against the tick with
// `HostSaveState` alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../gamedata/embedded_tick_bench.hpp"
#include "app/frame/time_travel/core_mirror.hpp"
#include "app/frame/core/frame_views.hpp"
#include "ecs/world.hpp"

namespace {

using skarvendel_host::app::time_travel::CoreMirror;

bool start_level() { return morvellian::bench::StartTownGame() && morvellian::bench::EnterCathedral(); }

// The worlds holding a mirror, without and with its checkpoints; dropped before the thread's runtime
// context goes.
std::unique_ptr<ecs::World> g_worlds[2];

ecs::World& world_with_mirror(bool checkpoints) {
  auto& slot = g_worlds[checkpoints ? 1 : 0];
  if (!slot) slot = std::make_unique<ecs::World>();
  ecs::World& world = *slot;
  if (!world.contains_non_send<CoreMirror>()) {
    auto m = skarvendel_host::app::time_travel::make_core_mirror(checkpoints, 400);
    if (m) world.insert_non_send_resource(std::move(*m));
  }
  return world;
}

void run_ticks(benchmark::State& state, bool mirror, bool checkpoints) {
  if (!start_level()) {
    state.SkipWithError("the game did not reach the cathedral");
    return;
  }
  ecs::World& world = world_with_mirror(checkpoints);
  for (auto _ : state) {
    HostTickResult result{};
    HostTick(50, &result);
    auto view = skarvendel_host::core::view_core_frame(HostGetFrame());
    if (!view) {
      state.SkipWithError("no frame record");
      return;
    }
    if (mirror) skarvendel_host::app::time_travel::mirror_core_tick(world, *view, result);
    benchmark::DoNotOptimize(view->tick);
  }
  if (auto* m = world.get_non_send_resource<CoreMirror>(); m && m->mirror.stopped)
    state.SkipWithError("the mirror stopped");
}

void BM_TickWithoutMirror(benchmark::State& state) { run_ticks(state, false, false); }
void BM_TickWithMirror(benchmark::State& state) { run_ticks(state, true, false); }
void BM_TickWithCheckpoint(benchmark::State& state) { run_ticks(state, true, true); }

void BM_TickWithHostSaveState(benchmark::State& state) {
  if (!start_level()) {
    state.SkipWithError("the game did not reach the cathedral");
    return;
  }
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    HostTickResult result{};
    HostTick(50, &result);
    auto view = skarvendel_host::core::view_core_frame(HostGetFrame());
    const std::uint32_t size = HostSaveState(nullptr, 0);
    bytes.resize(size);
    if (size == 0 || HostSaveState(bytes.data(), size) != size) {
      state.SkipWithError("no state");
      return;
    }
    benchmark::DoNotOptimize(view);
  }
}

BENCHMARK(BM_TickWithoutMirror)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TickWithMirror)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TickWithHostSaveState)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickWithCheckpoint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int status = morvellian::bench::RunBenchmarksAndShutdown({argv, argv + argc});
  for (auto& world : g_worlds) world.reset();
  return status;
}
