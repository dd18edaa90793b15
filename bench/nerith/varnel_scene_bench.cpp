// The ray-traced scene's preparation per frame on the Null back-end with 10,000 instances of one mesh
// under a sun: a frame in which nothing changed against a frame in which every instance moved. Each
// frame runs the moved instances' transform extraction and the binder's steps in their frame order
// (light frame, materials, textures, instance removal and refresh, lights, buffer uploads, top-level
// sizing, bind group); the top-level build itself is render work and is left out.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gpu/null_backend.hpp"
#include "nerith/varnel_scene_world.hpp"
#include "varnel/scene/binder/bind_group.hpp"
#include "varnel/scene/binder/tlas.hpp"
#include "varnel/scene/extract.hpp"

namespace {

using namespace varnel::scene;
using namespace varnel::scene::binder;
using varnel::scene::binder::instances::MeshId;
using varnel::scene::binder::lights::DirectionalLightInput;

constexpr std::uint32_t kInstances = 10000;

ecs::Entity entity(std::uint32_t i) { return ecs::Entity::from_parts(i, 1); }

engine::Affine3 placed(std::uint32_t i, float shift) {
  engine::Affine3 t = engine::Affine3::identity();
  t.translation = {static_cast<float>(i % 100) * 3.0f + shift, 0.0f, static_cast<float>(i / 100) * 3.0f};
  return t;
}

class Scene {
 public:
  Scene() {
    binder = create_scene_binder(device);
    const MeshId mesh = MeshId::from_index({1, 1});
    const MaterialId material = MaterialId::from_index({1, 1});
    slabs.ranges[1] = {{10, 0, 24}, {11, 0, 36}};
    store.blases[mesh] = std::make_shared<gpu::Blas>(gpu::BlasDesc{}, stats);
    extracted.copies[material] = engine::StandardMaterial{};
    extracted.changed.push_back(material);
    scene_images.fallback_2d = {900, {}};
    scene_images.fallback_cube = 901;
    for (std::uint32_t i = 1; i <= kInstances; ++i) {
      world.views[entity(i)] = {mesh, material, placed(i, 0.0f), placed(i, 0.0f)};
      changed.push_back(entity(i));
    }
    sun =
        DirectionalLightInput{entity(kInstances + 1), engine::Affine3::identity(), engine::Color::white(), 1000, 0.01f};
    frame({});
    for (std::uint32_t i = 1; i <= kInstances; ++i) {
      moved_a.push_back({entity(i), placed(i, 1.0f), placed(i, 0.0f)});
      moved_b.push_back({entity(i), placed(i, 0.0f), placed(i, 1.0f)});
    }
  }

  bool frame(std::span<const extract::MovedInstance> moved) {
    auto& b = *binder;
    extract::update_raytracing_instance_transforms(moved, b.instances);
    b.lights.advance_light_frame(false);
    b.assets.update_materials(extracted, b.instances, images);
    b.assets.update_textures(extracted, b.instances, images, {});
    b.instances.remove_instances(removed, b.lights);
    b.instances.refresh_instances({world, changed, store, slabs, relocated, b.assets}, b.lights);
    b.lights.update_lights(std::span(&sun, 1));
    const bool written = write_buffers(b, device);
    tlas::advance_tlas(b.tlas, false, b.instances.next_slot(), b.bind_group_dirty);
    const bool bound = prepare_scene_bind_group(b, device, scene_images, environment);
    extracted.changed.clear();
    changed.clear();
    return written && bound && b.bind_group != nullptr;
  }

  gpu::NullRenderer device;
  std::unique_ptr<RaytracingSceneBinder> binder;
  std::shared_ptr<gpu::AccelerationStructureStats> stats = std::make_shared<gpu::AccelerationStructureStats>();
  varnel_test::World world;
  varnel_test::Slabs slabs;
  blas::BlasStore store;
  ExtractedMaterials extracted;
  engine::GpuImages images;
  std::vector<ecs::Entity> changed, removed;
  std::vector<instances::RelocatedAllocation> relocated;
  DirectionalLightInput sun;
  SceneImages scene_images;
  ExtractedEnvironmentMapLight environment;
  std::vector<extract::MovedInstance> moved_a, moved_b;
};

void BM_ScenePreparationUnchanged(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    if (!scene.frame({})) state.SkipWithError("no scene bind group");
  }
  state.counters["instances"] = kInstances;
}
BENCHMARK(BM_ScenePreparationUnchanged)->Unit(benchmark::kMicrosecond);

// Every instance moves each frame, back and forth between two places.
void BM_ScenePreparationAllMoved(benchmark::State& state) {
  Scene scene;
  bool flip = false;
  for (auto _ : state) {
    if (!scene.frame(flip ? scene.moved_b : scene.moved_a)) state.SkipWithError("no scene bind group");
    flip = !flip;
  }
  state.counters["instances"] = kInstances;
}
BENCHMARK(BM_ScenePreparationAllMoved)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
