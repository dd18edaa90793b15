// The hovered model outline's per-frame system with 200 core entities of two meshes each, the hover moving to
// the next entity every frame and resting on one, side by side with the same system over no entities.
//   host_outline_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/outline.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/pbr/material.hpp"
#include "nerith_look/outline.hpp"

namespace {

namespace app = skarvendel_host::app;
namespace outline = skarvendel_host::app::entities::outline;

void BM_HoverOutline(benchmark::State& state, bool moving) {
  ecs::World world;
  world.insert_resource(engine::Assets<engine::Mesh>{});
  world.insert_resource(engine::Assets<engine::StandardMaterial>{});
  world.insert_resource(engine::Assets<nerith_look::outline::ModelOutlineMaterial>{});
  world.insert_resource(app::entities::EntityWriteStats{});
  world.insert_resource(outline::HoverOutlineSettings{});
  const auto entities = static_cast<std::uint32_t>(state.range(0));
  // One mesh and one material serve all the parts, so 200 entities give 400 parts but a single
  // entry in each store.
  const auto mesh = world.resource_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh{});
  const auto material = world.resource_mut<engine::Assets<engine::StandardMaterial>>().add(engine::StandardMaterial{});
  app::SceneState scene;
  for (std::uint32_t i = 0; i < entities; ++i) {
    // The root carries the id but no mesh; the two parts below hang from it as children. The scene
    // record gets the same id, which is what ties the record to the spawned entity.
    const ecs::Entity root = world.spawn(app::entities::GameEntity{0x01000001 + i, 1, 0}, engine::Transform{},
                                         engine::Visibility::Inherited);
    for (int m = 0; m < 2; ++m) {
      const ecs::Entity part =
          world.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{material},
                      engine::Transform{}, engine::Visibility::Inherited);
      world.insert(part, ecs::ChildOf{root});
    }
    HostEntity e{};
    e.id = 0x01000001 + i;
    e.kind = 1;
    scene.entities.push_back(e);
  }
  // The scene is moved into the world here, so the loop has to reach the records through the
  // resource and not through the local variable.
  world.insert_resource(std::move(scene));
  std::uint32_t hovered = 0;
  for (auto _ : state) {
    auto& list = world.resource_mut<app::SceneState>().entities;
    // With no entities, both the indexing and the remainder by zero below must be skipped.
    if (!list.empty()) {
      // The old flag is cleared before the index moves on, so exactly one record is under the
      // cursor in each pass. Moving goes from 199 back to 0; resting clears and sets record 0
      // again.
      list[hovered].flags = 0;
      if (moving) hovered = (hovered + 1) % entities;
      list[hovered].flags = HostEntityFlagUnderCursor;
    }
    // Reset before each pass, so that writes do not add up over the iterations.
    world.resource_mut<app::entities::EntityWriteStats>().frame_writes = 0;
    outline::spawn_hover_outline(world);
    benchmark::DoNotOptimize(world.resource<app::entities::EntityWriteStats>().frame_writes);
  }
  state.counters["entities"] = entities;
}
// The captured bool chooses moving or resting, and the argument is the number of entities, with 0
// as the reference.
BENCHMARK_CAPTURE(BM_HoverOutline, moving, true)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HoverOutline, still, false)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
