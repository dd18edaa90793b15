// The native HUD and panels in the host app over the fake core, with a converted layout written as files:
// the theme hides the core's classic HUD once the art has loaded, the HUD tree follows the window size,
// the belt shows the hero's potion, the inventory is handed over one frame after it is ready, clicks on
// it reach the core as commands of the snapshot's revision, and the status history keeps every tick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/frame/time_travel/time_travel.hpp"
#include "app/interface/v2a_ui/v2a_ui.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "engine/window/window.hpp"
#include "fake_core_app.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::v2a_ui {
namespace {

namespace fs = std::filesystem;

// A test first writes a layout with write_layout, then sets the fake core's state, then calls
// build(options()) and waits in until_active. The layout has to be on disk before build, because
// the tests expect its validation messages in the log as soon as build returns. State shared by
// the tests is the temporary directory here and the fake core's global state.
class V2aUiAppTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    root_ = fs::temp_directory_path() / fmt::format("v2a_ui_app_test_{}", ::getpid());
    fs::create_directories(root_ / "ui");
  }
  // The base fixture is torn down first, and only then does the directory the app was pointed at
  // disappear.
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    fs::remove_all(root_);
  }
  // Every sprite a 4 x 2 PNG of one colour; the inventory and shop panels of a 400 x 300 art.
  void write_layout(const std::vector<std::string>& sprites) {
    std::string images;
    // Each sprite gets its own red value: 10, 20, up to 150 for the fifteen names of kSprites. The
    // byte would wrap on a 26th sprite (250 + 10 gives 4).
    std::uint8_t shade = 10;
    for (const std::string& name : sprites) {
      const auto png = engine::encode_png(
          engine::Image::new_fill(4, 2, {shade, 20, 30, 255}, engine::TextureFormat::Rgba8UnormSrgb));
      shade += 10;
      // The unnamed stream is closed at the end of the statement, so the PNG is complete on disk
      // before the app is built.
      std::ofstream(root_ / "ui" / (name + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      if (!images.empty()) images += ",";
      images += fmt::format(R"("{}": {{"file": "{}.png", "width": 4, "height": 2, "frames": []}})", name, name);
    }
    std::string equipment;
    // Seven slots side by side, from x = 220 to x = 340 in steps of 20, which fits the 400 wide
    // art. The log line checked in the first test counts these seven.
    for (int i = 0; i < 7; ++i) equipment += fmt::format("{}[{}, 10, 20, 30]", i ? "," : "", 220 + 20 * i);
    // The doubled braces come out as single ones, since this text is a format string. The grid of
    // 200 x 80 over 10 x 4 cells makes each cell 20 x 20, and the inventory click test relies on
    // that.
    const std::string inventory = fmt::format(
        R"({{"size": [400, 300], "grid_rect": [0, 100, 200, 80], "grid_count": [10, 4], "equipment_rects": [{}],
             "title_rect": [0, 0, 100, 20], "gold_rect": [0, 20, 100, 20], "close_origin": [300, 200]}})",
        equipment);
    // Plain braces here: this text is only ever an argument to fmt::format, never the format
    // string itself. The shop has no equipment slots.
    const std::string shop =
        R"({"size": [400, 300], "grid_rect": [20, 40, 300, 150], "grid_count": [10, 10], "equipment_rects": [],
            "title_rect": [0, 0, 100, 20], "gold_rect": [0, 20, 100, 20], "close_origin": [300, 200]})";
    // Opening the file truncates it, so a test may call this and then write a different layout
    // over the same path.
    std::ofstream(root_ / "ui" / "ui.resolved.json") << fmt::format(
        R"({{"version": 1, "images": {{{}}}, "panels": {{"inventory": {}, "shop": {}}}}})", images, inventory, shop);
  }
  // The 1280 x 720 given here is repeated in the tests' own calls of hud_geometry and place_panel
  // and in their percentages. A change here has to be made there too.
  HostOptions options() {
    HostOptions o = offscreen(1920, 1080, 1280, 720);
    o.v2a_dir = root_.string();
    o.ui_theme = "v2a";
    return o;
  }
  // Runs frames until the native HUD is in force (the art loads in the background), at most 300.
  bool until_active(engine::App& app) {
    // The sleep gives the background load time to progress, at least 0.6 seconds over all 300
    // frames. If the art never arrives the result is false, so the caller's assertion fails
    // instead of the test hanging.
    for (int frame = 0; frame < 300; ++frame) {
      app.update();
      if (app.world().resource<NativeUi>().active) return true;
      usleep(2000);
    }
    return false;
  }
  // Counts the entities whose name equals the given one exactly. A result above one after a
  // rebuild would mean that an old tree was left behind.
  std::size_t count_roots(engine::App& app, std::string_view name) {
    std::size_t n = 0;
    engine::render::detail::for_each<const engine::Name&>(app.world(), [&](const engine::Name& nm) {
      if (nm.value == name) ++n;
    });
    return n;
  }
  fs::path root_;
};

