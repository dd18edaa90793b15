// The script runner's cost per frame: with 1,000 steps pending behind a step that is not due yet, with the
// same list while timed releases and a hover hold are running, and follow mode's per-frame look at an
// unchanged script file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/world/input/input.hpp"
#include "app/frame/scene_state.hpp"
#include "app/tools/script/runner.hpp"
#include "app/tools/script/script.hpp"
#include "host/fake_core.hpp"
#include "app/frame/options/host_options.hpp"

namespace {

using namespace skarvendel_host;
using namespace skarvendel_host::app;

// Inserts the resources first and the filled runner last; busy adds releases and a hover hold on
// top of the same step list.
std::unique_ptr<ecs::World> runner_world(std::size_t steps, bool busy) {
  fake_core::reset();
  auto world = std::make_unique<ecs::World>();
  world->add_message<engine::AppExit>();
  world->insert_resource(HostOptions{});
  world->insert_resource(input::PendingInput{});
  world->insert_resource(SceneState{});
  world->insert_resource(GameUi{});
  world->insert_resource(script::ScriptTickTarget{});
  std::string text;
  // The time of 1e9 lies far beyond what frames of 1/60 add up to here, so the list stays pending
  // throughout the run.
  for (std::size_t i = 0; i < steps; ++i) text += "1e9 tile 10 20\n";
  script::ScriptRunner runner;
  // The parse result is dereferenced without a check, so the text built above must remain a valid
  // script.
  runner.steps = std::move(*script::parse_script(text));
  if (busy) {
    // These releases also carry 1e9, to keep all 16 queued while frames are timed.
    for (int i = 0; i < 16; ++i) runner.release_queue.emplace_back(1e9f, 1u);
    runner.hover_hold = script::HoverHold{1, 3, 4, 0, 0xFFFFFFFFu};
  }
  world->insert_resource(std::move(runner));
  return world;
}

void BM_RunnerFrameWithPendingSteps(benchmark::State& state) {
  auto world = runner_world(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    script::run_script_frame(*world, 1.0f / 60.0f);
    benchmark::DoNotOptimize(world->resource<input::PendingInput>().record.hoverTileX);
  }
}
// The first two cases differ only in busy, showing what the releases and hover hold add; 1000
// against 10 steps shows whether the cost grows with the list.
BENCHMARK(BM_RunnerFrameWithPendingSteps)->Args({1000, 0})->Args({1000, 1})->Args({10, 0});

void BM_FollowFrameOnAnUnchangedFile(benchmark::State& state) {
  // The process id keeps benchmark processes running at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("skarvendel-follow-bench-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so the line is written out before
  // following starts.
  std::ofstream(path) << "0 logpos\n";
  script::ScriptRunner runner;
  runner.follow = script::start_following(path);
  for (auto _ : state) script::follow_script_frame(runner);
  std::filesystem::remove(path);
}
BENCHMARK(BM_FollowFrameOnAnUnchangedFile);

}  // namespace

BENCHMARK_MAIN();
