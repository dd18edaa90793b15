// glTF scenes and animation on the CPU, no rendering:
//   BM_LoadAndSpawnSkinnedGlb: a 10,000-triangle skinned GLB (the fixtures' walker on 1,250 segments,
//     three bones, two clips) from bytes in memory to its spawned copy: parse, decode, the asset
//     stores, and the scene copy up to its SceneInstanceReady event. Each round loads the file under a
//     new path so that nothing is cached.
//   BM_SampleAnimations: 100 spawned walkers, each blending both clips with repeat, advanced and posed
//     once per frame (the animation systems alone).
//   BM_AnimatedFrame: the same 100 walkers through a whole frame: animation, transform propagation
//     and the skinned meshes' posed bounds.
//   bench_engine_scene --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/asset/asset.hpp"
#include "engine/engine.hpp"
#include "engine/gltf/gltf.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"

namespace {

using namespace engine;
namespace fx = fixtures::gltf_scenes;

constexpr std::uint32_t kSegments = 1250;  // 8 triangles each
constexpr int kCharacters = 100;

struct SceneApp {
  App app;
  SceneApp() {
    app.add_plugins(TaskPoolPlugin{}, FrameCountPlugin{}, TimePlugin{}, ManualTimePlugin{}, TransformPlugin{},
                    VisibilityPlugin{});
    app.add_plugins(AssetPlugin{}, ImagePlugin{}, MeshPlugin{}, GltfPlugin{});
  }
  ecs::World& world() { return app.world(); }
  AssetServer& server() { return world().resource<AssetServer>(); }
  // Frames until the asset and its dependencies have left the Loading state.
  bool settle(UntypedAssetId id) {
    for (int i = 0; i < 1'000'000; ++i) {
      app.update();
      if (!server().recursive_dependency_load_state(id).is_loading()) return server().load_state(id).is_loaded();
    }
    return false;
  }
};

void BM_LoadAndSpawnSkinnedGlb(benchmark::State& state) {
  const auto glb = fx::walker_glb(kSegments);
  SceneApp s;
  auto ready = std::make_shared<int>(0);
  s.world().add_observer([ready](ecs::On<SceneInstanceReady>) { ++*ready; });
  int round = 0;
  for (auto _ : state) {
    const std::string path = "walker_" + std::to_string(round++) + ".glb";
    s.world().resource<EmbeddedAssets>().insert(path, glb);
    auto scene = s.server().load<Scene>("embedded://" + path + "#Scene0");
    if (!s.settle(scene.untyped_id())) {
      state.SkipWithError("the walker did not load");
      return;
    }
    const int before = *ready;
    const auto root = s.world().spawn(SceneRoot(scene));
    while (*ready == before) s.app.update();
    state.PauseTiming();
    s.world().despawn(root);
    s.app.update();
    state.ResumeTiming();
  }
  state.counters["triangles"] = kSegments * 8.0;
  state.counters["bytes"] = static_cast<double>(glb.size());
}
BENCHMARK(BM_LoadAndSpawnSkinnedGlb)->Unit(benchmark::kMillisecond);

// 100 copies of the walker, each blending walk (0.3) and wave (0.7) on repeat, at staggered times.
std::unique_ptr<SceneApp> walkers() {
  auto s = std::make_unique<SceneApp>();
  s->world().resource<EmbeddedAssets>().insert("walker.glb", fx::walker_glb());
  auto gltf = s->server().load<Gltf>("embedded://walker.glb");
  if (!s->settle(gltf.untyped_id())) return nullptr;
  const Gltf& g = *s->world().resource<Assets<Gltf>>().get(gltf);
  auto [graph, nodes] = AnimationGraph::from_clips({g.named_animations.at("walk"), g.named_animations.at("wave")});
  auto graph_handle = s->world().resource_mut<Assets<AnimationGraph>>().add(std::move(graph));
  std::vector<ecs::Entity> roots;
  for (int i = 0; i < kCharacters; ++i)
    roots.push_back(s->world().spawn(SceneRoot(*g.default_scene),
                                     Transform::from_xyz(static_cast<float>(i % 10), 0, static_cast<float>(i / 10))));
  s->app.update();
  for (int i = 0; i < kCharacters; ++i) {
    const auto* kids = s->world().get<ecs::Children>(roots[i]);
    if (!kids || kids->list.empty()) return nullptr;
    const auto walker = kids->list.front();
    s->world().insert(walker, AnimationGraphHandle{graph_handle});
    auto* player = s->world().get_mut<AnimationPlayer>(walker);
    if (!player) return nullptr;
    player->play(nodes[0]).repeat().set_weight(0.3f).seek_to(0.01f * static_cast<float>(i));
    player->play(nodes[1]).repeat().set_weight(0.7f).seek_to(0.02f * static_cast<float>(i));
  }
  s->app.update();
  return s;
}

void BM_SampleAnimations(benchmark::State& state) {
  auto s = walkers();
  if (!s) {
    state.SkipWithError("the walkers did not spawn");
    return;
  }
  for (auto _ : state) {
    advance_animations(s->world(), 1.0f / 60.0f);
    animate_targets(s->world());
  }
  state.counters["characters"] = kCharacters;
  state.counters["per_character"] =
      benchmark::Counter(kCharacters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SampleAnimations)->Unit(benchmark::kMicrosecond);

void BM_AnimatedFrame(benchmark::State& state) {
  auto s = walkers();
  if (!s) {
    state.SkipWithError("the walkers did not spawn");
    return;
  }
  for (auto _ : state) s->app.update();
  state.counters["characters"] = kCharacters;
}
BENCHMARK(BM_AnimatedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
