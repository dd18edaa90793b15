// The Survivors draft screen's cost per frame with three cards, six weapons and three passives: a frame
// whose draft key is unchanged (one key formatting and comparison, nothing spawned) against a frame that
// rebuilds the whole tree (the focus moves every frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/interface/frontend/assets.hpp"
#include "app/interface/survivors_ui/draft_screen.hpp"

namespace {

namespace survivors_ui = skarvendel_host::app::survivors_ui;
using survivors_ui::build_soul_ascension_draft;
using State = survivors_ui::SurvivorsUiState;

std::unique_ptr<ecs::World> draft_world() {
  auto world = std::make_unique<ecs::World>();
  State s;
  s.visible = true;
  s.viewport = {1920, 1080};
  auto& n = s.snapshot;
  n.active = n.in_run = true;
  n.revision = 7;
  n.level = 11;
  n.rerolls = 2;
  n.skips = 1;
  n.banishes = 3;
  for (int i = 0; i < 3; ++i)
    n.offers.push_back({"Gift number " + std::to_string(i), "A gift that does something to the monsters nearby.",
                        "Needs a blade", 2, 6, static_cast<std::uint32_t>(i), false, true});
  for (int i = 0; i < 6; ++i) n.weapons.push_back({"Weapon " + std::to_string(i), 3, 6, i == 5});
  for (int i = 0; i < 3; ++i) n.passives.push_back({"Passive " + std::to_string(i), 2, 5, false});
  world->insert_resource(std::move(s));
  world->insert_resource(skarvendel_host::app::frontend::FrontendAssets{});
  build_soul_ascension_draft(*world);
  return world;
}

void BM_DraftFrameUnchanged(benchmark::State& state) {
  auto world = draft_world();
  for (auto _ : state) {
    build_soul_ascension_draft(*world);
    benchmark::DoNotOptimize(world->resource<State>().draft_root);
  }
}
BENCHMARK(BM_DraftFrameUnchanged);

void BM_DraftFrameRebuilt(benchmark::State& state) {
  auto world = draft_world();
  std::uint32_t frame = 0;
  for (auto _ : state) {
    world->resource_mut<State>().focus = ++frame % 6;
    build_soul_ascension_draft(*world);
    benchmark::DoNotOptimize(world->resource<State>().draft_root);
  }
}
BENCHMARK(BM_DraftFrameRebuilt);

}  // namespace

BENCHMARK_MAIN();