const std::vector<std::string> kSprites{
    "panel_background", "health_fill",   "mana_fill",        "belt_background",         "button_character",
    "button_skills",    "button_quests", "button_inventory", "button_messages",         "button_menu",
    "skill_attack",     "potion_health", "panel_close",      "inventory_v1_background", "shop_background"};

TEST_F(V2aUiAppTest, TheHudReplacesTheClassicOneAndShowsTheHero) {
  write_layout(kSprites);
  auto& s = fake_core::state();
  s.tick_result.running = 1;
  // Life is held in 64ths of a point: 3200 / 64 = 50 and 6400 / 64 = 100, the "Life: 50 / 100"
  // expected below. The ratio of one half also sets the height of the globe's clip.
  s.hero.life = 3200;
  s.hero.maxLife = 6400;
  s.hero.belt[0] = {1, 2, 5, 17, 1};  // a healing potion in slot 1
  LogCapture log;
  auto& app = build(options());
  EXPECT_TRUE(log.contains("V2A HUD: native imported UI from"));
  EXPECT_TRUE(log.contains("V2A inventory geometry validated (7 equipment slots, 10x4 grid)"));
  ASSERT_TRUE(until_active(app));
  // One more frame after activation, so that the count of exactly one below also shows that the
  // theme message is not logged again on a later frame.
  app.update();
  EXPECT_EQ(log.count("HUD theme: V2A (native imported artwork, Vhorak I controls)"), 1u);
  ASSERT_FALSE(s.classic_hud.empty());
  EXPECT_EQ(s.classic_hud.back(), 0) << "the core's classic HUD is hidden while the native one is in force";

  const NativeUi& ui = app.world().resource<NativeUi>();
  EXPECT_EQ(ui.buttons.size(), 8u + 6u + 1u) << "no run button, no automap: belt, six menu buttons, skill";
  EXPECT_FALSE(std::ranges::any_of(ui.buttons, [](const HudButton& b) { return b.key == engine::KeyCode::Tab; }));
  EXPECT_NEAR(ui.hud_rect[0], 190, 1e-3);
  EXPECT_NEAR(ui.hud_rect[1], 587.65, 1e-2);
  EXPECT_EQ(count_roots(app, "V2A native HUD"), 1u);
  const auto root = app.world().resource<HudState>().root;
  ASSERT_TRUE(root);
  EXPECT_EQ(app.world().get<engine::Node>(*root)->display, engine::Display::Flex) << "shown while in force";

  const auto potion = ui.sprites.at("potion_health").image;
  std::vector<std::pair<std::uint8_t, engine::ImageNode>> belt;
  // The slot index is collected with each image because the order in which the query visits
  // entities is not something to rely on.
  engine::render::detail::for_each<const HudVisual&, const engine::ImageNode&>(app.world(), [&](auto item) {
    const auto& [visual, image] = item;
    if (visual.kind == HudVisual::Kind::BeltSlot) belt.emplace_back(visual.index, image);
  });
  ASSERT_EQ(belt.size(), 8u);
  for (const auto& [index, image] : belt) {
    if (index == 0)
      EXPECT_EQ(image.image, potion);
    else
      EXPECT_EQ(image.color, engine::Color::none()) << "an empty slot is transparent";
  }
  std::vector<std::string> lives;
  engine::render::detail::for_each<const HudLabel&, const engine::Text&>(app.world(), [&](auto item) {
    if (std::get<0>(item) == HudLabel::Life) lives.push_back(std::get<1>(item).text);
  });
  // Comparing the whole vector checks the text and also that there is just one life label.
  EXPECT_EQ(lives, (std::vector<std::string>{"Life: 50 / 100"}));

  const auto& history = app.world().resource<HeroStatusHistory>();
  ASSERT_FALSE(history.samples.empty());
  // The history keeps the core's raw value, 3200, not the 50 shown on the label.
  EXPECT_EQ(history.samples.back().status.life, 3200);

  // Half the life: the health globe's clip keeps its bottom edge and half its height.
  std::vector<engine::Node> health;
  engine::render::detail::for_each<const LiquidClip&, const engine::Node&>(app.world(), [&](auto item) {
    if (std::get<0>(item).kind == GlobeKind::Health) health.push_back(std::get<1>(item));
  });
  ASSERT_EQ(health.size(), 1u);
  const HudGeometry g = hud_geometry({1920, 1080}, {1280, 720});
  const Corners globe = g.art(260, 65, 348, 350);
  // The node's sizes are percentages of the window height, hence the division by 720. The other
  // division by 2 is the hero's 3200 / 6400.
  EXPECT_NEAR(health[0].height.value, (globe[3] - globe[1]) / 2 / 720 * 100, 1e-3);
  // Top plus height has to land on the globe's bottom edge. A clip with the right height but
  // anchored at the top would pass the check above and fail here.
  EXPECT_NEAR(health[0].top.value + health[0].height.value, globe[3] / 720 * 100, 1e-3);

  // The pointer over the inventory button: its tooltip replaces the level and gold text and shows, white,
  // in the information box.
  const auto inventory_button =
      std::ranges::find_if(ui.buttons, [](const HudButton& b) { return b.key == engine::KeyCode::KeyI; });
  ASSERT_NE(inventory_button, ui.buttons.end());
  auto& record = app.world().resource_mut<input::PendingInput>().record;
  // The middle of the button, so that cutting the coordinates to whole pixels cannot move the
  // pointer off it.
  record.pointerX = static_cast<std::int32_t>((inventory_button->rect[0] + inventory_button->rect[2]) / 2);
  record.pointerY = static_cast<std::int32_t>((inventory_button->rect[1] + inventory_button->rect[3]) / 2);
  // The HUD system is called directly instead of through a frame, because the input systems of a
  // full update would fill the record anew and lose this pointer position.
  build_v2a_hud(app.world());
  // Looking up a label that was not found gives an empty string, so a missing label shows up as a
  // failed comparison.
  std::map<HudLabel, std::pair<std::string, engine::Color>> texts;
  engine::render::detail::for_each<const HudLabel&, const engine::Text&, const engine::TextColor&>(
      app.world(), [&](auto item) {
        texts[std::get<0>(item)] = {std::get<1>(item).text, std::get<2>(item).color};
      });
  EXPECT_EQ(texts[HudLabel::LevelGold].first, "Inventory (I)");
  EXPECT_EQ(texts[HudLabel::Hover].first, "Inventory (I)");
  EXPECT_EQ(texts[HudLabel::Hover].second, engine::Color::white());
  const auto box = app.world().resource<HudState>().hover_box;
  ASSERT_TRUE(box);
  EXPECT_EQ(app.world().get<engine::Node>(*box)->display, engine::Display::Flex);
  EXPECT_TRUE(app.world().resource<NativeUi>().overlay_rect_shown);
}

