// The entity presenters with 200 core entities on the Null back-end, main-thread CPU per frame: 100
// shown as converted models (the skinned walker of the GLB fixtures, playing its walk clip) and 100 as
// sprite quads (50 by their atlas frames, 50 by placeholders), still against moving (every entity
// steps, its animation frame and the core's tick advance each frame).
// Beside it, the spawner's pass alone over 300 moving entities (placeholders and walker models) against
// the least that pass must do: copying each entity's position into its root's motion target.
//   host_entities_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/world/art/entity_art.hpp"
#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/render/world_query.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "engine/window/window.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "host_bench_app.hpp"

namespace {

namespace app = skarvendel_host::app;

// Monsters of type 1 are the walker.
class WalkerModels final : public app::v2a_models::ModelSource {
 public:
  std::string_view name() const override { return "bench"; }
  std::optional<app::v2a_models::EntityModel> resolve(const HostEntity& e,
                                                      const app::v2a_models::ResolveContext&) const override {
    if (e.type != 1) return std::nullopt;
    app::v2a_models::EntityModel m;
    m.source = "bench";
    m.asset_path = "embedded://walker.glb";
    m.clips = {{"walk", "walk"}};
    return m;
  }
};

std::unique_ptr<engine::App> entity_app() {
  auto a = host_bench::headless_host_app();
  a->init_resource<app::SceneState>();
  app::v2a_models::ModelSources sources;
  sources.add(std::make_shared<WalkerModels>());
  a->insert_resource(std::move(sources));
  a->add_plugins(app::camera::CameraPlugin{}, app::art::ArtPlugin{}, app::entities::EntityPlugin{});
  a->world().resource<engine::EmbeddedAssets>().insert("walker.glb", fixtures::gltf_scenes::walker_glb());
  a->world().spawn(app::WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  a->update();
  return a;
}

void BM_EntityFrame(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  auto a = entity_app();
  std::vector<std::uint8_t> page(std::size_t{512} * 512 * 4, 200);
  std::vector<HostAtlasSpriteQuad> quads;
  auto& scene = a->world().resource_mut<app::SceneState>();
  for (std::uint32_t i = 0; i < 200; ++i) {
    HostEntity e{};
    e.id = (1u << 24) | (i + 1);
    e.kind = 1;
    e.type = i >= 100 ? 1 : 0;
    e.animation = 1;
    e.frameCount = 8;
    e.x = 10.5f + static_cast<float>(i % 20);
    e.z = 10.5f + static_cast<float>(i / 20);
    scene.entities.push_back(e);
    if (i < 50) {
      HostAtlasSpriteQuad q{};
      q.entityId = e.id;
      q.x = static_cast<float>(1 + (i % 8) * 64);
      q.y = static_cast<float>(1 + (i / 8 % 8) * 64);
      q.width = q.height = 62;
      q.spriteWidth = q.spriteHeight = 62;
      q.anchorX = 31;
      q.anchorY = 46;
      quads.push_back(q);
    }
  }
  skarvendel_host::core::AtlasFrameView atlas;
  atlas.revision = 1;
  atlas.width = atlas.height = 512;
  atlas.pixels = page;
  atlas.quads = quads;
  app::art::update_entity_art(a->world().resource_mut<app::art::EntityArt>(), atlas);
  // Frames until every model has loaded and plays its clip.
  for (int i = 0; i < 5000; ++i) {
    a->update();
    std::size_t playing = 0;
    engine::render::detail::for_each<const app::entities::WantedClip&>(
        a->world(), [&](const app::entities::WantedClip& w) { playing += w.player ? 1 : 0; });
    if (playing == 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 3; ++i) a->update();
  std::uint32_t tick = 1;
  std::uint64_t writes = 0, frames = 0;
  for (auto _ : state) {
    if (moving) {
      auto& s = a->world().resource_mut<app::SceneState>();
      s.tick = ++tick;
      for (HostEntity& e : s.entities) {
        e.x += (tick & 1) ? 0.05f : -0.05f;
        e.frame = static_cast<std::uint16_t>(tick % 8);
      }
    }
    a->update();
    writes += a->world().resource<app::entities::EntityWriteStats>().frame_writes;
    ++frames;
  }
  state.SetLabel(moving ? "moving" : "still");
  state.counters["writes_per_frame"] = frames ? static_cast<double>(writes) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_EntityFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 300 entities (200 placeholders, 100 walker models) whose positions and frames change every pass.
std::unique_ptr<engine::App> sync_app(std::vector<HostEntity>& entities) {
  auto a = entity_app();
  for (std::uint32_t i = 0; i < 300; ++i) {
    HostEntity e{};
    e.id = (1u << 24) | (i + 1);
    e.kind = 1;
    e.type = i % 3 == 0 ? 1 : 0;
    e.animation = 1;
    e.frameCount = 8;
    e.x = 10.5f + static_cast<float>(i % 20);
    e.z = 10.5f + static_cast<float>(i / 20);
    entities.push_back(e);
  }
  auto& scene = a->world().resource_mut<app::SceneState>();
  scene.entities = entities;
  scene.tick = 1;
  a->update();
  return a;
}

void step(app::SceneState& scene, std::uint32_t tick) {
  scene.tick = tick;
  for (HostEntity& e : scene.entities) {
    e.x += (tick & 1) ? 0.05f : -0.05f;
    e.frame = static_cast<std::uint16_t>(tick % 8);
  }
}

void BM_SyncEntityVisuals(benchmark::State& state) {
  std::vector<HostEntity> entities;
  auto a = sync_app(entities);
  std::uint32_t tick = 1;
  for (auto _ : state) {
    step(a->world().resource_mut<app::SceneState>(), ++tick);
    app::entities::sync_entity_visuals(a->world());
  }
  state.SetLabel("sync_entity_visuals, 300 entities");
}
BENCHMARK(BM_SyncEntityVisuals)->Unit(benchmark::kMicrosecond);

// The reference: each entity's position copied into its root's motion target by the entity index.
void BM_CopyEntityPositions(benchmark::State& state) {
  std::vector<HostEntity> entities;
  auto a = sync_app(entities);
  std::uint32_t tick = 1;
  auto& world = a->world();
  for (auto _ : state) {
    step(world.resource_mut<app::SceneState>(), ++tick);
    const auto& scene = world.resource<app::SceneState>();
    const auto& index = world.resource<app::entities::EntityIndex>();
    for (const HostEntity& e : scene.entities)
      if (const ecs::Entity* root = index.find(e.id))
        if (auto* target = world.get_mut<app::entities::MotionTarget>(*root)) target->position = {e.x, e.height, e.z};
  }
  state.SetLabel("copying positions, 300 entities");
}
BENCHMARK(BM_CopyEntityPositions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
