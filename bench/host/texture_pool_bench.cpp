// The texture pool's budget pass over 5,000 tracked scenery textures (256 x 256 BC1 chains at spread
// distances, a budget that holds about half of them, so that every pass weighs, drops and raises),
// against a pass that only sums the tracked textures' resident sizes: time per pass.
//   host_texture_pool_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include "app/world/texture_pool/texture_pool.hpp"

namespace {

using skarvendel_host::app::texture_pool::ImageId;
using skarvendel_host::app::texture_pool::mip_chain_sizes;
using skarvendel_host::app::texture_pool::TexturePool;
using skarvendel_host::app::texture_pool::TrackedTexture;

constexpr int kTextures = 5000;

struct Scene {
  engine::Assets<engine::Image> images;
  std::vector<engine::Handle<engine::Image>> handles;
  TexturePool pool;
  Scene() {
    const auto format = engine::TextureFormat::Bc1RgbaUnorm;
    const auto sizes = *mip_chain_sizes(format, 256, 256, 9);
    for (int i = 0; i < kTextures; ++i) {
      engine::Image image;
      image.format = format;
      image.size = {256, 256, 1};
      image.mip_level_count = 9;
      image.data = std::vector<std::uint8_t>(sizes[0], static_cast<std::uint8_t>(i));
      handles.push_back(images.add(std::move(image)));
      TrackedTexture t;
      t.level_sizes = sizes;
      t.format = format;
      t.width = t.height = 256;
      t.mip_count = 9;
      pool.tracked.emplace(handles.back().id(), std::move(t));
      pool.resident_bytes += sizes[0];
    }
    pool.base_budget = pool.resident_bytes / 2;
  }
  // New distances each pass, so that the pass keeps moving levels both ways.
  void spread(int round) {
    pool.nearest_distances.clear();
    int i = 0;
    for (const auto& h : handles)
      pool.nearest_distances[h.id()] = 1.0f + static_cast<float>((i++ * 7919 + round * 104729) % kTextures) / 10.0f;
    pool.pass_active = true;
  }
};

void BM_BudgetPass(benchmark::State& state) {
  Scene scene;
  int round = 0;
  double now = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.spread(round++);
    scene.images.take_events();
    state.ResumeTiming();
    auto out = update_texture_pool(scene.pool, scene.images, now += 1.0);
    benchmark::DoNotOptimize(out);
  }
  state.counters["levels_moved/pass"] =
      static_cast<double>(scene.pool.levels_dropped_total + scene.pool.levels_raised_total) /
      static_cast<double>(std::max<std::uint64_t>(1, scene.pool.passes));
}
BENCHMARK(BM_BudgetPass)->Unit(benchmark::kMicrosecond);

void BM_SumSizesOnly(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    std::uint64_t resident = 0;
    for (const auto& [id, t] : scene.pool.tracked) resident += t.level_sizes[t.level];
    benchmark::DoNotOptimize(resident);
  }
}
BENCHMARK(BM_SumSizesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
