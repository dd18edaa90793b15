// The hero cover test over 500 occluders.
//   BM_CoverTest: source_covers for 500 wall meshes of 200 triangles each, none of them covering the hero (the
//     whole list is tested, the worst case), with their triangle grids built once; per frame. Arg 0: the walls
//     scattered round her, their boxes missed; Arg 1: every wall across the line from the camera to her with
//     its end 0.05 beside it, so that every box is crossed and its triangles marched. BM_BoxPass: the reference, a pass that only reads the same 500 boxes and puts them into world
//     space; per frame. Their ratio is the cost of the segment and triangle tests over touching every box.
//   host_occlusion_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "app/look/occlusion_fade/cover_test.hpp"
#include "app/look/occlusion_fade/occlusion_fade.hpp"

namespace {

namespace fade = skarvendel_host::app::occlusion_fade;
using engine::Vec3;

// A wall of 10 x 10 quads (200 triangles) in the local x-y plane, 4 wide and 2.6 high.
engine::Mesh wall_mesh() {
  engine::Mesh m(engine::PrimitiveTopology::TriangleList);
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> indices;
  for (int y = 0; y <= 10; ++y)
    for (int x = 0; x <= 10; ++x) positions.push_back({-2.0f + 0.4f * x, 0.26f * y, 0});
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) {
      const std::uint32_t a = y * 11 + x;
      indices.insert(indices.end(), {a, a + 1, a + 12, a, a + 12, a + 11});
    }
  m.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
  m.insert_indices(engine::Indices::u32(std::move(indices)));
  return m;
}

struct Occluders {
  std::shared_ptr<const fade::OccluderShape> shape = fade::build_occluder_shape(wall_mesh());
  std::vector<engine::GlobalTransform> at;
  engine::Aabb box = engine::Aabb::from_min_max({-2, 0, 0}, {2, 2.6f, 0});
  fade::CoverView view;
  explicit Occluders(bool beside_the_line) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> spread(-30, 30);
    view.camera = {18, 16, 18};
    view.hero_position = {0, 0, 0};
    view.hero_centre = {0, 0.75f, 0};
    view.hero_floor = 0.25f;
    view.forward = (view.hero_centre - view.camera).normalize_or_zero();
    if (beside_the_line) {
      // From the hero towards the camera along the ground, and across it.
      const Vec3 along = Vec3{1, 0, 1}.normalize_or_zero(), across = Vec3{1, 0, -1}.normalize_or_zero();
      for (int i = 0; i < 500; ++i) {
        const float s = 1.0f + 19.0f * static_cast<float>(i) / 500.0f;
        const Vec3 p = along * s + across * (2.05f * (i % 2 ? 1.0f : -1.0f));
        at.push_back({engine::Affine3{across, {0, 1, 0}, along, p}});
      }
      return;
    }
    while (at.size() < 500) {
      const Vec3 p{spread(rng), 0, spread(rng)};
      // Walls on the camera's side of the hero and near the line are left out: nothing covers her.
      if (p.x > -3 && p.z > -3) continue;
      at.push_back(engine::GlobalTransform::from_translation(p));
    }
  }
};

void BM_CoverTest(benchmark::State& state) {
  Occluders o(state.range(0) == 1);
  int covered = 0;
  for (auto _ : state) {
    for (const auto& g : o.at) covered += fade::source_covers(o.view, o.box, g, [&] { return o.shape.get(); });
    benchmark::DoNotOptimize(covered);
  }
  if (covered != 0) state.SkipWithError("an occluder covers the hero");
  state.counters["occluders"] = static_cast<double>(o.at.size());
}
BENCHMARK(BM_CoverTest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BoxPass(benchmark::State& state) {
  Occluders o(false);
  for (auto _ : state) {
    float top = 0;
    for (const auto& g : o.at) top += fade::world_box(o.box, g).max().y;
    benchmark::DoNotOptimize(top);
  }
  state.counters["occluders"] = static_cast<double>(o.at.size());
}
BENCHMARK(BM_BoxPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
