// The software ray-tracing path against Embree on the same scene and rays: a 20,000-triangle soup and
// 65,536 seeded rays. Trace: rays per second of the batch tracer on the Vulkan device (lavapipe here),
// of the CPU walk and of Embree, with the ratios to Embree. Build: the hierarchy's build and packing time
// against Embree's scene commit over the same triangles.
//   bench_engine_raytracing --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "embree_scene.hpp"
#include "gpu/bvh.hpp"
#include "gpu/renderer.hpp"
#include "gpu_tracer.hpp"
#include "ray_scenes.hpp"

namespace {

using namespace ray_test;
using Clock = std::chrono::steady_clock;

const std::vector<Triangle9>& soup() {
  static const auto s = triangle_soup(20000, 7);
  return s;
}
const std::vector<Ray>& rays() {
  static const auto r = seeded_rays(65536, 11, {0, 0, 0}, 30, 10);
  return r;
}

gpu::bvh::PackedScene pack(const std::vector<Triangle9>& tris) {
  const std::vector<gpu::bvh::Blas> blases{gpu::bvh::build_blas_from_triangles(tris)};
  const std::vector<gpu::bvh::Instance> one{gpu::bvh::Instance{}};
  return *gpu::bvh::pack_scene(blases, one);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void BM_TraceSoftwareAgainstEmbree(benchmark::State& state) {
  gpu::RendererDesc desc;
  desc.backends = gpu::Backends::vulkan();
  auto renderer = gpu::Renderer::create(desc);
  if (!renderer || (*renderer)->backend() != gpu::Backend::Vulkan) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  const auto scene = pack(soup());
  const host_test::EmbreeScene oracle(soup());
  GpuTracer tracer(**renderer, scene);
  if (!tracer.ready() || tracer.trace(rays(), 0).empty()) {  // the first batch compiles the pipeline
    state.SkipWithError("the batch tracer did not run");
    return;
  }
  double gpu_s = 0, cpu_s = 0, embree_s = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    const auto g = tracer.trace(rays(), 0);
    gpu_s += seconds_since(t);
    t = Clock::now();
    for (const auto& r : rays())
      hits += gpu::bvh::trace_nearest(scene, r.origin, r.direction, r.t_min, r.t_max).has_value();
    cpu_s += seconds_since(t);
    t = Clock::now();
    for (const auto& r : rays()) hits += oracle.cast(r.origin, r.direction, r.t_min, r.t_max).has_value();
    embree_s += seconds_since(t);
    benchmark::DoNotOptimize(g.data());
  }
  benchmark::DoNotOptimize(hits);
  const double n = double(rays().size()) * double(state.iterations());
  state.counters["software_gpu_rays_per_s"] = n / gpu_s;
  state.counters["software_cpu_rays_per_s"] = n / cpu_s;
  state.counters["embree_rays_per_s"] = n / embree_s;
  state.counters["gpu_to_embree"] = embree_s / gpu_s;
  state.counters["cpu_to_embree"] = embree_s / cpu_s;
}
BENCHMARK(BM_TraceSoftwareAgainstEmbree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildAgainstEmbreeCommit(benchmark::State& state) {
  double build_s = 0, commit_s = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    auto scene = pack(soup());
    build_s += seconds_since(t);
    benchmark::DoNotOptimize(scene.nodes.data());
    t = Clock::now();
    auto oracle = std::make_unique<host_test::EmbreeScene>(soup());  // geometry set-up and commit
    commit_s += seconds_since(t);
    benchmark::DoNotOptimize(oracle.get());
  }
  const double n = double(state.iterations());
  state.counters["bvh_build_ms"] = build_s / n * 1e3;
  state.counters["embree_commit_ms"] = commit_s / n * 1e3;
  state.counters["build_to_commit"] = build_s / commit_s;
}
BENCHMARK(BM_BuildAgainstEmbreeCommit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
