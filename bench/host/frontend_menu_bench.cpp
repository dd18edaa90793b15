// The front-end menu's cost per frame on a 20-row hero list: a frame whose menu key is unchanged (one key
// comparison, nothing spawned) against a frame that rebuilds the whole tree (the focus moves every frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/interface/frontend/assets.hpp"
#include "app/frame/frontend_state/frontend_state.hpp"
#include "app/interface/frontend/menu.hpp"

namespace {

namespace frontend = skarvendel_host::app::frontend;
using frontend::build_frontend_menu;
using frontend::FrontendAssets;
using State = frontend::FrontendState;

std::unique_ptr<ecs::World> menu_world() {
  auto world = std::make_unique<ecs::World>();
  State s;
  s.active = s.mirrored = true;
  s.viewport = {1920, 1080};
  s.camp_camera = world->spawn();
  s.snapshot.stage = 2;
  s.snapshot.revision = 7;
  s.snapshot.hero_name = "Aldric";
  s.snapshot.hero_level = 12;
  for (int i = 0; i < 19; ++i) s.snapshot.entries.push_back({"Hero number " + std::to_string(i), i, true});
  s.snapshot.entries.push_back({"New Hero", 0, true});
  world->insert_resource(std::move(s));
  world->insert_resource(FrontendAssets{});
  build_frontend_menu(*world);
  return world;
}

void BM_MenuFrameUnchanged(benchmark::State& state) {
  auto world = menu_world();
  for (auto _ : state) {
    build_frontend_menu(*world);
    benchmark::DoNotOptimize(world->resource<State>().menu_root);
  }
}
BENCHMARK(BM_MenuFrameUnchanged);

void BM_MenuFrameRebuilt(benchmark::State& state) {
  auto world = menu_world();
  std::size_t frame = 0;
  for (auto _ : state) {
    auto& s = world->resource_mut<State>();
    s.focus = 8 + (++frame % 8);
    s.scroll = 8;
    build_frontend_menu(*world);
    benchmark::DoNotOptimize(world->resource<State>().menu_root);
  }
}
BENCHMARK(BM_MenuFrameRebuilt);

}  // namespace

BENCHMARK_MAIN();
