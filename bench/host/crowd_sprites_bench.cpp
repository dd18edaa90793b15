// 512 sprite-drawn monsters taken over by the GPU crowd against the same 512 left as billboards (the
// crowd's sprite limit 0), every monster stepping and animating each frame, and against 512 engine skinned
// models of the walker GLB (the crowd's takeover off: no Survivors run), each playing its walk clip on
// repeat: main-thread time per frame on the Null back-end, and frame time on the Vulkan back-end (lavapipe
// here) with a camera that sees them all. Each monster stands where its skinned model stands, and each
// billboard draws the unit quad there, sized and textured as the entity systems draw a 32 x 48 sprite frame
// (one frame image and material for all). The host app over the core holds at most the core's 200 monsters,
// so the bench builds its scene in a frame-test app. On Null the crowd's readiness is judged over the tests'
// stand-in of the renderer's tables, which reports every part prepared, so the takeover side measures the
// gameplay, presentation and judgement of 512 actors with their parts, not the wait; on Vulkan it is judged
// over what the renderer really prepared, and the frames are timed once all 512 are shown.
//   host_crowd_sprites_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/crowd/crowd_gpu/sprite_gameplay.hpp"
#include "app/world/entities/visuals.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "host/crowd_gameplay_fixture.hpp"

namespace {

using skarvendel_host::app::crowd_gpu::gameplay::sprites::SpriteGameplay;

// On Vulkan the camera stands 20 units over the 32 x 16 grid's front, looking down at its middle, so that
// every monster is in view.
const engine::Vec3 kCameraAt{15.5f, 20, 40};
const engine::Quat kCameraTurn = engine::Quat::from_axis_angle({1, 0, 0}, -std::atan2(20.0f, 32.5f));

void BM_SpriteMonsters(benchmark::State& state) {
  const bool crowd = state.range(0) % 2 == 0;
  const bool vulkan = state.range(0) >= 2;
  crowd_gameplay_fixture::GameplayBench b(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null(), !vulkan);
  if (vulkan && !b.add_device_camera(kCameraAt, kCameraTurn)) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  b.add_walker_source(std::make_shared<std::map<std::uint32_t, std::string>>());
  b.t.world().resource_mut<SpriteGameplay>().limit.kept = crowd ? 512u : 0u;
  // The frame every billboard shows, and its quad, as the entity systems make them.
  namespace entities = skarvendel_host::app::entities;
  entities::SpriteFrame frame;
  frame.size = {32, 48};
  frame.anchor = {16, 32};
  frame.image = b.t.images().add(
      engine::Image::new_fill(32, 48, engine::Rgba8{255, 0, 255, 255}, engine::TextureFormat::Rgba8UnormSrgb));
  const auto material = b.t.materials().add(entities::frame_material(frame, 1, 0));
  const auto quad = b.t.meshes().add(entities::quad_mesh({1, 1}, {0, 0}));
  const entities::QuadPlacement placed = entities::frame_placement(frame.size, frame.anchor);
  for (std::uint32_t i = 0; i < 512; ++i) {
    const float x = static_cast<float>(i % 32), z = static_cast<float>(i / 32);
    const auto m = b.billboard_monster(1000 + i, x, z);
    auto& world = b.t.world();
    *world.get_mut<engine::Transform>(m.host) = engine::Transform::from_xyz(x, 0, z);
    world.insert(m.billboard, engine::Mesh3d{quad});
    world.get_mut<engine::MeshMaterial3d<engine::StandardMaterial>>(m.billboard)->handle = material;
    *world.get_mut<engine::Transform>(m.billboard) =
        engine::Transform::from_xyz(placed.offset, placed.height, 0).with_scale(placed.scale);
  }
  const auto shown = [&] {
    std::size_t n = 0;
    for (const auto& [billboard, actor] : b.t.world().resource<SpriteGameplay>().actors) n += actor.active ? 1 : 0;
    return n;
  };
  if (crowd && !b.run_until([&] { return shown() == 512; }, 3000)) {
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
    for (const auto& [id, host] : b.t.world().resource<skarvendel_host::app::entities::EntityIndex>().by_core_id)
      b.t.world().get_mut<engine::Transform>(host)->translation.x += (tick & 1) ? 0.05f : -0.05f;
    b.update();
  }
  state.counters["shown_by_crowd"] = static_cast<double>(shown());
  state.counters["billboards"] = crowd ? 512.0 - static_cast<double>(shown()) : 512.0;
  state.SetLabel(std::string(crowd ? "crowd " : "billboards ") + (vulkan ? "vulkan" : "null"));
}
BENCHMARK(BM_SpriteMonsters)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The same 512 places drawn as engine skinned models: the walker's scene under each, its player on the walk
// clip at a staggered start; the crowd's plugin stays in the app with its takeover off.
void BM_SkinnedModelMonsters(benchmark::State& state) {
  const bool vulkan = state.range(0) != 0;
  crowd_gameplay_fixture::GameplayBench b(vulkan ? gpu::Backends::vulkan() : gpu::Backends::null(), !vulkan);
  if (vulkan && !b.add_device_camera(kCameraAt, kCameraTurn)) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  auto& world = b.t.world();
  world.resource_mut<skarvendel_host::app::survivors_ui::SurvivorsUiState>().in_run = 0;
  const auto walkers = b.skinned_walkers(512, 32, fixtures::gltf_scenes::walker_glb(), 3000);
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
