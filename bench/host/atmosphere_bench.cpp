// The atmosphere particles' per-frame update with 24 ring emitters round the focus (24 slots, all 576
// cards shown), side by side with the same update with no emitter (the pool held hidden). Null back-end
// world, main-thread CPU per frame.
//   host_atmosphere_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "app/look/atmosphere/atmosphere_plugin.hpp"
#include "app/look/atmosphere/particles.hpp"
#include "app/frame/scene_state.hpp"

namespace {

namespace atmosphere = skarvendel_host::app::atmosphere;

void BM_AtmosphereParticles(benchmark::State& state) {
  ecs::World world;
  world.insert_resource(engine::Assets<engine::Mesh>{});
  world.insert_resource(engine::Assets<engine::StandardMaterial>{});
  world.insert_resource(engine::Assets<engine::Image>{});
  atmosphere::build_atmosphere_assets(world);
  skarvendel_host::app::SceneState scene;
  scene.in_game = 1;
  scene.level_revision = 1;
  world.insert_resource(std::move(scene));
  world.spawn(skarvendel_host::app::WorldRoot{}, engine::Transform{}, engine::GlobalTransform{});
  const auto emitters = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t i = 0; i < emitters; ++i) {
    const float a = 0.261799f * static_cast<float>(i);
    const engine::Vec3 at{6.0f * std::cos(a), 1.0f, 6.0f * std::sin(a)};
    world.spawn(atmosphere::AtmosphereEmitter{static_cast<std::uint8_t>(atmosphere::ParticleKind::BlueRing)},
                engine::Transform::from_translation(at), engine::GlobalTransform::from_translation(at));
  }
  atmosphere::update_atmosphere_particles(world);  // spawns the pool
  for (auto _ : state) {
    ++world.resource_mut<skarvendel_host::app::SceneState>().tick;
    atmosphere::update_atmosphere_particles(world);
    benchmark::DoNotOptimize(world.resource<atmosphere::AtmosphereSceneStats>().particle_cards);
  }
  const auto& stats = world.resource<atmosphere::AtmosphereSceneStats>();
  state.counters["emitters"] = static_cast<double>(stats.emitters);
  state.counters["cards"] = static_cast<double>(stats.particle_cards);
}
BENCHMARK(BM_AtmosphereParticles)->Arg(0)->Arg(24)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