TEST_F(V2aUiAppTest, ResizingRebuildsTheTreeAndASameSizeFrameKeepsIt) {
  write_layout(kSprites);
  fake_core::state().tick_result.running = 1;
  auto& app = build(options());
  ASSERT_TRUE(until_active(app));
  // A copy of the root, not a reference, so it still names the old tree after the resize.
  const auto first = app.world().resource<HudState>().root;
  app.update();
  EXPECT_EQ(app.world().resource<HudState>().root, first);
  // The primary window's logical size when there is one, else the configured size.
  std::optional<ecs::Entity> window;
  engine::render::detail::for_each<ecs::Entity, ecs::With<engine::PrimaryWindow>>(app.world(),
                                                                                  [&](ecs::Entity e) { window = e; });
  if (window) {
    auto& resolution = app.world().get_mut<engine::Window>(*window)->resolution;
    resolution.physical_width = resolution.physical_height = 1000;
    // With the override cleared and a factor of 1, the logical size equals the physical one, 1000
    // x 1000.
    resolution.scale_factor_override.reset();
    resolution.scale_factor = 1;
  } else {
    app.world().resource_mut<HostOptions>().window_width = 1000;
    app.world().resource_mut<HostOptions>().window_height = 1000;
  }
  app.update();
  EXPECT_NE(app.world().resource<HudState>().root, first);
  // A different root alone would not prove that the old tree was despawned, so the old entity is
  // checked as well.
  EXPECT_FALSE(app.world().is_alive(*first));
  EXPECT_EQ(count_roots(app, "V2A native HUD"), 1u);
  EXPECT_EQ(app.world().resource<NativeUi>().buttons.size(), 15u) << "the buttons of the new tree only";
}

