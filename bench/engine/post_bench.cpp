// Frame time at 1280 x 720 on Vulkan (lavapipe here) of a lit scene of 400 meshes with the whole
// post-processing chain (HDR, temporal anti-aliasing with its prepasses, bloom, AgX tone mapping, a
// 16^3 colour-grading table, FXAA) against the same frame drawn straight into its target; and the
// copies the render world's extractors make in a still frame (none expected: only what changed is copied).
//   bench_engine_post --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/asset/asset.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/engine.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render.hpp"

namespace {

using namespace engine;

struct Tint {
  float strength = 0.5f;
  friend bool operator==(const Tint&, const Tint&) = default;
};

Mesh cube() {
  std::vector<Vec3> positions, normals;
  std::vector<std::uint32_t> idx;
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a)
    for (float s : {-1.0f, 1.0f}) {
      const Vec3 n = axes[a] * s, u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
      const auto base = static_cast<std::uint32_t>(positions.size());
      for (auto [du, dv] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
        positions.push_back((n + u * du + v * dv) * 0.4f);
        normals.push_back(n);
      }
      if (s > 0)
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      else
        idx.insert(idx.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  m.insert_indices(Indices::u32(std::move(idx)));
  return m;
}

struct Scene {
  App app;
  Handle<Image> target;
  explicit Scene(bool post) {
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{},
                    AssetPlugin{}, ImagePlugin{}, MeshPlugin{},
                    RenderPlugin{GpuSettings{gpu::Backends::vulkan(), PowerPreference::HighPerformance, false}},
                    CameraPlugin{}, PbrPlugin{}, ExtractResourcePlugin<Tint>{});
    auto& w = app.world();
    w.insert_resource(Tint{});
    target = w.resource_mut<Assets<Image>>().add(Image::new_render_target(1280, 720, TextureFormat::Rgba8UnormSrgb));
    const auto mesh = w.resource_mut<Assets<Mesh>>().add(cube());
    for (int i = 0; i < 400; ++i) {
      StandardMaterial m;
      m.base_color = Color::linear_rgba(0.2f + 0.002f * i, 0.5f, 0.8f - 0.0015f * i);
      if (i % 37 == 0) m.emissive = Color::linear_rgba(8, 6, 3);
      w.spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{w.resource_mut<Assets<StandardMaterial>>().add(m)},
              Transform::from_xyz(static_cast<float>(i % 20) - 10, 0, static_cast<float>(i / 20) - 10));
    }
    w.spawn(PointLight{Color::white(), 2'000'000.0f, 100.0f}, Transform::from_xyz(0, 12, 0));
    Camera cam;
    cam.target = RenderTarget::image(target);
    auto camera = w.spawn(Camera3d{}, std::move(cam), Projection::perspective(1.0f, 16.0f / 9.0f, 0.5f, 200.0f),
                          Transform::from_xyz(0, 14, 16).with_rotation(Quat::from_axis_angle({1, 0, 0}, -0.7f)));
    if (post) {
      constexpr std::uint32_t n = 16;
      Image lut = Image::new_fill(n * n, n, Rgba8{0, 0, 0, 255}, TextureFormat::Rgba8Unorm);
      for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
          for (std::uint32_t r = 0; r < n; ++r) {
            auto* p = &(*lut.data)[(std::size_t{g} * n * n + b * n + r) * 4];
            p[0] = static_cast<std::uint8_t>(r * 17);
            p[1] = static_cast<std::uint8_t>(g * 17);
            p[2] = static_cast<std::uint8_t>(b * 17);
          }
      w.insert(camera, Hdr{}, Tonemapping::AgX, Bloom{}, Fxaa{}, TemporalAntiAliasing{},
               ColorGrading{w.resource_mut<Assets<Image>>().add(std::move(lut))});
    }
    for (int i = 0; i < 3; ++i) app.update();
    if (auto* r = app_renderer(app)) r->wait_for_pipelines();
    for (int i = 0; i < 3; ++i) app.update();
  }
};

void BM_Frame(benchmark::State& state, bool post) {
  Scene scene(post);
  auto* r = app_renderer(scene.app);
  if (!r || r->backend() != gpu::Backend::Vulkan) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  state.SetLabel(r->adapter().name);
  std::uint64_t copies = 0, frames = 0;
  for (auto _ : state) {
    scene.app.update();
    const auto& s = scene.app.render_app()->world().resource<ExtractStats>();
    copies += s.resources + s.components + s.removals;
    ++frames;
  }
  state.counters["still_extract_copies_per_frame"] = frames ? static_cast<double>(copies) / frames : 0;
}
BENCHMARK_CAPTURE(BM_Frame, without_post, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Frame, whole_post_chain, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
