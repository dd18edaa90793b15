// The level module: the upload of a new level of about 100,000 triangles with a 2048 x 1024 atlas (the
// copy of the frame record's level part, the split, the triangle mesh, the atlas digest and mips, the mesh
// entity), and a still frame with that level drawn against the same frame with the level hidden, on the
// Null back-end: main-thread CPU time per frame; the same drawn frame with "--profile" against it.
//   host_level_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/world/camera/camera.hpp"
#include "app/world/level/level.hpp"
#include "app/tracing/raytrace/perf.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"
#include "host_bench_app.hpp"

// No core runs here: the stair profiles the level module would send go nowhere.
extern "C" void HostSetStairProfile(uint32_t, uint32_t, uint32_t) {}
extern "C" void HostSetLevelMeshOption(uint8_t) {}

namespace {

namespace level = skarvendel_host::app::level;

// A floor of `side` x `side` tiles, two triangles each, with wall-like height variation and shades.
struct BenchLevel {
  std::vector<level::LevelVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<std::uint8_t> atlas;
  std::uint32_t atlas_width = 2048, atlas_height = 1024;
  explicit BenchLevel(std::uint32_t side) {
    vertices.reserve(std::size_t{side} * side * 4);
    for (std::uint32_t z = 0; z < side; ++z)
      for (std::uint32_t x = 0; x < side; ++x) {
        const auto base = static_cast<std::uint32_t>(vertices.size());
        const float h = ((x * 7 + z * 3) % 11 == 0) ? 2.6f : 0.0f;
        for (auto [dx, dz] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
          level::LevelVertex v{};
          const float fields[8] = {
              static_cast<float>(x + dx), h, static_cast<float>(z + dz), (x % 64) / 64.0f, (z % 32) / 32.0f, 0, 1, 0};
          std::memcpy(v.bytes.data(), fields, sizeof fields);
          v.bytes[33] = static_cast<std::uint8_t>(64 + (x + z) % 64);
          vertices.push_back(v);
        }
        indices.insert(indices.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
      }
    atlas.resize(std::size_t{atlas_width} * atlas_height * 4);
    for (std::size_t i = 0; i < atlas.size(); ++i) atlas[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  }
  level::LevelPart part(std::uint32_t revision) const {
    return {revision, vertices, indices, atlas, atlas_width, atlas_height};
  }
};

std::unique_ptr<engine::App> level_app(bool profile = false) {
  auto app = host_bench::headless_host_app();
  if (profile) app->world().resource_mut<skarvendel_host::HostOptions>().profile = true;
  app->add_plugins(skarvendel_host::app::camera::CameraPlugin{}, level::LevelPlugin{});
  skarvendel_host::app::raytrace::add_perf_plugin(false, *app);
  app->world().spawn(skarvendel_host::app::WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  app->update();
  return app;
}

void BM_LevelUpload(benchmark::State& state) {
  const BenchLevel bench(224);  // 100,352 triangles
  auto app = level_app();
  std::uint32_t revision = 0;
  for (auto _ : state) {
    auto& upload = app->world().resource_mut<level::LevelUpload>();
    level::split_level_upload(upload, bench.part(++revision));
    // A new atlas every level, so that the digest, the mips and the image are paid for.
    upload.atlas[revision % upload.atlas.size()] ^= 1;
    level::sync_level_mesh(app->world());
  }
  state.counters["triangles"] = static_cast<double>(bench.indices.size() / 3);
}
BENCHMARK(BM_LevelUpload)->Unit(benchmark::kMillisecond);

// Arg 0: the level drawn, 1: hidden, 2: drawn with "--profile" (its reports every 2 s: the triangle
// inventory each frame, the budget report's counting once a period).
void BM_StillFrame(benchmark::State& state) {
  const bool hidden = state.range(0) == 1, profile = state.range(0) == 2;
  const BenchLevel bench(224);
  auto app = level_app(profile);
  level::split_level_upload(app->world().resource_mut<level::LevelUpload>(), bench.part(1));
  for (int i = 0; i < 3; ++i) app->update();
  std::vector<ecs::Entity> meshes;
  engine::render::detail::for_each<ecs::Entity, const level::LevelMesh&>(
      app->world(), [&](auto item) { meshes.push_back(std::get<0>(item)); });
  if (meshes.size() != 1) {
    state.SkipWithError("no level mesh");
    return;
  }
  if (hidden) app->world().insert(meshes[0], engine::Visibility::Hidden);
  for (int i = 0; i < 3; ++i) app->update();
  for (auto _ : state) app->update();
  state.SetLabel(hidden ? "level hidden" : profile ? "level drawn, --profile" : "level drawn");
  state.counters["meshes_built"] = static_cast<double>(app->world().resource<level::LevelBuildStats>().meshes_built);
}
BENCHMARK(BM_StillFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
