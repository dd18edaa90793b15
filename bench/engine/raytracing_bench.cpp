// The software ray-tracing path against Embree on the same scenes and rays:
//   BM_CpuWalkAgainstEmbree/<scene>   65,536 seeded rays aimed at the scene's bounds from around them,
//       through trace_nearest and through Embree's single-ray intersection, both on this thread, in turn
//       in each iteration, timed by this thread's CPU clock: rays per second of each and embree_over_cpu,
//       how many times as long the CPU walk takes as Embree's (1 = as fast; the target is at most 1.5).
//   BM_TraceSoftwareAgainstEmbree     the batch tracer on the Vulkan device (lavapipe here) and the CPU
//       walk against Embree on the soup.
//   BM_BuildAgainstEmbreeCommit/<scene>  the hierarchies' build and packing (on this thread) against
//       Embree's scene commit over the same triangles, with its own worker threads and on one thread.
// Scenes: a 20,000-triangle soup; the truck and the helmet of the public glTF samples (read from the
// shared samples folder, skipped where it is absent); and both as instances (the truck twice, once
// rotated and scaled, and the helmet beside them), of which Embree gets the world triangles.
//   bench_engine_raytracing --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "embree_scene.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "gltf_triangles.hpp"
#include "gpu/bvh.hpp"
#include "gpu/renderer.hpp"
#include "gpu_tracer.hpp"
#include "ray_scenes.hpp"

