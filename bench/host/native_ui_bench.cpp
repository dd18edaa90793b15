// The native HUD and panels on the Null back-end, main-thread CPU per frame, each against its
// reference side by side: the HUD update of a still frame against one whose hero status changes (life,
// mana, experience, belt and the core's tick every frame); the panels' frame with the inventory shown
// and the pointer moving (a rebuild of the tree every frame) against no panel shown with the same moves.
//   host_native_ui_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/world/input/input.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/interface/v2a_ui/v2a_ui.hpp"
#include "app/frame/core/core_start.hpp"
#include "host/fake_core.hpp"
#include "host_bench_app.hpp"

namespace {

namespace app = skarvendel_host::app;
namespace ui = skarvendel_host::app::v2a_ui;

const char* const kSprites[] = {"panel_background", "health_fill",   "mana_fill",        "belt_background",
                                "experience_bar",   "stamina_bar",   "button_sprint",    "button_character",
                                "button_skills",    "button_quests", "button_inventory", "button_automap",
                                "button_messages",  "button_menu",   "skill_attack",     "skill_sword",
                                "potion_health",    "potion_mana",   "panel_close",      "inventory_v1_background"};

// The grid's 200 x 80 area split into 10 x 4 cells gives cells of 20 x 20. The seven equipment
// slots stand edge to edge from x = 220 to 360, clear of the grid and inside the panel's width of
// 400.
ui::PanelDescription inventory_panel() {
  ui::PanelDescription d;
  d.size = {400, 300};
  d.grid_rect = {0, 100, 200, 80};
  d.grid_count = {10, 4};
  for (int i = 0; i < 7; ++i) d.equipment_rects.push_back({220.0f + 20 * static_cast<float>(i), 10, 20, 30});
  d.title_rect = {0, 0, 100, 20};
  d.gold_rect = {0, 20, 100, 20};
  d.close_origin = {300, 200};
  return d;
}

// The HUD's and panels' resources with every sprite an embedded 4 x 2 PNG of 8 frames, loaded; the fake
// core started, so that the panels read its snapshot.
std::unique_ptr<engine::App> native_ui_app() {
  // The reset comes first, so a benchmark that wants its own core state, as BM_PanelFrame does,
  // must write it after this function returns.
  fake_core::reset(8, 4);
  auto a = host_bench::headless_host_app();
  auto& w = a->world();
  w.insert_resource(app::SceneState{});
  w.insert_resource(app::input::PendingInput{});
  w.insert_resource(app::time_travel::CoreTimeline{});
  const auto png =
      engine::encode_png(engine::Image::new_fill(4, 2, {90, 20, 30, 255}, engine::TextureFormat::Rgba8UnormSrgb));
  // The bytes have to be registered under this name before the load below asks for the embedded
  // path.
  w.resource<engine::EmbeddedAssets>().insert("sprite.png", *png);
  ui::NativeUi native;
  const auto image = w.resource<engine::AssetServer>().load<engine::Image>("embedded://sprite.png");
  for (const char* name : kSprites) {
    ui::NativeSprite s{{}, image};
    // All eight frames cover the whole 4 x 2 image, and all names share one handle, so waiting for
    // a single image is enough.
    for (int f = 0; f < 8; ++f) s.frames.push_back({{0, 0}, {4, 2}});
    native.sprites[name] = s;
  }
  native.panels["inventory"] = inventory_panel();
  native.active = true;
  w.insert_resource(std::move(native));
  w.insert_resource(ui::HudState{});
  w.insert_resource(ui::NativePanels{});
  w.insert_resource(ui::HeroStatusHistory{});
  // Loading goes on while the app updates, so frames are run until the image is ready, with a
  // pause of 1 ms after each. After 200 frames the wait ends without an error.
  for (int frame = 0; frame < 200 && !w.resource<engine::AssetServer>().is_loaded_with_dependencies(image.untyped_id());
       ++frame) {
    a->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto core = skarvendel_host::core::start_game_core(std::vector<std::string>{"skarvendel"}, 1280, 720);
  if (core) w.insert_non_send_resource(std::move(*core));
  return a;
}

// Every value is derived from step and stays below its maximum: life runs from 3200 to 3830, mana
// from 1000 to 1031, experience from 100 to 999. Step 70 gives life 3260, mana 1006, experience
// 170 and stamina 70.
HeroStatus hero(std::uint32_t step) {
  HeroStatus s{};
  s.life = 3200 + static_cast<std::int32_t>(step % 64) * 10;
  s.maxLife = 6400;
  s.mana = 1000 + static_cast<std::int32_t>(step % 32);
  s.maxMana = 2000;
  s.level = 4;
  s.levelExperience = 100;
  s.nextExperience = 1000;
  s.experience = 100 + step % 900;
  s.stamina = step % 100;
  // The slots where step + i divides by 3 get the other second field: slots 0, 3 and 6 at step 0,
  // slots 2 and 5 at step 1. The belt therefore differs between any two neighbouring steps.
  for (int i = 0; i < 8; ++i) s.belt[i] = {1, (step + static_cast<std::uint32_t>(i)) % 3 == 0 ? 2 : 6, 0, 0, 1};
  return s;
}

void BM_HudFrame(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  auto a = native_ui_app();
  auto& w = a->world();
  // One status is recorded and the HUD built once ahead of the loop, so the first build is not
  // timed and the still case has something to show.
  ui::record_hero_status(w.resource_mut<ui::HeroStatusHistory>(), 1, hero(0));
  ui::build_v2a_hud(w);
  std::uint32_t tick = 1;
  for (auto _ : state) {
    if (changing) {
      // Counting on from the 1 recorded above gives each status a new, rising tick, and the scene
      // is moved to that same tick.
      ++tick;
      ui::record_hero_status(w.resource_mut<ui::HeroStatusHistory>(), tick, hero(tick));
      w.resource_mut<app::SceneState>().tick = tick;
    }
    ui::build_v2a_hud(w);
  }
  state.SetLabel(changing ? "status changes every frame" : "still frame (reference)");
}
BENCHMARK(BM_HudFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PanelFrame(benchmark::State& state) {
  const bool shown = state.range(0) != 0;
  auto a = native_ui_app();
  auto& w = a->world();
  auto& s = fake_core::state();
  // The fake core holds the snapshot as raw bytes. The buffer is sized and zeroed before the
  // pointer is taken, and it must not be resized while that pointer is in use.
  s.interaction.assign(sizeof(InteractionSnapshot), 0);
  auto* snapshot = reinterpret_cast<InteractionSnapshot*>(s.interaction.data());
  snapshot->version = 1;
  // This flag is the only difference between the two cases; the items below are filled in for
  // both.
  snapshot->panelFlags = shown ? SnapshotPanelInventory : 0;
  // The zero fill would otherwise leave key 0 on the entries that the next loop does not set.
  for (auto& item : snapshot->items) item.iconKey = -1;
  // Twelve items go into entries 7 to 18, leaving the first seven empty, as many as the panel has
  // equipment slots. Each takes every third grid cell, which stores the item's number counted from
  // 1, so that 0 stays for an empty cell. For k = 5, entry 12 has icon 35 and cell 15 holds 6; the
  // last one uses cell 33 of 40.
  for (int k = 0; k < 12; ++k) {
    SnapshotItemEntry& item = snapshot->items[7 + k];
    item = {30 + k, 28, 28, 7 + 3 * k, 1, 1, 0, 1, "Potion of Healing\nRecovers life"};
    snapshot->inventoryGrid[3 * k] = k + 1;
    fake_core::add_icon(30 + k, 28, 28);
  }
  // A few untimed frames get the first build of the tree out of the way.
  for (int frame = 0; frame < 3; ++frame) {
    ui::sync_native_panels(w);
    ui::build_v2a_inventory(w);
  }
  std::int32_t x = 0;
  for (auto _ : state) {
    auto& record = w.resource_mut<app::input::PendingInput>().record;
    // The pointer moves by one pixel per frame between 1000 and 1199 and then wraps, so no two
    // frames in a row see the same position.
    record.pointerX = 1000 + x % 200;
    record.pointerY = 150;
    ++x;
    ui::sync_native_panels(w);
    ui::build_v2a_inventory(w);
  }
  state.SetLabel(shown ? "inventory shown, pointer moving" : "no panel shown (reference)");
  // Reports whether a tree existed at the end, which shows that the two cases really took
  // different paths.
  state.counters["tree"] = w.resource<ui::NativePanels>().root ? 1 : 0;
}
BENCHMARK(BM_PanelFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
