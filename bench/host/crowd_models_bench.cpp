// 300 monsters drawn as converted models taken over by the GPU crowd against the same 300 left as their
// models (the takeover off: no Survivors run), each model root drawing the walker's primitives: main-thread
// time per frame on the Null back-end, and frame time on the Vulkan back-end (lavapipe here) with a camera
// over them. On Null the crowd's readiness is judged over the tests' stand-in of the renderer's tables; on
// Vulkan over what the renderer really prepared, and the frames are timed once all 300 are shown.
// SKARVENDEL_GPU_CROWD_PROFILE is set, so gameplay_models (and the crowd's other steps) print their own
// CPU time every 2 s.
// Then 500 walkers of the converted walker GLB drawn as crowd actors (the model captured and baked by the
// crowd's preparation, each actor's part posed on the GPU by its pose code) against the same 500 places as
// engine skinned meshes of that GLB (its scene under each root, the joints posed on the CPU), both playing
// the walk clip from staggered phases and stepping to and fro each frame: main-thread time per frame on
// Null and frame time on lavapipe, side by side.
// Model monsters in the host app over the fake core on lavapipe, as a Survivors run shows them: the takeover
// runs' walker, engine-skinned and playing its walk, against the crowd drawing it (the takeover switched
// off or on): the whole host frame's time, the main thread's CPU time, and gameplay_models' profile line.
// 200 of them, the most a core frame carries (the core's monster table has 200 entries; the host drops
// records past it).
// And present_actors alone, run by itself over 2,000 actors of the fixture's ready walker on Null with the
// clock 16 ms on each run: its CPU time.
//   host_crowd_models_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/crowd/crowd_gpu/gameplay_models.hpp"
#include "engine/render/world_query.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "app/crowd/crowd_gpu/takeover_switch.hpp"
#include "host/crowd_gameplay_fixture.hpp"
#include "host/crowd_takeover_fixture.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/host/program/core_args.hpp"
#include "app/host/program/runner.hpp"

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

constexpr std::uint32_t kWalkers = 500;
constexpr std::uint32_t kColumns = 25;

