// The unit model build of one skinned mesh (a grid with normals, texture coordinates and two bone
// influences per vertex) from its decoded value tree, at 10,000 to 100,000 vertices, with the growth
// fitted against the vertex count (expected linear); and the same mesh from its GRFL image, decode
// included.
#include <benchmark/benchmark.h>

#include "fixtures/v2a_model/unit_model.hpp"
#include "granny/granny.hpp"
#include "model/build.hpp"
#include "fixtures/grfl/grfl_tree.hpp"

namespace {

namespace fx = fixtures::v2a_model;
namespace model = v2a_convert::model;

const model::TexturePng no_textures =
    [](std::string_view, std::string_view) -> std::expected<std::optional<model::Image>, v2a_convert::Error> {
  return std::nullopt;
};

void skinned_mesh_build(benchmark::State& state) {
  const auto skeleton = fx::skeleton();
  const auto grid = fx::skinned_grid(static_cast<std::size_t>(state.range(0)));
  const model::Part parts[] = {{"body", "lit", &grid}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = model::build_stream("unit", skeleton, parts, nullptr, {1, 1, 1}, no_textures);
    if (!out) state.SkipWithError(out.error().text.c_str());
    bytes = out ? out->glb.size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
  state.counters["glb_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(skinned_mesh_build)
    ->Arg(10'000)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void skinned_mesh_from_grfl(benchmark::State& state) {
  const auto skeleton = fx::skeleton();
  const auto image = fixtures::grfl::grfl_of(fx::skinned_grid(100'000));
  for (auto _ : state) {
    auto reader = v2a_convert::granny::Granny::create(image);
    auto root = reader->root();
    if (!root) state.SkipWithError(root.error().text.c_str());
    const model::Part parts[] = {{"body", "lit", &*root}};
    auto out = model::build_stream("unit", skeleton, parts, nullptr, {1, 1, 1}, no_textures);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(skinned_mesh_from_grfl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