namespace {

using namespace ray_test;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// This thread's CPU time in seconds: both walks run on this thread, so on a shared machine the time the
// scheduler gives other processes between them falls on neither.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// A scene as meshes placed by instances, its world triangles (Embree's) and its rays.
struct Scene {
  std::vector<std::vector<Triangle9>> meshes;
  std::vector<gpu::bvh::Instance> instances;
  std::vector<Triangle9> world;
  std::vector<Ray> rays;
};

gpu::bvh::PackedScene pack(const Scene& s) {
  std::vector<gpu::bvh::Blas> blases;
  for (const auto& m : s.meshes) blases.push_back(gpu::bvh::build_blas_from_triangles(m));
  return *gpu::bvh::pack_scene(blases, s.instances);
}

// Rays from a sphere two and a half times the bounds' half diagonal about their centre, towards points
// within 0.6 of it.
std::vector<Ray> rays_at(const std::vector<Triangle9>& world) {
  std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (const auto& t : world)
    for (int k = 0; k < 9; ++k) lo[k % 3] = std::min(lo[k % 3], t[k]), hi[k % 3] = std::max(hi[k % 3], t[k]);
  const std::array<float, 3> centre{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  const float half = 0.5f * std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  return seeded_rays(65536, 11, centre, 2.5f * half, 0.6f * half);
}

Scene one_mesh(std::vector<Triangle9> tris) {
  Scene s;
  s.world = tris;
  s.meshes.push_back(std::move(tris));
  s.instances.push_back({});
  return s;
}

std::vector<Triangle9> sample(const char* model) {
  const auto folder = fixtures::gltf_scenes::samples_folder(SK_SOURCE_DIR) / model;
  return file_triangles(folder / (std::string(model) + ".glb"));
}

// The scenes by name, made on first use; an empty one where its model could not be read.
const Scene& scene(const std::string& name) {
  static std::map<std::string, Scene> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  Scene s;
  if (name == "soup") {
    s = one_mesh(triangle_soup(20000, 7));
  } else if (name == "truck") {
    s = one_mesh(sample("CesiumMilkTruck"));
  } else if (name == "helmet") {
    s = one_mesh(sample("DamagedHelmet"));
  } else if (name == "instanced") {
    auto truck = sample("CesiumMilkTruck"), helmet = sample("DamagedHelmet");
    if (!truck.empty() && !helmet.empty()) {
      s.meshes = {truck, helmet};
      const std::array<gpu::bvh::Affine, 3> placed{rotate_scale_translate({0, 1, 0}, 0, 1, {-4, 0, 0}),
                                                   rotate_scale_translate({0.3f, 0.9f, 0.3f}, 0.9f, 0.7f, {4, 0.5f, 0}),
                                                   rotate_scale_translate({0, 1, 0}, 0.4f, 1.5f, {0, 1.5f, 4})};
      for (std::uint32_t i = 0; i < placed.size(); ++i) {
        const std::uint32_t mesh = i < 2 ? 0 : 1;
        s.instances.push_back({mesh, placed[i], i, 0xFF});
        const auto w = transformed(s.meshes[mesh], placed[i]);
        s.world.insert(s.world.end(), w.begin(), w.end());
      }
    }
  }
  if (!s.world.empty()) s.rays = rays_at(s.world);
  return made.emplace(name, std::move(s)).first->second;
}

void BM_CpuWalkAgainstEmbree(benchmark::State& state, const std::string& name) {
  const Scene& s = scene(name);
  if (s.world.empty()) {
    state.SkipWithError("the sample model could not be read");
    return;
  }
  const auto packed = pack(s);
  const host_test::EmbreeScene oracle(s.world);
  double cpu_s = 0, embree_s = 0;
  std::size_t hits = 0, embree_hits = 0;
  for (auto _ : state) {
    double t = thread_seconds();
    for (const auto& r : s.rays)
      hits += gpu::bvh::trace_nearest(packed, r.origin, r.direction, r.t_min, r.t_max).has_value();
    cpu_s += thread_seconds() - t;
    t = thread_seconds();
    for (const auto& r : s.rays) embree_hits += oracle.cast(r.origin, r.direction, r.t_min, r.t_max).has_value();
    embree_s += thread_seconds() - t;
  }
  const double n = double(s.rays.size()) * double(state.iterations());
  state.counters["triangles"] = double(s.world.size());
  state.counters["hit_share"] = double(hits) / n;
  // Rays that graze an edge within rounding may go either way (a few in 100,000).
  state.counters["hits_apart"] = std::fabs(double(hits) - double(embree_hits)) / n;
  state.counters["cpu_rays_per_s"] = n / cpu_s;
  state.counters["embree_rays_per_s"] = n / embree_s;
  state.counters["embree_over_cpu"] = cpu_s / embree_s;
}
BENCHMARK_CAPTURE(BM_CpuWalkAgainstEmbree, soup, std::string("soup"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CpuWalkAgainstEmbree, truck, std::string("truck"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CpuWalkAgainstEmbree, helmet, std::string("helmet"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CpuWalkAgainstEmbree, instanced, std::string("instanced"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_TraceSoftwareAgainstEmbree(benchmark::State& state) {
  gpu::RendererDesc desc;
  desc.backends = gpu::Backends::vulkan();
  auto renderer = gpu::Renderer::create(desc);
  if (!renderer || (*renderer)->backend() != gpu::Backend::Vulkan) {
    state.SkipWithError("no Vulkan adapter");
    return;
  }
  const Scene& s = scene("soup");
  const auto packed = pack(s);
  const host_test::EmbreeScene oracle(s.world);
  GpuTracer tracer(**renderer, packed);
  if (!tracer.ready() || tracer.trace(s.rays, 0).empty()) {  // the first batch compiles the pipeline
    state.SkipWithError("the batch tracer did not run");
    return;
  }
  double gpu_s = 0, cpu_s = 0, embree_s = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    const auto g = tracer.trace(s.rays, 0);
    gpu_s += seconds_since(t);
    t = Clock::now();
    for (const auto& r : s.rays)
      hits += gpu::bvh::trace_nearest(packed, r.origin, r.direction, r.t_min, r.t_max).has_value();
    cpu_s += seconds_since(t);
    t = Clock::now();
    for (const auto& r : s.rays) hits += oracle.cast(r.origin, r.direction, r.t_min, r.t_max).has_value();
    embree_s += seconds_since(t);
    benchmark::DoNotOptimize(g.data());
  }
  benchmark::DoNotOptimize(hits);
  const double n = double(s.rays.size()) * double(state.iterations());
  state.counters["software_gpu_rays_per_s"] = n / gpu_s;
  state.counters["software_cpu_rays_per_s"] = n / cpu_s;
  state.counters["embree_rays_per_s"] = n / embree_s;
  state.counters["gpu_to_embree"] = embree_s / gpu_s;
  state.counters["cpu_to_embree"] = embree_s / cpu_s;
}
BENCHMARK(BM_TraceSoftwareAgainstEmbree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildAgainstEmbreeCommit(benchmark::State& state, const std::string& name) {
  const Scene& s = scene(name);
  if (s.world.empty()) {
    state.SkipWithError("the sample model could not be read");
    return;
  }
  double build_s = 0, commit_s = 0, single_s = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    auto packed = pack(s);
    build_s += seconds_since(t);
    benchmark::DoNotOptimize(packed.nodes.data());
    t = Clock::now();
    auto oracle = std::make_unique<host_test::EmbreeScene>(s.world);  // geometry set-up and commit
    commit_s += seconds_since(t);
    benchmark::DoNotOptimize(oracle.get());
    oracle.reset();
    t = Clock::now();
    oracle = std::make_unique<host_test::EmbreeScene>(s.world, "threads=1");
    single_s += seconds_since(t);
    benchmark::DoNotOptimize(oracle.get());
  }
  const double n = double(state.iterations());
  state.counters["bvh_build_ms"] = build_s / n * 1e3;
  state.counters["embree_commit_ms"] = commit_s / n * 1e3;
  state.counters["embree_one_thread_ms"] = single_s / n * 1e3;
  state.counters["build_to_commit"] = build_s / commit_s;
  state.counters["build_to_one_thread"] = build_s / single_s;
}
BENCHMARK_CAPTURE(BM_BuildAgainstEmbreeCommit, soup, std::string("soup"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildAgainstEmbreeCommit, truck, std::string("truck"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildAgainstEmbreeCommit, helmet, std::string("helmet"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildAgainstEmbreeCommit, instanced, std::string("instanced"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