TEST_F(V2aUiAppTest, TheInventoryIsHandedOverAndItsClicksReachTheCore) {
  write_layout(kSprites);
  auto& s = fake_core::state();
  s.tick_result.running = 1;
  // The buffer gets its full size before the pointer into it is taken. Resizing it later could
  // leave the snapshot pointer dangling.
  s.interaction.assign(sizeof(InteractionSnapshot), 0);
  auto* snapshot = reinterpret_cast<InteractionSnapshot*>(s.interaction.data());
  snapshot->version = 1;
  snapshot->revision = 41;
  snapshot->panelFlags = SnapshotPanelInventory;
  // Zeroed bytes would leave every entry with icon key 0, so all are set to -1 first. Entry 7 is
  // filled in after the loop, which would otherwise overwrite its key.
  for (auto& item : snapshot->items) item.iconKey = -1;
  snapshot->items[7] = {30, 28, 28, 7, 1, 1, 0, 1, "Potion of Healing"};
  // Cell 0 of the grid refers to the potion in items[7]: the click on that cell below is expected
  // to reach the core with 7.
  snapshot->inventoryGrid[0] = 1;
  fake_core::add_icon(30, 28, 28);
  auto& app = build(options());
  ASSERT_TRUE(until_active(app));
  for (int frame = 0; frame < 3; ++frame) app.update();
  ASSERT_FALSE(s.native_panels.empty());
  EXPECT_EQ(s.native_panels.back(), kPanelInventory);
  const auto& panels = app.world().resource<NativePanels>();
  ASSERT_TRUE(panels.inventory_rect) << "drawn one frame after it became ready";
  EXPECT_EQ(count_roots(app, "V2A native inventory and store"), 1u);

  // A right click on the potion's cell, Shift and Control held.
  const PanelPlacement p = place_panel(app.world().resource<NativeUi>().panels.at("inventory"), panels.viewport,
                                       {1280, 720}, PanelCorner::TopRight);
  auto& keys = app.world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
  keys.press(engine::KeyCode::ShiftLeft);
  keys.press(engine::KeyCode::ControlLeft);
  // The script and input systems of the frame fill the record; the click is set between two frames as
  // the input chain would, and handled by the frame's panel click system.
  auto& record = app.world().resource_mut<input::PendingInput>().record;
  // The grid starts at (0, 100) in the art and its cells are 20 x 20, so (10, 110) is the middle
  // of the first cell. The y needs no origin added because the panel sits at the top of the
  // window.
  record.pointerX = static_cast<std::int32_t>(p.ox + 10 * p.sx);
  record.pointerY = static_cast<std::int32_t>(110 * p.sy);
  record.buttonsPressed = record.buttonsHeld = input::kButtonRight;
  send_panel_clicks(app.world());
  ASSERT_EQ(s.interaction_commands.size(), 1u);
  // The command carries the snapshot's revision, the action and the item. The modifiers on the
  // next line are 3 because both Shift and Control are held.
  EXPECT_EQ(s.interaction_commands[0], (std::array<std::int64_t, 3>{41, InteractionUse, 7}));
  EXPECT_EQ(s.interaction_modifiers[0], 3);
  EXPECT_GE(s.interaction_points[0][0], 0);
  EXPECT_LT(s.interaction_points[0][0], 1);
  EXPECT_EQ(app.world().resource<input::PendingInput>().record.buttonsHeld & input::kButtonRight, 0u)
      << "the click is taken from the core";

  // The timeline paused: the panels go back to the core and the tree goes.
  app.world().resource_mut<time_travel::CoreTimeline>().paused = true;
  app.update();
  app.update();
  EXPECT_EQ(s.native_panels.back(), 0u);
  EXPECT_FALSE(app.world().resource<NativePanels>().inventory_rect);
}

