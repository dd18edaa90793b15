// The merge of placed static models into one environment GLB: 500 placed models (ten distinct rock
// meshes of about 400 vertices, each with the same embedded 64 x 64 albedo), each under its own
// placement, with index re-basing, bounds, recentring and the sharing of identical buffer views; and
// the growth with the number of placed models (expected linear).
#include <benchmark/benchmark.h>

#include <cmath>

#include "environment/scene.hpp"
#include "static_model/static_model.hpp"
#include "texture/png.hpp"

namespace {

namespace env = v2a_convert::environment;
using v2a_convert::value::Array;
using v2a_convert::value::Value;

// A grid of n x n vertices, bumped by the seed, with texture coordinates and one albedo binding.
Value rock_root(int n, int seed) {
  // Vertices are stored row by row, so vertex (x, y) has index y * n + x, which the index loop
  // below relies on.
  Array vertices, indices;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      Value v = Value::object();
      // The height stays between 0 and 10, and the seed shifts the sine's phase, which is what
      // makes the rocks differ from each other.
      v.set("Position", Value(Array{x * 10.0, std::sin(x * 0.7 + seed) * 5 + 5, y * 10.0}));
      v.set("TextureCoordinates0", Value(Array{double(x) / n, double(y) / n}));
      vertices.push_back(std::move(v));
    }
  }
  // Both loops stop one short of the edge, since a cell needs a neighbour to the right and below:
  // n = 20 gives 19 x 19 = 361 cells and 722 triangles.
  for (int y = 0; y + 1 < n; ++y) {
    for (int x = 0; x + 1 < n; ++x) {
      const int i = y * n + x;
      // Two triangles with the same winding share the cell's diagonal: for n = 20 and i = 0 they
      // are 0, 1, 20 and 20, 1, 21.
      for (int k : {i, i + 1, i + n, i + n, i + 1, i + n + 1}) indices.emplace_back(k);
    }
  }
  // The tree is built from the inside out, because each value is moved into its parent and must be
  // complete by then.
  Value texture = Value::object();
  texture.set("FromFileName", "data/hd/env/texture/rock_alb.texture");
  Value map = Value::object();
  map.set("Texture", std::move(texture));
  Value albedo = Value::object();
  albedo.set("Usage", "AlbedoTexture");
  albedo.set("Map", std::move(map));
  Value material = Value::object();
  material.set("Name", "rock");
  material.set("Maps", Value(Array{std::move(albedo)}));
  Value binding = Value::object();
  binding.set("Material", std::move(material));
  Value vertex_data = Value::object();
  vertex_data.set("Vertices", Value(std::move(vertices)));
  Value topology = Value::object();
  topology.set("Indices", Value(std::move(indices)));
  Value mesh = Value::object();
  mesh.set("Name", "rock");
  mesh.set("PrimaryVertexData", std::move(vertex_data));
  mesh.set("PrimaryTopology", std::move(topology));
  mesh.set("MaterialBindings", Value(Array{std::move(binding)}));
  Value root = Value::object();
  root.set("Meshes", Value(Array{std::move(mesh)}));
  return root;
}

std::vector<env::PlacedModel> placed_models(int count) {
  v2a_convert::texture::Image image{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  // The cast keeps bits 24 to 31 of the product, a scattered pattern that is the same on every
  // run: i = 1 gives 158 and i = 2 gives 60.
  for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  const auto png = v2a_convert::texture::encode_png(image);
  // Ignores the names it is asked for and returns the same PNG each time, so the file name in the
  // material only has to be present.
  const v2a_convert::model::TexturePng albedo = [&](std::string_view, std::string_view)
      -> std::expected<std::optional<v2a_convert::model::Image>, v2a_convert::Error> { return *png; };
  std::vector<v2a_convert::static_model::StaticOutput> rocks;
  for (int seed = 0; seed < 10; ++seed) {
    auto out = v2a_convert::static_model::build("rock", rock_root(20, seed), false, false, albedo);
    if (out) rocks.push_back(std::move(*out));
  }
  std::vector<env::PlacedModel> placed;
  // If a rock failed to build, the loop never starts and the result is empty, which the benchmark
  // reports as an error; it also keeps i % 10 within the rocks.
  for (int i = 0; rocks.size() == 10 && i < count; ++i) {
    // Rows of 25 at a spacing of 12, with i / 25 as a whole-number division: i = 37 lands at x =
    // 144, z = 12.
    const double x = (i % 25) * 12.0, z = (i / 25) * 12.0;
    placed.push_back(
        {{"rock", "data/hd/env/model/rock.model", env::part_matrix({x, 0, z}, i * 37.0, 1 + (i % 3) * 0.25)},
         rocks[static_cast<std::size_t>(i % 10)]});
  }
  return placed;
}

void merge_placed_models(benchmark::State& state) {
  // Rocks and placements are made once, ahead of the loop, so the timing covers the merge alone.
  const auto placed = placed_models(static_cast<int>(state.range(0)));
  if (placed.empty()) state.SkipWithError("static model build failed");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = env::build_environment_scene(placed, true);
    if (!out) state.SkipWithError(out.error().text.c_str());
    bytes = out ? out->glb.size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(state.range(0));
  state.counters["glb_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(merge_placed_models)->Arg(125)->Arg(250)->Arg(500)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
