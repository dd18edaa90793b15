// The town's grass on the host's frame: a frame with 20,000 colony sites round the focus, re-picked every
// frame as the game tick advances (the 640 nearest within 22 units placed, the wind written), against the
// same frame without sites. On the Null back-end main-thread CPU time per frame; on Vulkan (lavapipe here)
// the frame's wall time through a camera looking down on the focus under a shadow-casting sun, which
// holds the GPU's work too (the engine has no timestamp queries).
//   host_grass_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/world/level/level.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_env/v2a_env.hpp"
#include "app/look/v2a_env_art/grass_colonies.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "host_bench_app.hpp"

namespace {

namespace art = skarvendel_host::app::v2a_env_art;

// `count` sites spread over the 112 x 112 town by a fixed integer hash.
std::vector<art::GrassSite> town_sites(std::size_t count) {
  std::vector<art::GrassSite> sites;
  sites.reserve(count);
  std::uint32_t h = 0x9E3779B9u;
  for (std::size_t i = 0; i < count; ++i) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    const float x = 1.0f + static_cast<float>(h % 11000) * 0.01f;
    const float z = 1.0f + static_cast<float>((h >> 14) % 11000) * 0.01f;
    sites.push_back({i % art::kGrassVariants, x, 0.006f, z, static_cast<float>(h % 360) * 0.0174533f,
                     0.72f + static_cast<float>(h % 57) * 0.01f});
  }
  return sites;
}

// Arguments: the number of sites; the Null back-end or Vulkan.
void BM_GrassFrame(benchmark::State& state) {
  const bool vulkan = state.range(1) != 0;
  auto app = host_bench::headless_host_app(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null());
  if (vulkan && (!engine::app_renderer(*app) || engine::app_renderer(*app)->backend() != gpu::Backend::Vulkan)) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  app->insert_resource(art::GrassSettings{});
  app->add_plugins(art::GrassPlugin{});
  skarvendel_host::app::v2a_env::V2aEnvState env;
  env.enabled = true;
  app->world().insert_resource(std::move(env));
  skarvendel_host::app::SceneState scene;
  scene.in_game = 1;
  scene.tick = 1;
  scene.anchor = {56, 0, 56};
  app->world().insert_resource(std::move(scene));
  app->world().resource_mut<art::GrassField>().sites = town_sites(static_cast<std::size_t>(state.range(0)));
  app->world().spawn(skarvendel_host::app::level::LevelMesh{}, engine::Transform{}, engine::Visibility::Inherited);
  if (vulkan) {
    // The headless window has no surface: the camera draws into an image of the window's size.
    auto target = app->world().resource_mut<engine::Assets<engine::Image>>().add(
        engine::Image::new_render_target(1280, 720, engine::TextureFormat::Rgba8UnormSrgb));
    engine::Camera camera;
    camera.target = engine::RenderTarget::image(target);
    engine::Transform at = engine::Transform::from_xyz(56, 6, 62);
    at.rotation = engine::Quat::from_axis_angle({1, 0, 0}, -0.785f);
    app->world().spawn(engine::Camera3d{}, std::move(camera),
                       engine::Projection::perspective(0.8f, 16.0f / 9.0f, 0.1f, 200.0f), std::move(at));
    engine::Transform sun = engine::Transform::from_rotation(engine::Quat::from_axis_angle({1, 0, 0}, -1.0f));
    app->world().spawn(engine::DirectionalLight{.illuminance = 20'000, .shadows_enabled = true}, std::move(sun));
  }
  // Builds the tufts and spawns the pool; on Vulkan the first frames also make the pipelines.
  for (int i = 0; i < (vulkan ? 4 : 1); ++i) app->update();
  for (auto _ : state) {
    ++app->world().resource_mut<skarvendel_host::app::SceneState>().tick;
    app->update();
    benchmark::DoNotOptimize(app->world().resource<art::GrassSceneStats>().clumps);
  }
  const auto& stats = app->world().resource<art::GrassSceneStats>();
  state.counters["sites"] = static_cast<double>(stats.sites);
  state.counters["clumps"] = static_cast<double>(stats.clumps);
  state.counters["triangles"] = static_cast<double>(stats.triangles);
  state.SetLabel(vulkan ? "Vulkan" : "Null");
}
BENCHMARK(BM_GrassFrame)->ArgsProduct({{0, 20000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
