// The model levels of detail: the chain of a 100,000-triangle sphere against the same simplifier calls
// made directly (the cost of the module's checks, vertex-cache order and bookkeeping), a cache hit
// against a build, and the per-entity pixel scale and level choice over 10,000 entities.
//   host_model_lod_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <filesystem>
#include <numbers>

#include "app/assets/model_lod/lod_cache.hpp"
#include "app/assets/model_lod/lod_chain.hpp"
#include "app/assets/model_lod/lod_select.hpp"
#include "app/assets/model_lod/screen_error.hpp"
#include "host/lod_sphere.hpp"

namespace {

namespace lod = skarvendel_host::app::model_lod;
namespace fs = std::filesystem;

// The static is built on the first call and then shared. Each benchmark below makes its call ahead
// of its timing loop, so building the sphere is never part of a measured iteration.
const lod::LodSphere& big_sphere() {
  static const lod::LodSphere sphere = lod::lod_sphere(250, 200);  // 100,000 triangles
  return sphere;
}

void BM_ChainOfTheModule(benchmark::State& state) {
  const lod::LodSphere& m = big_sphere();
  for (auto _ : state) {
    // The whole chain is built anew in each iteration, so its allocations count towards the time.
    // The normals and their weight go in here, while the direct calls below pass positions only.
    auto chain = lod::build_lod_chain(m.positions, std::span<const lod::Vec3f>(m.normals), m.indices,
                                      lod::kModelLodRequests, lod::kModelLodNormalWeight);
    benchmark::DoNotOptimize(chain);
  }
  state.counters["triangles"] = double(m.indices.size() / 3);
}

void BM_SimplifierCallsDirectly(benchmark::State& state) {
  const lod::LodSphere& m = big_sphere();
  // The simplifier may have to write as many indices as it was given, so the buffer has the full
  // source size: 300,000 entries for 100,000 triangles. It is allocated once, outside the timing.
  std::vector<std::uint32_t> out(m.indices.size());
  for (auto _ : state) {
    // Every request starts from the full mesh, not from the level before it, and overwrites the
    // same buffer, as only the time matters.
    for (const lod::LodRequest& r : lod::kModelLodRequests) {
      float error = 0;
      const std::size_t n = meshopt_simplify(out.data(), m.indices.data(), m.indices.size(), m.positions.data()->data(),
                                             m.positions.size(), sizeof(lod::Vec3f),
                                             lod::lod_target_index_count(r.ratio, m.indices.size()), r.target_error,
                                             meshopt_SimplifyLockBorder, &error);
      benchmark::DoNotOptimize(n);
    }
  }
}

// Both cache benchmarks use this one directory, so each empties it before use and removes it at
// the end; neither can then find the other's file.
fs::path bench_cache() { return fs::temp_directory_path() / "host_model_lod_bench"; }

void BM_CacheHit(benchmark::State& state) {
  const lod::LodSphere& m = big_sphere();
  const fs::path dir = bench_cache();
  fs::remove_all(dir);
  // This untimed call fills the emptied directory, so that the first timed call already has a file
  // to read.
  lod::cached_lod_chain(m.positions, std::span<const lod::Vec3f>(m.normals), m.indices, dir);
  for (auto _ : state) {
    auto hit = lod::cached_lod_chain(m.positions, std::span<const lod::Vec3f>(m.normals), m.indices, dir);
    // Without this check a chain rebuilt after a failed read would be timed as if it were a hit.
    if (!hit.from_cache) state.SkipWithError("the cache file did not read back");
    benchmark::DoNotOptimize(hit);
  }
  fs::remove_all(dir);
}

void BM_CacheMissBuildAndWrite(benchmark::State& state) {
  const lod::LodSphere& m = big_sphere();
  const fs::path dir = bench_cache();
  for (auto _ : state) {
    // The directory has to go before every iteration, or the second one onwards would be a hit.
    // Deleting it is kept out of the measured time.
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
    auto built = lod::cached_lod_chain(m.positions, std::span<const lod::Vec3f>(m.normals), m.indices, dir);
    benchmark::DoNotOptimize(built);
  }
  fs::remove_all(dir);
}

void BM_ChoiceOverTenThousandEntities(benchmark::State& state) {
  lod::LodCamera camera;
  camera.focal = lod::focal_length_from_fov(std::numbers::pi_v<float> / 3, 1080);
  const float h = std::sqrt(0.5f);
  // Read as n·p + d >= 0 with the view along -z: four side planes at 45 degrees, the near limit at
  // z = -0.05 and the far one at z = -1000. The factor h keeps the slanted normals at unit length.
  camera.half_spaces = {engine::Vec4{h, 0, -h, 0},  engine::Vec4{-h, 0, -h, 0},     engine::Vec4{0, h, -h, 0},
                        engine::Vec4{0, -h, -h, 0}, engine::Vec4{0, 0, -1, -0.05f}, engine::Vec4{0, 0, 1, 1000}};
  std::vector<lod::LodPlacement> entities(10'000);
  std::vector<std::size_t> levels(entities.size());
  for (std::size_t k = 0; k < entities.size(); ++k) {
    // A grid of 100 by 100: x runs from -50 to 49 and z from 60 down to -336 in steps of 4, the
    // row coming from the integer division. Entity 250 stands at x = 0, z = 52. The first 16 rows
    // have z >= 0, so their origins lie behind the near plane.
    entities[k].translation = {float(k % 100) - 50, 0, -float(k / 100) * 4 + 60};
    entities[k].box_center = engine::Vec3{0, 1, 0};
    entities[k].box_half_extents = engine::Vec3{2, 1, 2};
  }
  const std::vector<float> errors = {0, 0.004f, 0.02f, 0.08f};
  for (auto _ : state) {
    std::size_t reduced = 0;
    for (std::size_t k = 0; k < entities.size(); ++k) {
      const lod::LodView v = lod::lod_view(camera, entities[k], 1.0f);
      // The level chosen in one pass is handed back in as the current level of the next, so levels
      // has to outlive the timing loop. Only the first pass starts with everything at level 0.
      levels[k] = lod::select_lod_by_error(errors, levels[k], v.threshold, 0.7f, v.pixel_scale);
      reduced += levels[k] != 0;
    }
    benchmark::DoNotOptimize(reduced);
  }
  state.counters["entities"] = double(entities.size());
}

BENCHMARK(BM_ChainOfTheModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifierCallsDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheMissBuildAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChoiceOverTenThousandEntities)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
