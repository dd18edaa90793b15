// CPU time per frame to extract, cull and record 10,000 lit meshes of 100 triangles each (10,000 mesh
// assets, 8 standard materials, one point light, all in view), on the Null back-end and on Vulkan
// (lavapipe here, into a 320 x 180 image), against a hand-written loop that only multiplies the
// 10,000 transforms; and the same scene with 4 shadowed point lights (cube maps of 256 texels, the
// casters of each face culled and drawn) against it without shadows. The whole frame runs: transform
// propagation, bounds, culling, extraction, the standard material's queue, the shadow passes and the
// renderer's recording (and, on Vulkan, the GPU's drawing, which overlaps the next frame's CPU work;
// real time is the frame time).
//   bench_engine_mesh --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/asset/asset.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "gpu/null_backend.hpp"

namespace {

using namespace engine;

constexpr int kMeshes = 10'000;
constexpr int kGrid = 100;  // kMeshes laid out on a kGrid x kGrid floor

// A 10 x 5 grid of quads (100 triangles) with positions, normals and first UVs; `seed` makes every mesh
// its own.
Mesh patch(int seed) {
  std::vector<Vec3> positions, normals;
  std::vector<float> uvs;
  for (int y = 0; y <= 5; ++y)
    for (int x = 0; x <= 10; ++x) {
      const float h = 0.02f * std::sin(0.7f * static_cast<float>(x + seed) + 0.3f * static_cast<float>(y));
      positions.push_back({x * 0.08f, h, y * 0.16f});
      normals.push_back({0, 1, 0});
      uvs.push_back(x / 10.0f);
      uvs.push_back(y / 5.0f);
    }
  std::vector<std::uint32_t> idx;
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) {
      const std::uint32_t a = y * 11 + x, b = a + 11;
      idx.insert(idx.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  m.insert_indices(Indices::u32(std::move(idx)));
  return m;
}

struct Scene {
  App app;
  std::vector<Handle<Mesh>> meshes;
  std::vector<Handle<StandardMaterial>> materials;
  Handle<Image> target;

  explicit Scene(gpu::Backends backends, bool shadows = false) {
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{},
                    AssetPlugin{}, ImagePlugin{}, MeshPlugin{},
                    RenderPlugin{GpuSettings{backends, PowerPreference::HighPerformance, false}}, CameraPlugin{},
                    PbrPlugin{});
    auto& w = app.world();
    target = w.resource_mut<Assets<Image>>().add(Image::new_render_target(320, 180, TextureFormat::Rgba8UnormSrgb));
    for (int i = 0; i < 8; ++i) {
      StandardMaterial m;
      m.base_color = Color::linear_rgba(0.2f + 0.1f * i, 0.5f, 0.8f - 0.1f * i);
      m.perceptual_roughness = 0.3f + 0.08f * i;
      materials.push_back(w.resource_mut<Assets<StandardMaterial>>().add(m));
    }
    for (int i = 0; i < kMeshes; ++i) {
      meshes.push_back(w.resource_mut<Assets<Mesh>>().add(patch(i)));
      const float x = static_cast<float>(i % kGrid) - kGrid / 2.0f, z = static_cast<float>(i / kGrid) - kGrid / 2.0f;
      w.spawn(Mesh3d{meshes.back()}, MeshMaterial3d<StandardMaterial>{materials[i % materials.size()]},
              Transform::from_xyz(x, 0, z));
    }
    w.spawn(PointLight{Color::white(), 4'000'000.0f, 200.0f}, Transform::from_xyz(0, 30, 0));
    if (shadows) {
      w.insert_resource(PointLightShadowMap{256});
      for (int i = 0; i < 4; ++i)
        w.spawn(PointLight{.color = Color::white(), .intensity = 400'000.0f, .range = 30.0f, .shadows_enabled = true},
                Transform::from_xyz(i % 2 ? 20.0f : -20.0f, 6, i / 2 ? 20.0f : -20.0f));
    }
    Camera cam;
    cam.target = RenderTarget::image(target);
    // High above the floor looking straight down, so that every mesh is in view.
    w.spawn(Camera3d{}, std::move(cam), Projection::perspective(1.2f, 16.0f / 9.0f, 1.0f, 500.0f),
            Transform::from_xyz(0, 80, 0).with_rotation(Quat::from_axis_angle({1, 0, 0}, -1.5707963f)));
    for (int i = 0; i < 3; ++i) app.update();
  }
  gpu::NullRenderer* null() { return dynamic_cast<gpu::NullRenderer*>(app_renderer(app)); }
  std::size_t last_draws() {
    auto* n = null();
    if (!n || n->frames().empty()) return 0;
    for (auto& p : n->frames().back().passes)
      if (p.label == "main") return p.draws.size();
    return 0;
  }
};

void BM_MeshFrame(benchmark::State& state, gpu::Backends backends, bool shadows) {
  Scene scene(backends, shadows);
  auto* r = app_renderer(scene.app);
  if (!r || (backends == gpu::Backends::vulkan() && r->backend() != gpu::Backend::Vulkan)) {
    state.SkipWithError("no renderer for that back-end");
    return;
  }
  state.SetLabel(r->adapter().name);
  if (auto* n = scene.null()) {
    if (scene.last_draws() != static_cast<std::size_t>(kMeshes)) {
      state.SkipWithError("not every mesh was drawn");
      return;
    }
    n->clear_frames();
  }
  for (auto _ : state) {
    scene.app.update();
    if (auto* n = scene.null()) n->clear_frames();
  }
  state.counters["meshes"] = kMeshes;
  state.counters["shadow_maps"] = shadows ? 24 : 0;
}
BENCHMARK_CAPTURE(BM_MeshFrame, null, gpu::Backends::null(), false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MeshFrame, null_4_shadowed_lights, gpu::Backends::null(), true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MeshFrame, vulkan, gpu::Backends::vulkan(), false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MeshFrame, vulkan_4_shadowed_lights, gpu::Backends::vulkan(), true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor of the work: world transform = parent x local for every mesh, nothing else.
void BM_TransformLoop(benchmark::State& state) {
  std::vector<Affine3> local(kMeshes), world(kMeshes);
  for (int i = 0; i < kMeshes; ++i)
    local[i] = Transform::from_xyz(static_cast<float>(i % kGrid), 0, static_cast<float>(i / kGrid)).compute_affine();
  const Affine3 parent = Transform::from_xyz(1, 2, 3).with_rotation(Quat::from_rotation_y(0.3f)).compute_affine();
  for (auto _ : state) {
    for (int i = 0; i < kMeshes; ++i) world[i] = parent * local[i];
    benchmark::DoNotOptimize(world.data());
    benchmark::ClobberMemory();
  }
  state.counters["meshes"] = kMeshes;
}
BENCHMARK(BM_TransformLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
