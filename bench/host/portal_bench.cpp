// The portal cards' per-frame update (clock, materials, selection, card rotation and visibility, report)
// with 8 portals round the focus, side by side with the same update with none.
//   host_portal_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "app/world/entities/game_entity.hpp"
#include "app/world/portal/portal_material.hpp"
#include "app/world/portal/portal_plugin.hpp"
#include "app/frame/scene_state.hpp"

namespace {

namespace portal = skarvendel_host::app::portal;

void BM_PortalVisuals(benchmark::State& state) {
  ecs::World world;
  world.insert_resource(engine::Assets<engine::Mesh>{});
  world.insert_resource(engine::Assets<portal::PortalMaterial>{});
  world.insert_resource(engine::Assets<engine::Image>{});
  // The three asset stores above are in the world before this call, which gets nothing but the
  // world to work on.
  portal::load_portal_assets(world);
  skarvendel_host::app::SceneState scene;
  scene.in_game = 1;
  scene.level_revision = 1;
  world.insert_resource(std::move(scene));
  const auto portals = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t i = 0; i < portals; ++i) {
    // The step is a quarter of pi, so eight portals stand 45 degrees apart on a circle of radius
    // 6; portal 2 is at about x = 0, z = 6. Odd ones get true in PortalVisual, which makes four of
    // each kind.
    const float a = 0.785398f * static_cast<float>(i);
    world.spawn(skarvendel_host::app::entities::GameEntity{0x05000001 + i, 5, 0}, portal::PortalVisual{i % 2 == 1},
                engine::Transform::from_translation({6.0f * std::cos(a), 0, 6.0f * std::sin(a)}),
                engine::Visibility::Inherited);
  }
  // Runs once, after the portals exist and before the timing starts.
  portal::spawn_portal_apertures(world);
  for (auto _ : state) {
    // The tick moves on in every pass, so no update sees the same tick twice.
    ++world.resource_mut<skarvendel_host::app::SceneState>().tick;
    portal::update_portal_visuals(world);
    benchmark::DoNotOptimize(world.resource<portal::PortalSceneStats>().portals.size());
  }
  // Taken from the last pass's report, to be compared with the number of portals asked for.
  state.counters["shown"] = static_cast<double>(world.resource<portal::PortalSceneStats>().portals.size());
}
BENCHMARK(BM_PortalVisuals)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