TEST_F(V2aUiAppTest, AStoreLineClickedSelectsItAndAClickBesideLeavesTheStore) {
  write_layout(kSprites);
  auto& s = fake_core::state();
  s.tick_result.running = 1;
  s.interaction.assign(sizeof(InteractionSnapshot), 0);
  auto* snapshot = reinterpret_cast<InteractionSnapshot*>(s.interaction.data());
  snapshot->version = 1;
  snapshot->revision = 9;
  snapshot->panelFlags = SnapshotPanelStore;
  for (auto& item : snapshot->items) item.iconKey = -1;
  snapshot->storeLineCount = 2;
  snapshot->storeLines[0] = {10, 100, 12, 0, -1, 1, 0, 0, "Buy items"};
  // The line's own number, 12, differs from its index, 1, so the test can tell which of the two is
  // sent.
  snapshot->storeLines[1] = {12, 124, 12, 0, -1, 1, 0, 0, "Leave"};
  auto& app = build(options());
  ASSERT_TRUE(until_active(app));
  // The store's own art loads in the background too: frames until the panel is handed over, at most 300.
  for (int frame = 0; frame < 300 && !app.world().resource<NativePanels>().store_rect; ++frame) {
    app.update();
    usleep(2000);
  }
  EXPECT_EQ(s.native_panels.back(), kPanelStore);
  const auto& panels = app.world().resource<NativePanels>();
  ASSERT_TRUE(panels.store_rect);
  ASSERT_EQ(panels.store_lines.size(), 2u);
  EXPECT_EQ(panels.store_lines[1].line, 12u);

  const Corners line = panels.store_lines[1].rect;
  auto& record = app.world().resource_mut<input::PendingInput>().record;
  record.pointerX = static_cast<std::int32_t>((line[0] + line[2]) / 2);
  record.pointerY = static_cast<std::int32_t>((line[1] + line[3]) / 2);
  record.buttonsPressed = record.buttonsHeld = input::kButtonLeft;
  send_panel_clicks(app.world());
  // A point off the store panel. The buttons are set again because the first call may have taken
  // the click out of the record.
  record.pointerX = 1200;
  record.pointerY = 400;
  record.buttonsPressed = record.buttonsHeld = input::kButtonLeft;
  send_panel_clicks(app.world());
  ASSERT_EQ(s.interaction_commands.size(), 2u);
  EXPECT_EQ(s.interaction_commands[0], (std::array<std::int64_t, 3>{9, InteractionStoreSelect, 12}));
  // No frame runs between the two clicks, so both commands carry revision 9. Leaving has no line
  // to name and sends 0.
  EXPECT_EQ(s.interaction_commands[1], (std::array<std::int64_t, 3>{9, InteractionStoreLeave, 0}));
}

TEST_F(V2aUiAppTest, AnUnsafeLayoutKeepsTheClassicInterface) {
  write_layout(kSprites);
  // Replaces the valid layout just written. The image path climbs out of the ui directory, which
  // is enough for the whole layout to be refused.
  std::ofstream(root_ / "ui" / "ui.resolved.json")
      << R"({"version": 1, "images": {"panel_background": {"file": "../x.png", "width": 1, "height": 1}}})";
  fake_core::state().tick_result.running = 1;
  LogCapture log;
  auto& app = build(options());
  EXPECT_TRUE(log.contains("V2A HUD unavailable: unsafe V2A UI asset path ../x.png; retaining classic UI"));
  EXPECT_TRUE(log.contains(
      "V2A HUD requested but not imported; import your V2A installation in the launcher; retaining classic UI"));
  // A fixed number of frames instead of until_active, which would wait through all its 300 frames
  // for an interface that is not expected to come.
  for (int frame = 0; frame < 3; ++frame) app.update();
  EXPECT_FALSE(app.world().resource<NativeUi>().active);
  EXPECT_EQ(fake_core::state().classic_hud.back(), 1);
  EXPECT_EQ(count_roots(app, "V2A native HUD"), 0u);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_ui
