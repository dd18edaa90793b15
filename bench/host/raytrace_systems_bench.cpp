// The ray-tracing systems' main-thread CPU per frame on the Null back-end, in the host app over the real
// core on the synthetic game data with the warrior on cathedral level 1 ("--rt on" asked for; the Null
// back-end cannot trace, so the request is never applied), side by side with ray tracing asked for and
// with it off in the same app:
//   BM_RayTracingSystems   the host's ray-tracing module systems (keys, settings, mode switch, look flag,
//                          sky light, sun, light proxies, portal resets, light audit) and the integration's
//                          main-world systems (mesh cache, static proxies, automatic and light proxies),
//                          run in their order on the app's world after each frame, timed alone
//   BM_CathedralFrame      the whole frame, for scale
//   host_raytrace_systems_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../gamedata/embedded_tick_bench.hpp"
#include "app/tracing/raytrace/light_audit.hpp"
#include "app/tracing/raytrace/light_proxies.hpp"
#include "app/tracing/raytrace/mode_switch.hpp"
#include "app/tracing/raytrace/portal_reset.hpp"
#include "app/tracing/raytrace/raytrace_plugin.hpp"
#include "app/tracing/raytrace/sun_sky.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/options/host_options.hpp"
#include "nerith_rt/light_proxies.hpp"
#include "nerith_rt/static_meshes.hpp"
#include "app/host/program/runner.hpp"

namespace {

namespace rt = skarvendel_host::app::raytrace;

// The host app; dropped by main before the thread's runtime context goes.
std::unique_ptr<engine::App> g_app;

// The host app with the hero standing on cathedral level 1; built once per process (the core starts
// once), none when it did not get there.
engine::App* cathedral_app() {
  static bool built = false;
  if (built) return g_app.get();
  built = true;
  g_app = [] {
    std::unique_ptr<engine::App> out;
    ::setenv("SKARVENDEL_GPU_BACKEND", "null", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    static morvellian::test::DataTree tree;
    morvellian::test::WriteGameDataFolder(tree.Dir("game"), 1);
    const std::vector<std::string> args{"--offscreen",
                                        "--mute",
                                        "--fps",
                                        "off",
                                        "--window",
                                        "320x240",
                                        "--ui-size",
                                        "640x480",
                                        "--hero",
                                        "Aria",
                                        "--class",
                                        "warrior",
                                        "--rt",
                                        "on",
                                        "--",
                                        "--data-dir",
                                        tree.Dir("game").string()};
    auto options = skarvendel_host::parse_host_options(args);
    if (!options) return out;
    auto built = skarvendel_host::build_host_app(*options, SK_HOST_PROGRAM_DIR);
    if (!built) return out;
    out = std::move(*built);
    // The game starts in the town: once the hero stands there a warp trigger under it takes it down, then
    // frames until the hero stands on cathedral level 1 with the monsters that would come for it slain.
    bool warped = false;
    for (int frame = 0; frame < 20000; ++frame) {
      out->update();
      const auto* scene = out->world().get_resource<skarvendel_host::app::SceneState>();
      if (!scene || !scene->in_game || scene->core_loading || !morvellian::LocalPlayer()) continue;
      morvellian::Player& hero = *morvellian::LocalPlayer();
      if (morvellian::ModeOf(hero) != morvellian::PlayerMode::Stand) continue;
      if (!warped && morvellian::CurrentLevel == 0) {
        morvellian::TriggerList[morvellian::TriggerCount++] = {hero.position.tile.x, hero.position.tile.y,
                                                               morvellian::TriggerTownWarpDown, 1};
        warped = true;
      } else if (morvellian::CurrentLevel == 1 && scene->level_type == 1) {
        morvellian::bench::SlayWatchingMonsters();
        for (int settle = 0; settle < 100; ++settle) out->update();
        return out;
      }
    }
    out.reset();
    return out;
  }();
  return g_app.get();
}

// The ray-tracing systems in the order the app runs them.
ecs::Schedule raytracing_systems() {
  ecs::Schedule s(ecs::ScheduleLabel::custom("RayTracingSystems"));
  s.add_systems(ecs::chain(
      ecs::system(&rt::handle_rt_keys, "handle_rt_keys"), ecs::system(&rt::sync_rt_settings, "sync_rt_settings"),
      ecs::system(&rt::raytrace_toggle, "raytrace_toggle"), ecs::system(&rt::sync_look_rt_flag, "sync_look_rt_flag"),
      ecs::system(&rt::update_sky_light, "update_sky_light"), ecs::system(&rt::update_rt_sun, "update_rt_sun"),
      ecs::system(&rt::select_rt_light_proxies, "select_rt_light_proxies"),
      ecs::system(&rt::reset_histories_on_portal_expiry, "reset_histories_on_portal_expiry"),
      ecs::system(&rt::audit_lights, "audit_lights"),
      ecs::system(&nerith_rt::invalidate_rt_mesh_cache, "invalidate_rt_mesh_cache"),
      ecs::system(&nerith_rt::sync_static_proxies, "sync_static_proxies"),
      ecs::system(&nerith_rt::sync_auto_proxies, "sync_auto_proxies"),
      ecs::system(&nerith_rt::sync_light_proxies, "sync_light_proxies")));
  return s;
}

void set_requested(engine::App& app, bool on) { app.world().resource_mut<rt::RtConfig>().enabled = on; }

void BM_RayTracingSystems(benchmark::State& state, bool on) {
  engine::App* app = cathedral_app();
  if (!app) {
    state.SkipWithError("the warrior did not reach cathedral level 1");
    return;
  }
  set_requested(*app, on);
  auto systems = raytracing_systems();
  for (int frame = 0; frame < 50; ++frame) {
    app->update();
    systems.run(app->world());
  }
  for (auto _ : state) {
    state.PauseTiming();
    app->update();
    state.ResumeTiming();
    systems.run(app->world());
  }
}

void BM_CathedralFrame(benchmark::State& state, bool on) {
  engine::App* app = cathedral_app();
  if (!app) {
    state.SkipWithError("the warrior did not reach cathedral level 1");
    return;
  }
  set_requested(*app, on);
  for (int frame = 0; frame < 50; ++frame) app->update();
  for (auto _ : state) app->update();
}

BENCHMARK_CAPTURE(BM_RayTracingSystems, rt_off, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RayTracingSystems, rt_on, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CathedralFrame, rt_off, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CathedralFrame, rt_on, true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_app.reset();
  return 0;
}