// Arg 0 and 2: crowd actors, 1 and 3: engine skinned meshes; 2 and 3 on Vulkan.
void BM_Walkers(benchmark::State& state) {
  using namespace skarvendel_host::app::crowd_gpu;
  const bool crowd = state.range(0) % 2 == 0;
  const bool vulkan = state.range(0) >= 2;
  crowd_gameplay_fixture::GameplayBench b(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null(), !vulkan);
  if (vulkan && !b.add_device_camera({12, 1.5f, 40})) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  auto& world = b.t.world();
  world.resource_mut<skarvendel_host::app::survivors_ui::SurvivorsUiState>().in_run = 0;
  const auto glb = fixtures::gltf_scenes::walker_glb_with(6, fixtures::gltf_scenes::crowd_walker_curves());
  const std::uint32_t limit = vulkan ? 3000 : 200;
  std::vector<ecs::Entity> roots;
  if (crowd) {
    world.resource<engine::EmbeddedAssets>().insert("crowd_walker.glb", glb);
    const std::string key = "embedded://crowd_walker.glb";
    world.resource_mut<CrowdRegistry>().ensure(key, world.resource<engine::AssetServer>());
    // The bake runs on its own thread; the runs wait for the entry to leave Waiting and Capturing.
    const auto settled = [&] {
      const auto& entry = world.resource<CrowdRegistry>().models.at(key);
      return std::holds_alternative<CrowdReady>(entry) || std::holds_alternative<CrowdFailed>(entry);
    };
    for (std::uint32_t i = 0; i < 100 * limit && !settled(); ++i) b.update();
    if (!std::holds_alternative<CrowdReady>(world.resource<CrowdRegistry>().models.at(key))) {
      state.SkipWithError("the walker did not become ready");
      return;
    }
    for (std::uint32_t i = 0; i < kWalkers; ++i)
      roots.push_back(world.spawn(
          CrowdActor{key, {}, "walk"}, CrowdInitialPhase{0.01f * static_cast<float>(i)},
          engine::Transform::from_xyz(static_cast<float>(i % kColumns), 0, static_cast<float>(i / kColumns)),
          engine::Visibility::Inherited));
    const auto parts = [&] {
      std::size_t n = 0;
      engine::render::detail::for_each<const CrowdPart&>(world, [&](const auto&) { ++n; });
      return n;
    };
    if (!b.run_until([&] { return parts() == kWalkers; }, limit)) {
      state.SkipWithError("the crowd did not draw the 500 walkers");
      return;
    }
  } else {
    auto walkers = b.skinned_walkers(kWalkers, kColumns, glb, limit);
    if (!walkers) {
      state.SkipWithError("the 500 walkers did not spawn");
      return;
    }
    roots = std::move(*walkers);
  }
  for (int i = 0; i < 3; ++i) b.update();
  std::uint32_t tick = 1;
  for (auto _ : state) {
    ++tick;
    for (const ecs::Entity root : roots)
      world.get_mut<engine::Transform>(root)->translation.x += (tick & 1) ? 0.05f : -0.05f;
    b.update();
  }
  state.counters["walkers"] = static_cast<double>(roots.size());
  state.SetLabel(std::string(crowd ? "crowd actors " : "skinned meshes ") + (vulkan ? "vulkan" : "null"));
}
BENCHMARK(BM_Walkers)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
// Arg 0: the crowd draws the 200 walkers; 1: their own models do.
void BM_HostModelMonsters(benchmark::State& state) {
  namespace fx = crowd_takeover_fixture;
  const bool crowd = state.range(0) == 0;
  constexpr std::uint32_t kMonsters = 200;
  fake_core::reset(8, 4);
  ::setenv("SKARVENDEL_GPU_BACKEND", "vulkan", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("SKARVENDEL_GPU_CROWD", "1", 1);
  ::setenv("SKARVENDEL_GPU_CROWD_PROFILE", "1", 1);
  const auto unset = [] {
    for (const char* v :
         {"SKARVENDEL_GPU_BACKEND", "SDL_AUDIODRIVER", "SKARVENDEL_GPU_CROWD", "SKARVENDEL_GPU_CROWD_PROFILE"})
      ::unsetenv(v);
  };
  std::vector<HostLight> lights;
  fx::start_survivors_run(kMonsters, 20, lights, 16.0f);
  skarvendel_host::HostOptions options;
  options.offscreen = true;
  options.window_width = options.ui_width = 480;
  options.window_height = options.ui_height = 270;
  options.fps = false;
  auto built = skarvendel_host::build_host_app(options, "/nowhere");
  if (!built || !fx::give_walkers(**built)) {
    state.SkipWithError("the host app did not build");
    unset();
    return;
  }
  engine::App& app = **built;
  for (int i = 0; i < 5; ++i) app.update();
  fx::spread_walk_phases(kMonsters);
  // Until the crowd has taken the walkers over (the models run until then), then with the takeover as asked.
  bool all = false;
  for (int i = 0; i < 3000 && !all; ++i) {
    app.update();
    all = fx::crowd_actors(app) == kMonsters;
  }
  if (!all) {
    state.SkipWithError("the crowd did not take the 200 walkers over");
    unset();
    return;
  }
  app.world().resource_mut<skarvendel_host::app::crowd_gpu::CrowdTakeoverSwitch>().switched_off = !crowd;
  for (int i = 0; i < 10; ++i) app.update();
  for (auto _ : state) app.update();
  state.counters["shown_by_crowd"] = static_cast<double>(fx::crowd_actors(app));
  state.SetLabel(crowd ? "crowd host vulkan" : "models host vulkan");
  built->reset();
  std::filesystem::remove_all(skarvendel_host::scratch_run_folder());
  unset();
}
BENCHMARK(BM_HostModelMonsters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PresentActors(benchmark::State& state) {
  using namespace skarvendel_host::app::crowd_gpu;
  constexpr std::uint32_t kActors = 2000;
  crowd_gameplay_fixture::GameplayBench b;
  ecs::World& world = b.t.world();
  std::vector<ecs::Entity> actors;
  for (std::uint32_t i = 0; i < kActors; ++i)
    actors.push_back(world.spawn(CrowdActor{crowd_gameplay_fixture::kWalker, {}, "walk", kCrowdClockLoop, 1.0f, 0},
                                 engine::Transform::from_xyz(float(i % 50), 0, float(i / 50)), engine::Visibility{}));
  auto presented = [&] {
    std::size_t n = 0;
    for (ecs::Entity a : actors) {
      const Playback* playback = world.get<Playback>(a);
      n += playback && playback->clip && world.get<ecs::Children>(a) ? 1 : 0;
    }
    return n;
  };
  if (!b.run_until([&] { return presented() == kActors; }, 10)) {
    state.SkipWithError("the actors did not get their parts");
    return;
  }
  ecs::Schedule present(ecs::ScheduleLabel::custom("bench", "present_actors"));
  present.add_systems(ecs::system(&present_actors, "bench::present_actors"));
  for (auto _ : state) {
    state.PauseTiming();
    world.resource_mut<engine::Time>().advance_by(std::chrono::milliseconds(16));
    state.ResumeTiming();
    present.run(world);
  }
  state.counters["actors"] = static_cast<double>(presented());
}
BENCHMARK(BM_PresentActors)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
