// The skinned proxies' per-frame posing for 16 and 128 proxies of a 1,024-vertex leg of four joints in a
// walking pose, side by side: on Vulkan (lavapipe here) one app frame with the GPU skinning pass and the
// dynamic bottom-level rebuilds of every proxy (the frame of the same app without jobs as the baseline;
// "gpu_skin_ms" is the pass's own GPU time where the device times passes; on the software ray-tracing
// path the frame also poses every proxy on the CPU for the scene's hierarchies), and the engine's CPU
// skinning (positions, as the engine poses a mesh on the CPU) of the same meshes with the same joint
// matrices on one thread. Real time is the frame time
// with the GPU's work.
//   nerith_rt_skin_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/asset/asset.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "nerith/skinned_leg.hpp"
#include "nerith_rt/skin_pass.hpp"
#include "varnel/scene/plugin.hpp"

namespace {

using namespace engine;

constexpr int kRings = 32, kSegments = 32;  // 1,024 vertices
constexpr int kWarmUpFrames = 200;          // at most, until the pass dispatches every proxy

struct SkinBenchApp {
  App app;
  gpu::Renderer* rd = nullptr;
  std::vector<Handle<Mesh>> proxies;
  bool ready = false;

  explicit SkinBenchApp(int count) {
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, TransformPlugin{}, VisibilityPlugin{});
    app.add_plugins(AssetPlugin{}, ImagePlugin{}, MeshPlugin{});
    app.add_plugins(RenderPlugin{GpuSettings{gpu::Backends::vulkan(), PowerPreference::HighPerformance, false}},
                    CameraPlugin{}, PbrPlugin{});
    rd = app_renderer(app);
    if (!rd || rd->backend() != gpu::Backend::Vulkan) return;
    app.add_plugins(varnel::scene::RaytracingScenePlugin{});
    nerith_rt::add_skin_pass(app);
    rd->set_pass_timing(true);
    auto& render = app.render_app()->world();
    const auto leg = skin_test::leg(kRings, kSegments);
    const auto rest = skin_test::rest_of(leg);
    const auto palette = skin_test::walking_palette();
    const nerith_rt::MeshId source = nerith_rt::MeshId::from_index({9000, 1});
    auto& meshes = app.world().resource_mut<Assets<Mesh>>();
    nerith_rt::SkinFrame frame;
    frame.rest_sources = {{source, rest}};
    for (int i = 0; i < count; ++i) {
      proxies.push_back(meshes.add(skin_test::proxy_form(leg)));
      render.resource_mut<varnel::scene::blas::DynamicRaytracingMeshes>().meshes.insert(proxies.back().id());
      const auto offset = static_cast<std::uint32_t>(frame.joint_matrices.size());
      frame.joint_matrices.insert(frame.joint_matrices.end(), palette.begin(), palette.end());
      frame.jobs.push_back({proxies.back().id(), source, offset, 4, static_cast<std::uint32_t>(rest->size())});
    }
    render.insert_resource(std::move(frame));
    for (int f = 0; f < kWarmUpFrames && !ready; ++f) {
      rd->wait_for_pipelines();
      app.update();
      ready = render.resource<nerith_rt::SkinGpu>().dispatches.size() == static_cast<std::size_t>(count);
    }
    if (count == 0) ready = true;
  }
};

void BM_GpuSkinningFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  SkinBenchApp bench(count);
  if (!bench.rd || bench.rd->backend() != gpu::Backend::Vulkan) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  if (!bench.ready) {
    state.SkipWithError("the skinning pass never dispatched every proxy");
    return;
  }
  state.SetLabel(bench.rd->adapter().name);
  for (auto _ : state) bench.app.update();
  bench.rd->wait_for_submitted(60'000'000'000ull);
  bench.app.update();  // collects the timings of the finished frames
  if (const auto timings = bench.rd->pass_timings())
    for (const auto& p : timings->passes)
      if (p.label == nerith_rt::kSkinPassLabel) state.counters["gpu_skin_ms"] = p.gpu_ms;
  state.counters["proxies"] = count;
  state.counters["vertices"] = count * kRings * kSegments;
}

void BM_CpuSkinning(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto leg = skin_test::leg(kRings, kSegments);
  const auto palette = skin_test::walking_palette();
  for (auto _ : state)
    for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(engine::skinned_positions(leg.source, palette));
  state.counters["proxies"] = count;
  state.counters["vertices"] = count * kRings * kSegments;
}

}  // namespace

BENCHMARK(BM_GpuSkinningFrame)->Arg(0)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuSkinning)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
