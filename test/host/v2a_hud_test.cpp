// The native HUD's geometry and per-frame values, the hero status history, the converted layout's
// checks, the panels' readiness, placement, fingerprint and tooltip, and the clicks on HUD and panels.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <fstream>
#include <memory>

#include "app/interface/v2a_ui/hud.hpp"
#include "app/interface/v2a_ui/native_panels.hpp"
#include "app/interface/v2a_ui/panel_drawing.hpp"
#include "app/interface/v2a_ui/panel_input.hpp"
#include "app/interface/v2a_ui/status_history.hpp"
#include "app/interface/v2a_ui/ui_layout.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/font.hpp"
#include "engine/text/shaping.hpp"
#include "engine/text/text.hpp"

namespace skarvendel_host::app::v2a_ui {
namespace {

namespace fs = std::filesystem;

// The panel is sized in window pixels and then expressed in canvas units: 1350 * 1280 / 1920 =
// 900, centred at (1280 - 900) / 2 = 190. Its height of 132.35 puts the top edge at 720 - 132.35 =
// 587.65.
TEST(HudGeometry, FitsThePanelToTheWindowOnTheCanvas) {
  const HudGeometry wide = hud_geometry({1920, 1080}, {1280, 720});
  EXPECT_FLOAT_EQ(wide.panel_width, 1350);
  EXPECT_NEAR(wide.kx, 0.3189, 1e-4);
  // Equal to kx because window and canvas are both 16:9, so one canvas unit covers 1.5 window
  // pixels in either direction.
  EXPECT_NEAR(wide.ky, 0.3189, 1e-4);
  const Corners panel = wide.art(0, 0, kHudArtWidth, kHudArtHeight);
  EXPECT_NEAR(panel[0], 190, 1e-3);
  EXPECT_NEAR(panel[1], 587.65, 1e-2);
  EXPECT_NEAR(panel[2] - panel[0], 900, 1e-3);
  EXPECT_NEAR(panel[3] - panel[1], 132.35, 1e-2);
  EXPECT_FLOAT_EQ(wide.text_factor, 1);

  const HudGeometry square = hud_geometry({1000, 1000}, {1280, 720});
  EXPECT_FLOAT_EQ(square.panel_width, 940);
  EXPECT_NEAR(square.text_factor, 0.752, 1e-6);
  // The font size is a percentage: 10 * 0.752 = 7.52 of the canvas's 720 units, about 1.044.
  EXPECT_NEAR(square.font(10).value, 10 * 0.752 / 720 * 100, 1e-4) << "texts shrink with the panel";
  EXPECT_NEAR(square.art(0, 0, kHudArtWidth, kHudArtHeight)[3], 720, 1e-3) << "resting on the canvas's bottom";

  const HudGeometry unsized = hud_geometry({0, 600}, {1280, 720});
  // One zero side discards the whole window size, so the height becomes the canvas's 720 and not
  // the 600 passed in.
  EXPECT_FLOAT_EQ(unsized.ww, 1280) << "a window without a size lays out on the canvas";
  EXPECT_FLOAT_EQ(unsized.wh, 720);
  const Corners above = wide.art(680, -90, 1520, 250);
  EXPECT_LT(above[1], panel[1]) << "negative art y lies above the panel";
}

// The widest texts each box shows, in the engine's default font at the size the HUD gives it, on the core's
// own 640 x 480 canvas and the larger ones, at the smallest window and larger ones: each fits its box's width,
// and the line's baseline lies within a pixel of the box's bottom (the interface cuts glyphs at the box).
TEST(HudGeometry, TheTextsFitTheirBoxesOnEveryCanvas) {
  // Measuring with the real default font means that a change of font, box or nominal size shows up
  // here as a text that no longer fits.
  auto face = engine::FontFace::open(engine::default_font());
  ASSERT_TRUE(face) << face.error();
  struct Case {
    HudTextBox box;
    std::string_view text;
  };
  const Case cases[] = {{kLifeTextBox, "Life: 999 / 999"},
                        {kManaTextBox, "Mana: 999 / 999"},
                        {kLevelGoldTextBox, "Level 50    Gold 9999999"},
                        {kLevelGoldTextBox, button_tooltip(engine::KeyCode::Digit1)},
                        {kSkillNameTextBox, skill_text(27)},
                        {kSkillNameTextBox, skill_text(26)}};
  // Five windows, three canvases and six texts make 90 combinations, including ones where window
  // and canvas differ in aspect.
  for (const engine::Vec2 window : {engine::Vec2{640, 480}, engine::Vec2{800, 600}, engine::Vec2{1280, 720},
                                    engine::Vec2{1920, 1080}, engine::Vec2{1000, 1000}})
    for (const engine::Vec2 canvas : {engine::Vec2{640, 480}, engine::Vec2{1280, 720}, engine::Vec2{1920, 1080}}) {
      const HudGeometry g = hud_geometry(window, canvas);
      for (const Case& c : cases) {
        const std::string where =
            fmt::format("'{}' in a {}x{} window over a {}x{} canvas", c.text, window.x, window.y, canvas.x, canvas.y);
        // The font size resolves to window pixels, while the box below is in canvas units.
        const float px = g.font(c.box.nominal).resolve(window);
        const auto shaped = engine::shape_text(**face, c.text, px);
        // No width limit is given, so the text stays on one line and its full width can be
        // measured.
        const auto lines = engine::break_lines(shaped, std::nullopt);
        ASSERT_EQ(lines.size(), 1u) << where;
        const Corners box = g.art(c.box.x, c.box.y, c.box.w, c.box.h);
        // Converts canvas units to window pixels: a box 100 units wide on a 640 canvas is 200
        // pixels wide in a 1280 window.
        const float width = (box[2] - box[0]) * window.x / canvas.x;
        const float height = (box[3] - box[1]) * window.y / canvas.y;
        EXPECT_LE(lines[0].width, width) << where << " at " << px << " px";
        // The ascender is the distance from the top of the line to its baseline, which may pass
        // the box's bottom by one pixel at most.
        EXPECT_LE(shaped.metrics.ascender, height + 1) << where << " at " << px << " px";
      }
    }
}

// Life and mana are stored in 64ths of a point: 640 of 1280 reads as 10 of 20 and a life of 3200
// as 50. Level and gold are plain numbers.
HeroStatus status_with(std::int32_t life, std::int32_t max_life) {
  HeroStatus s{};
  s.life = life;
  s.maxLife = max_life;
  s.mana = 640;
  s.maxMana = 1280;
  s.level = 3;
  s.gold = 120;
  return s;
}

TEST(HudValues, OneFrameOfTheHeroStatus) {
  EXPECT_FLOAT_EQ(globe_fraction(3200, 6400), 0.5f);
  EXPECT_EQ(life_text(status_with(3200, 6400)), "Life: 50 / 100");
  // -64 is one point below zero. Globe and text both stop at 0, so they cannot disagree.
  EXPECT_FLOAT_EQ(globe_fraction(-64, 6400), 0);
  EXPECT_EQ(life_text(status_with(-64, 6400)), "Life: 0 / 100");
  EXPECT_FLOAT_EQ(globe_fraction(100, 0), 0) << "no maximum: empty, no division";
  // More life than the maximum fills the globe and no further.
  EXPECT_FLOAT_EQ(globe_fraction(900, 640), 1);
  EXPECT_EQ(mana_text(status_with(0, 0)), "Mana: 10 / 20");
  EXPECT_EQ(level_gold_text(status_with(0, 0)), "Level 3    Gold 120");

  // The number selects the picture: 2 and 3 share one, as do 21 and 22. An item without a picture
  // gives no name at all, not an empty one.
  struct Belt {
    std::int32_t misc;
    std::optional<std::string_view> sprite;
  };
  for (const Belt& b : {Belt{2, "potion_health"}, Belt{3, "potion_health"}, Belt{7, "potion_mana"},
                        Belt{18, "potion_rejuvenation"}, Belt{19, "potion_full_rejuvenation"},
                        Belt{21, "scroll_town_portal"}, Belt{22, "scroll_town_portal"}, Belt{4, std::nullopt}})
    EXPECT_EQ(belt_icon_sprite(b.misc), b.sprite) << b.misc;

  EXPECT_EQ(skill_sprite(26), "button_background");
  EXPECT_EQ(skill_text(26), "Repair");
  EXPECT_EQ(skill_text(28), "Disarm");
  EXPECT_EQ(skill_sprite(14), "skill_lightning");
  // A number without a picture of its own falls back to the plain button, which is also what
  // Repair shows.
  for (std::int32_t other : {0, -1, 35, 4}) EXPECT_EQ(skill_sprite(other), "button_background") << other;
  EXPECT_EQ(skill_text(1), "");

  const engine::Color red = engine::Color::srgba(0.95f, 0.3f, 0.25f, 1);
  // Bit 0x40000 means red, 0x80000 blue and 0x20000 gold. Red is tested first because several bits
  // may be set at once.
  EXPECT_EQ(info_text_colour(0x80000 | 0x40000, false), red) << "red wins over blue";
  EXPECT_EQ(info_text_colour(0x80000, false), engine::Color::srgba(0.45f, 0.6f, 1, 1));
  EXPECT_EQ(info_text_colour(0x20000, false), engine::Color::srgba(0.85f, 0.74f, 0.47f, 1));
  EXPECT_EQ(info_text_colour(0x40000, true), engine::Color::white()) << "a tooltip is always white";

  EXPECT_FLOAT_EQ(experience_fraction(100, 200, 50), 0) << "below the level's start";
  // The arguments are the level's start, its end and the current value: (150 - 100) / (200 - 100)
  // = 0.5.
  EXPECT_FLOAT_EQ(experience_fraction(100, 200, 150), 0.5f);
  EXPECT_FLOAT_EQ(experience_fraction(100, 200, 500), 1);
  // The end lies below the start, so the result is 0 before a negative span can be divided by.
  EXPECT_FLOAT_EQ(experience_fraction(200, 100, 500), 0) << "no span";
  EXPECT_FLOAT_EQ(stamina_fraction(150), 1);

  // A button without a key is the run toggle, the one that sets an option instead of sending a
  // key.
  EXPECT_EQ(button_tooltip(std::nullopt), "Run / Walk");
  EXPECT_EQ(button_tooltip(engine::KeyCode::Tab), "Automap (Tab)");
  // A digit key gives the general belt text, not the number of that one key.
  EXPECT_EQ(button_tooltip(engine::KeyCode::Digit3), "Use belt item (1\u20138)");
}

// The frame is the whole part of rate times seconds. At 0.999 s that is 23 for health and 19 for
// mana, so counting from 0 gives 24 and 20 different frames.
TEST(HudValues, LiquidsStepTwentyFourAndTwentyTimesASecond) {
  // One second holds 24 health frames and 20 mana frames (of a sheet long enough not to wrap).
  std::set<std::uint64_t> health, mana;
  for (int ms = 0; ms < 1000; ++ms) {
    health.insert(liquid_frame(24, ms / 1000.0, 100));
    mana.insert(liquid_frame(20, ms / 1000.0, 100));
  }
  EXPECT_EQ(health.size(), 24u);
  EXPECT_EQ(mana.size(), 20u);
  EXPECT_EQ(liquid_frame(24, 2.0, 10), 8u) << "48 modulo 10";
  EXPECT_EQ(liquid_frame(24, -3.0, 10), 0u) << "a negative clock counts as 0";
  // The product is far beyond 64 bits, and converting such a value to an integer is undefined in
  // C++. It is held at the largest value first, and the modulo then still yields a frame of the
  // sheet.
  EXPECT_EQ(liquid_frame(24, 1e300, 7), std::numeric_limits<std::uint64_t>::max() % 7) << "saturates";
}

// The history holds 2400 samples, two minutes at 20 ticks a second, in rising tick order. The
// 2401st record therefore pushes out tick 1.
TEST(HeroStatusHistoryTest, KeepsTwoMinutesAndRestartsWhereTheRunWentBack) {
  HeroStatusHistory h;
  for (std::uint32_t t = 1; t <= 2401; ++t) record_hero_status(h, t, status_with(static_cast<std::int32_t>(t), 1));
  ASSERT_EQ(h.samples.size(), 2400u);
  EXPECT_EQ(h.samples.front().tick, 2u);
  EXPECT_EQ(h.samples.back().tick, 2401u);

  HeroStatusHistory r;
  for (std::uint32_t t = 10; t <= 20; ++t) record_hero_status(r, t, status_with(static_cast<std::int32_t>(t), 1));
  r.samples.back().info_text = "later";
  // Recording tick 15 after tick 20 drops the samples from 15 onwards, so 10 to 14 and the new one
  // remain. Otherwise the history would mix two runs of the game.
  record_hero_status(r, 15, status_with(-15, 1));
  ASSERT_EQ(r.samples.size(), 6u);
  EXPECT_EQ(r.samples[4].tick, 14u);
  EXPECT_EQ(r.samples.back().tick, 15u);
  EXPECT_EQ(r.samples.back().status.life, -15);
  EXPECT_EQ(r.samples.back().info_text, "") << "a new sample starts without a text";
  record_hero_status(r, 15, status_with(99, 1));
  EXPECT_EQ(r.samples.size(), 6u) << "the same tick twice keeps the second";
  EXPECT_EQ(r.samples.back().status.life, 99);

  // The lookup returns the newest sample not later than the tick asked for, so 400 gives the last
  // one.
  EXPECT_EQ(status_sample_at(r, 12)->tick, 12u);
  EXPECT_EQ(status_sample_at(r, 400)->tick, 15u);
  EXPECT_EQ(status_sample_at(r, 3)->tick, 10u) << "older than every sample: the oldest";
  // The two lookups differ before the first sample: the status falls back to the oldest, but a
  // text from a later moment must not show early.
  EXPECT_EQ(sample_not_after(r, 3), nullptr) << "and no info text then";
  EXPECT_EQ(status_sample_at(HeroStatusHistory{}, 3), nullptr);
}

// A layout folder: ui/ui.resolved.json with the given text and a 4 x 2 PNG per named file.
class LayoutFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / fmt::format("v2a_hud_test_{}", ::getpid());
    fs::create_directories(root_ / "ui");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream closes at the end of the statement, so the file is complete before
  // plan_ui_layout reads it. Writing again replaces the earlier layout.
  void write(const std::string& json) { std::ofstream(root_ / "ui" / "ui.resolved.json") << json; }
  std::string dir() const { return root_.string(); }
  fs::path root_;
};

// Builds the "images" object in the order given. Doubled braces in the format string stand for
// single ones in the JSON. Each sprite is 4 x 2 with an empty frame list.
std::string images_json(const std::vector<std::pair<std::string, std::string>>& sprites) {
  std::string out;
  for (const auto& [name, file] : sprites) {
    if (!out.empty()) out += ",";
    out += fmt::format(R"("{}": {{"file": "{}", "width": 4, "height": 2, "frames": []}})", name, file);
  }
  return "{" + out + "}";
}

// The result has two levels. An empty outer optional means there is no layout to use and nothing
// to report; a filled one holds either the plan or an error text. Each error case starts from the
// four required sprites and spoils one thing.
TEST_F(LayoutFolder, RefusesWhatCannotBeUsedNamingWhy) {
  const std::vector<std::pair<std::string, std::string>> required{
      {"panel_background", "p.png"}, {"health_fill", "h.png"}, {"mana_fill", "m.png"}, {"belt_background", "b.png"}};
  EXPECT_FALSE(plan_ui_layout(std::nullopt)) << "no folder option: nothing, no message";
  EXPECT_FALSE(plan_ui_layout(dir())) << "no layout file: nothing, no message";

  write(fmt::format(R"({{"version": 2, "images": {}}})", images_json(required)));
  ASSERT_TRUE(plan_ui_layout(dir()));
  EXPECT_EQ(plan_ui_layout(dir())->error(), "unsupported V2A UI manifest 2");

  // A parent step, an absolute path, and one that starts inside the folder but climbs out of it.
  for (const std::string unsafe : {"../x.png", "/x.png", "ui/../../x.png"}) {
    auto sprites = required;
    // This sprite is not one of the required four, so the path check covers optional pictures too.
    sprites.emplace_back("potion_health", unsafe);
    write(fmt::format(R"({{"version": 1, "images": {}}})", images_json(sprites)));
    EXPECT_EQ(plan_ui_layout(dir())->error(), "unsafe V2A UI asset path " + unsafe);
  }

  write(fmt::format(R"({{"version": 1, "images": {}}})",
                    images_json({{"panel_background", "p.png"}, {"health_fill", "h.png"}})));
  // belt_background is missing as well, but the check stops at mana_fill.
  EXPECT_EQ(plan_ui_layout(dir())->error(), "missing V2A HUD sprite mana_fill") << "the first missing one only";

  write(fmt::format(R"({{"version": 1, "images": {}, "fonts": {{"formal": {{"file": "../f.ttf"}}}}}})",
                    images_json(required)));
  EXPECT_EQ(plan_ui_layout(dir())->error(), "unsafe V2A UI asset path ../f.ttf");

  write("{\"version\": 1,");
  // The folder does have a layout, so the outer optional is filled and the failure sits inside it.
  EXPECT_FALSE(plan_ui_layout(dir())->has_value()) << "a JSON error ends the load";
}

// The plan comes from the layout text alone; the pictures it names are not written here. A panel
// that fails its check is kept and flagged, and does not stop the HUD from loading.
TEST_F(LayoutFolder, KeepsEverySpriteAndThePanelsAndChecksTheInventoryForTheLog) {
  const std::string panel =
      R"({"size": [400, 300], "grid_rect": [10, 100, 200, 80], "grid_count": [10, 5], "equipment_rects": [],
          "title_rect": [0, 0, 100, 20], "gold_rect": [0, 20, 100, 20], "close_origin": [300, 0]})";
  write(fmt::format(R"({{"version": 1, "images": {}, "panels": {{"inventory": {}}}}})",
                    images_json({{"panel_background", "p.png"},
                                 {"health_fill", "sub/h.png"},
                                 {"mana_fill", "m.png"},
                                 {"belt_background", "b.png"}}),
                    panel));
  const auto plan = plan_ui_layout(dir());
  ASSERT_TRUE(plan && plan->has_value()) << plan->error();
  EXPECT_EQ((*plan)->sprites.size(), 4u);
  // File names are resolved against the ui folder, not the folder passed in.
  EXPECT_EQ((*plan)->sprites.at("health_fill").file, root_ / "ui" / "sub" / "h.png");
  // The frame list in the JSON is empty, so the sprite's own 4 x 2 size supplies the single frame.
  EXPECT_EQ((*plan)->sprites.at("mana_fill").frames, (std::vector<engine::Rect>{{{0, 0}, {4, 2}}}))
      << "a sprite without frames has one over its whole image";
  EXPECT_EQ((*plan)->inventory_valid, false) << "grid 10 x 5: the warning, yet the HUD loads";
  EXPECT_TRUE((*plan)->panels.contains("inventory")) << "stored whole either way";
  EXPECT_FALSE((*plan)->font);
}

TEST(HudTheme, NativeOnlyInTheWorldViewWithTheArtLoaded) {
  // Everything is ready here and no theme is chosen, which means auto. Each check below spoils a
  // copy of this.
  HudThemeInputs ready{.in_game = true,
                       .render_3d = true,
                       .theme = std::nullopt,
                       .converted_models = true,
                       .has_sprites = true,
                       .required_loaded = true};
  EXPECT_TRUE(hud_theme_native(ready));
  // Copies the ready inputs before the change, so no check sees what an earlier one did.
  auto without = [&](auto change) {
    HudThemeInputs in = ready;
    change(in);
    return hud_theme_native(in);
  };
  EXPECT_FALSE(without([](auto& in) { in.converted_models = false; })) << "auto needs the converted models";
  // Asking for the theme by name lifts the need for converted models, but not the need for the 3D
  // view.
  EXPECT_TRUE(without([](auto& in) {
    in.converted_models = false;
    in.theme = "v2a";
  }));
  EXPECT_FALSE(without([](auto& in) {
    in.theme = "v2a";
    in.render_3d = false;
  })) << "the classic view keeps the classic HUD";
  EXPECT_FALSE(without([](auto& in) { in.theme = "classic"; }));
  EXPECT_FALSE(without([](auto& in) { in.in_game = false; }));
  EXPECT_FALSE(without([](auto& in) { in.required_loaded = false; }));
}

// A small inventory whose coordinates are easy to work out by hand. The seven equipment slots are
// 20 wide and start at x 220, so slot 5 spans 320 to 340. Slots 0 to 6 are the equipment and the
// grid's cells follow from 7.
PanelDescription inventory_panel() {
  PanelDescription d;
  d.size = {400, 300};
  d.grid_rect = {0, 100, 200, 80};  // cells of 20 x 20
  d.grid_count = {10, 4};
  for (int i = 0; i < 7; ++i) d.equipment_rects.push_back({220.0f + 20 * static_cast<float>(i), 10, 20, 30});
  d.title_rect = {0, 0, 100, 20};
  d.gold_rect = {0, 20, 100, 20};
  d.close_origin = {300, 200};
  return d;
}

// Takes title, gold and close button from the inventory. It differs in its 10 x 10 grid, the
// missing equipment and a content area of 300 x 150 for the store's lines.
PanelDescription shop_panel() {
  PanelDescription d = inventory_panel();
  d.grid_count = {10, 10};
  d.equipment_rects.clear();
  d.content_rect = std::array<float, 4>{20, 40, 300, 150};
  return d;
}

std::shared_ptr<InteractionSnapshot> open_inventory() {
  auto s = std::make_shared<InteractionSnapshot>();
  s->version = 1;
  s->revision = 7;
  s->panelFlags = SnapshotPanelInventory;
  // -1 marks an entry without a picture, so ready_panels waits for none until a test sets a key.
  for (auto& item : s->items) item.iconKey = -1;
  return s;
}

engine::Handle<engine::Image> some_image() {
  // The store is static so that it outlives the call and the handles it gave out. Each call adds a
  // new image.
  static engine::Assets<engine::Image> images;
  return images.add(engine::Image::new_fill(2, 2, {1, 2, 3, 255}, engine::TextureFormat::Rgba8UnormSrgb));
}

// A native panel replaces the core's as a whole, so one missing picture or piece of art is enough
// to keep it back. The art holds pointers to the descriptions, which must outlive it.
TEST(PanelReadiness, EveryPictureAndEveryPieceOfArtOrNoPanel) {
  const PanelDescription inventory = inventory_panel(), shop = shop_panel();
  PanelArt art{true, true, true, &inventory, &shop};
  auto s = open_inventory();
  // Record 9 now needs picture 30, which the cache does not hold yet.
  s->items[9].iconKey = 30;
  std::map<std::int32_t, engine::Handle<engine::Image>> pictures;
  EXPECT_EQ(ready_panels(*s, art, pictures), 0u) << "an unfetched picture leaves the core's inventory";
  pictures.emplace(30, some_image());
  EXPECT_EQ(ready_panels(*s, art, pictures), kPanelInventory);
  // The result is a set of bits, so both panels can be ready at once.
  s->panelFlags |= SnapshotPanelStore;
  EXPECT_EQ(ready_panels(*s, art, pictures), kPanelInventory | kPanelStore) << "a store with no lines";

  PanelArt no_close = art;
  no_close.close_loaded = false;
  EXPECT_EQ(ready_panels(*s, no_close, pictures), 0u) << "without panel_close neither panel";

  PanelDescription five = inventory_panel();
  five.grid_count = {10, 5};
  PanelDescription six = inventory_panel();
  six.equipment_rects.pop_back();
  PanelDescription no_title = inventory_panel();
  // A title without width: the fields must have a size, not merely be present.
  no_title.title_rect = {0, 0, 0, 20};
  for (const PanelDescription* bad : {&five, &six, &no_title}) {
    PanelArt a = art;
    a.inventory = bad;
    // Masked to the inventory's bit, because a faulty inventory says nothing about the store.
    EXPECT_EQ(ready_panels(*s, a, pictures) & kPanelInventory, 0u);
  }
  PanelDescription shop_grid = shop_panel();
  shop_grid.grid_count = {10, 4};
  PanelArt a = art;
  a.shop = &shop_grid;
  EXPECT_EQ(ready_panels(*s, a, pictures) & kPanelStore, 0u) << "a shop grid other than 10 x 10";
}

TEST(PanelReadiness, StorePicturesKnown) {
  std::map<std::int32_t, engine::Handle<engine::Image>> pictures;
  EXPECT_TRUE(store_items_known({}, pictures)) << "no records, even with an empty cache";
  std::vector<SnapshotStoreEntry> lines(3);
  for (auto& l : lines) l.iconKey = -1;
  EXPECT_TRUE(store_items_known(lines, pictures));
  lines[1].iconKey = 5;
  // One unknown picture among three lines is enough for a no.
  EXPECT_FALSE(store_items_known(lines, pictures));
  pictures.emplace(5, some_image());
  EXPECT_TRUE(store_items_known(lines, pictures));
}

TEST(PanelPlacementTest, FitsTheWindowKeepingTheAspect) {
  PanelDescription d;
  d.size = {1000, 1000};
  // The panel takes 0.73 of the window's height, 730 pixels each way. The canvas is stretched over
  // the window, so the scales differ (0.4672 and 0.5256) just so that the panel still looks
  // square.
  const PanelPlacement p = place_panel(d, {2000, 1000}, {1280, 720}, PanelCorner::TopRight);
  EXPECT_FLOAT_EQ(p.sx, 0.73f * 1280 / 2000);
  EXPECT_FLOAT_EQ(p.sy, 0.73f * 720 / 1000);
  EXPECT_FLOAT_EQ(p.rect()[2], 1280) << "at the right edge";
  EXPECT_FLOAT_EQ(p.rect()[1], 0);
  // to_panel undoes the placement: ten panel pixels from the left edge come back as 10.
  const auto q = p.to_panel(p.ox + 10 * p.sx, 20 * p.sy);
  EXPECT_NEAR(q[0], 10, 1e-4);
  EXPECT_NEAR(q[1], 20, 1e-4);
  // A window without a size must not end in a division by zero.
  EXPECT_FLOAT_EQ(place_panel(d, {0, 0}, {1280, 720}, PanelCorner::TopLeft).ox, 0);
}

TEST(PanelFingerprint, PointerCountsOnlyWithAPanelShown) {
  auto s = open_inventory();
  // Varies the panel mask and the pointer's x; windows, snapshot and y stay the same.
  const auto at = [&](std::uint32_t mask, float x) {
    return panels_fingerprint(mask, {800, 600}, {640, 480}, s.get(), x, 5);
  };
  EXPECT_EQ(at(0, 1), at(0, 300)) << "pointer moves with no panel shown: no rebuild";
  EXPECT_NE(at(1, 1), at(1, 300)) << "over a shown panel every move rebuilds";
  const auto before = at(1, 1);
  // The revision stays at 7, so the gold itself must enter the fingerprint.
  s->gold = 5;
  EXPECT_NE(at(1, 1), before);
}

TEST(PanelTooltip, SitsAboveAndLeftOfThePointer) {
  // The box is 260 wide and ends 10 left of and 10 above the pointer: 390 and 290 for (400, 300).
  EXPECT_EQ(tooltip_rect("", 400, 300, 640), (Corners{130, 274, 390, 290})) << "an empty text: a 16-pixel box";
  // 16 pixels of padding plus 20 for each of the two lines.
  EXPECT_EQ(tooltip_rect("a\nb\n", 400, 300, 640)[3] - tooltip_rect("a\nb\n", 400, 300, 640)[1], 56)
      << "the trailing empty line does not count";
  // The pointer at (5, 5) would push the box past the left and top edges, so it starts at 0. The
  // canvas is 200 wide, which also limits the width.
  EXPECT_EQ(tooltip_rect("a\nb", 5, 5, 200), (Corners{0, 0, 200, 56})) << "kept on the canvas";
}

TEST(StoreLines, SecondAndThirdLinesOfAnEntrySelectItsFirst) {
  std::vector<SnapshotStoreEntry> lines(4);
  const int numbers[] = {2, 8, 9, 10};
  const int choosable[] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    lines[i].line = numbers[i];
    lines[i].choosable = choosable[i];
  }
  EXPECT_EQ(store_line_target(lines, 0, true), 2u);
  EXPECT_EQ(store_line_target(lines, 2, true), 8u);
  EXPECT_EQ(store_line_target(lines, 3, true), 8u);
  EXPECT_EQ(store_line_target(lines, 3, false), std::nullopt) << "without a scrolling list";
  // The entry's choosable line is now 20, but the clicked one is 22 and outside the list, so the
  // walk back does not start.
  lines[3].line = 22;
  lines[2].line = 21;
  lines[1].line = 20;
  EXPECT_EQ(store_line_target(lines, 3, true), std::nullopt) << "outside lines 5 to 20 inert";
}

// The inventory panel drawn into a world of its own, with the pointer over a cell.
struct InventoryDrawing : ::testing::Test {
  // Held by pointer so that a test can swap in an empty world; nodes of an earlier draw would
  // otherwise be counted again.
  std::unique_ptr<ecs::World> world = std::make_unique<ecs::World>();
  NativeUi ui;
  NativePanels panels;
  std::shared_ptr<InteractionSnapshot> s = open_inventory();
  PanelPlacement placement;
  void SetUp() override {
    ui.panels["inventory"] = inventory_panel();
    ui.sprites["inventory_v1_background"] = {{{{0, 0}, {4, 2}}}, {}};
    ui.sprites["panel_close"] = {{{{0, 0}, {4, 2}}}, {}};
    panels.viewport = {640, 480};
    // Must be the placement the drawing itself arrives at, since the pointer positions are
    // computed from it. The first test compares the two.
    placement = place_panel(ui.panels["inventory"], panels.viewport, {640, 480}, PanelCorner::TopRight);
    // A two-by-three item whose top-left cell is cell 12 (slot 19): inventory item 0, record 7.
    SnapshotItemEntry& item = s->items[7];
    item.iconKey = 40;
    item.iconWidth = 28;
    item.iconHeight = 84;
    item.slot = 19;
    item.width = 2;
    item.height = 3;
    item.usable = 1;
    std::snprintf(item.tooltip, sizeof item.tooltip, "Long Sword");
    // The cell at the item's top left holds its number plus one, here 1 for item 0, and the other
    // covered cells hold the negative, -1. Zero means empty. Two columns and three rows of a grid
    // ten wide give the steps of 1 and 10.
    for (int cell : {12, 13, 22, 23, 32, 33}) s->inventoryGrid[cell] = cell == 12 ? 1 : -1;
    panels.pictures.emplace(40, some_image());
  }
  std::optional<HoveredText> draw_over_cell(int cell) {
    // Aims at the cell's centre: cell 12 is column 2 of row 1, so (50, 130) in panel pixels.
    const float x = static_cast<float>(cell % 10) * 20 + 10, y = 100 + static_cast<float>(cell / 10) * 20 + 10;
    return draw_at(x, y);
  }
  // Turns panel pixels into canvas units. The y needs no offset because the panel rests against
  // the top edge.
  std::optional<HoveredText> draw_at(float panel_x, float panel_y) {
    const ecs::Entity root = world->spawn(engine::Node{});
    return build_inventory_panel(*world, root, *s, panels, ui, {640, 480},
                                 {placement.ox + panel_x * placement.sx, panel_y * placement.sy});
  }
  std::vector<engine::Node> highlights() {
    std::vector<engine::Node> out;
    engine::render::detail::for_each<const engine::Node&, const engine::BackgroundColor&>(*world, [&](auto item) {
      // The highlight has no marker of its own and is recognised by its exact colour, so a change
      // of that colour in the drawing has to be made here too.
      if (std::get<1>(item).color == engine::Color::srgba(0.4f, 0.34f, 0.15f, 0.38f)) out.push_back(std::get<0>(item));
    });
    return out;
  }
};

// Cells that hold a negative number must lead back to the item's first cell. The same text and a
// single highlight over all six cells are expected whichever one the pointer is on.
TEST_F(InventoryDrawing, AnItemOverSixCellsHighlightsWholeFromAnyOfThem) {
  for (int cell : {12, 13, 22, 23, 32, 33}) {
    world = std::make_unique<ecs::World>();
    const auto hovered = draw_over_cell(cell);
    ASSERT_TRUE(hovered) << cell;
    EXPECT_EQ(hovered->text, "Long Sword");
    EXPECT_FALSE(hovered->red);
    const auto nodes = highlights();
    ASSERT_EQ(nodes.size(), 1u) << cell;
    // Column 2 and row 1 give (40, 120), and 2 x 3 cells give 40 x 60. The node stores this as
    // percentages of the 640 x 480 canvas.
    const Corners whole = placement.map({40, 120, 40, 60});
    EXPECT_NEAR(nodes[0].left.value, whole[0] / 640 * 100, 1e-3);
    EXPECT_NEAR(nodes[0].width.value, (whole[2] - whole[0]) / 640 * 100, 1e-3);
    EXPECT_NEAR(nodes[0].height.value, (whole[3] - whole[1]) / 480 * 100, 1e-3);
  }
  world = std::make_unique<ecs::World>();
  EXPECT_EQ(draw_over_cell(14), std::nullopt) << "an empty cell";
  EXPECT_TRUE(highlights().empty());
  EXPECT_EQ(draw_at(305, 205), std::nullopt) << "the close button";
  // The drawing leaves the panel's rectangle behind, and panel_click tests the pointer against it.
  EXPECT_EQ(panels.inventory_rect, placement.rect());
}

// Three entries share picture 40 and differ only in their tint: the ghost in slot 5, the unusable
// weapon in slot 0 and the ordinary sword in the grid.
TEST_F(InventoryDrawing, TheTwoHandedShadowCopyIsGreyAndFaint) {
  SnapshotItemEntry& copy = s->items[5];
  copy.iconKey = 40;
  copy.iconWidth = copy.iconHeight = 28;
  copy.slot = 5;
  copy.quality = SnapshotQualityGhost;
  copy.usable = 1;
  std::snprintf(copy.tooltip, sizeof copy.tooltip, "Great Axe");
  SnapshotItemEntry& unusable = s->items[0];
  // Copies the whole record, tooltip included, before slot, quality and usability are changed.
  unusable = copy;
  unusable.slot = 0;
  unusable.quality = 1;
  unusable.usable = 0;
  const auto hovered = draw_at(220 + 5 * 20 + 5, 20);
  ASSERT_TRUE(hovered);
  EXPECT_EQ(hovered->text, "Great Axe") << "hovering slot 5 shows the weapon's text";
  std::vector<engine::Color> tints;
  engine::render::detail::for_each<const engine::ImageNode&>(*world, [&](const engine::ImageNode& image) {
    // Selects by picture, which leaves the panel's background and close button out of the count.
    if (image.image == panels.pictures.at(40)) tints.push_back(image.color);
  });
  EXPECT_EQ(tints.size(), 3u);
  EXPECT_EQ(std::ranges::count(tints, engine::Color::srgba(0.75f, 0.75f, 0.75f, 0.35f)), 1);
  EXPECT_EQ(std::ranges::count(tints, engine::Color::srgba(1.0f, 0.5f, 0.5f, 1.0f)), 1);
  EXPECT_EQ(std::ranges::count(tints, engine::Color::white()), 1);
  // This draws a second panel into the same world, so it has to come after the tints were counted.
  EXPECT_TRUE(draw_at(225, 20)->red) << "an unusable item's tooltip is red";
}

TEST(StoreDrawing, AStoreWithNoLinesStillShowsItsFrame) {
  ecs::World world;
  NativeUi ui;
  ui.panels["shop"] = shop_panel();
  ui.sprites["shop_background"] = {{{{0, 0}, {4, 2}}}, {}};
  ui.sprites["panel_close"] = {{{{0, 0}, {4, 2}}}, {}};
  NativePanels panels;
  panels.viewport = {640, 480};
  InteractionSnapshot s{};
  s.panelFlags = SnapshotPanelStore;
  s.gold = 0;
  const ecs::Entity root = world.spawn(engine::Node{});
  // No lines and no hovered text, yet the call must still build the frame with title and gold.
  EXPECT_EQ(build_store_panel(world, root, s, panels, ui, {640, 480}, {10, 10}), std::nullopt);
  EXPECT_TRUE(panels.store_lines.empty());
  ASSERT_TRUE(panels.store_rect);
  EXPECT_FLOAT_EQ((*panels.store_rect)[0], 0) << "at the top-left corner";
  std::vector<std::string> texts;
  engine::render::detail::for_each<const engine::Text&>(world, [&](const engine::Text& t) { texts.push_back(t.text); });
  EXPECT_EQ(texts, (std::vector<std::string>{"Trade", "Gold: 0"}));

  // One selectable line 12 high at y 0 and its second line: rows of the 300-unit text space over the
  // content's 150 panel pixels; hovering the second line highlights it and selects the first.
  s.storeLineCount = 2;
  s.storeHasScrollbar = 1;
  s.storeLines[0] = {6, 0, 12, 250, -1, 1, 0, 0, "Potion of Healing"};
  s.storeLines[1] = {7, 12, 12, 0, -1, 0, 0, 0, "Heals"};
  const PanelPlacement p = place_panel(ui.panels["shop"], panels.viewport, {640, 480}, PanelCorner::TopLeft);
  // 300 units of text space fall on 150 panel pixels, so the second line at 12 starts 6 pixels
  // into the content, at 46.
  const float k = 150.0f / 300;
  const float second_top = (12 * k + 40) * p.sy;
  // Cleared so that the two lines counted below come from this draw.
  panels.store_lines.clear();
  // The pointer is one canvas unit below the second line's top edge, well inside the row.
  build_store_panel(world, root, s, panels, ui, {640, 480}, {(20 + 50) * p.sx, second_top + 1});
  ASSERT_EQ(panels.store_lines.size(), 2u);
  // The second line's rectangle carries the number of the first, which is how a click on it
  // selects the entry.
  EXPECT_EQ(panels.store_lines[1].line, 6u);
  EXPECT_NEAR(panels.store_lines[1].rect[1], second_top, 1e-3);
  EXPECT_NEAR(panels.store_lines[0].rect[0], (20 + 12) * p.sx, 1e-3) << "12 panel pixels of margin";

  // A taller list (a line ending at 420) is compressed to the content's height.
  s.storeLines[1] = {21, 408, 12, 0, -1, 1, 0, 0, "Leave"};
  panels.store_lines.clear();
  build_store_panel(world, root, s, panels, ui, {640, 480}, {0, 0});
  ASSERT_EQ(panels.store_lines.size(), 2u);
  EXPECT_NEAR(panels.store_lines[1].rect[3], (40 + 150) * p.sy, 1e-3);
  EXPECT_NEAR(panels.store_lines[0].rect[3] - panels.store_lines[0].rect[1], 12 * 150.0f / 420 * p.sy, 1e-3);
}

// The click handling over an inventory drawn at the top-right corner of a 640 x 480 canvas.
struct PanelClicks : ::testing::Test {
  NativeUi ui;
  NativePanels panels;
  PanelPlacement placement;
  void SetUp() override {
    ui.active = true;
    ui.panels["inventory"] = inventory_panel();
    panels.snapshot = open_inventory();
    panels.viewport = {640, 480};
    placement = place_panel(ui.panels["inventory"], panels.viewport, {640, 480}, PanelCorner::TopRight);
    // Set by hand because nothing is drawn here; without the rectangle the panel would not count
    // as shown.
    panels.inventory_rect = placement.rect();
  }
  // The pointer is in whole pixels, so the click can land up to one canvas unit left of and above
  // the point asked for.
  HostInputRecord click_at(float panel_x, float panel_y, std::uint32_t buttons) const {
    HostInputRecord r{};
    r.pointerX = static_cast<std::int32_t>(std::floor(placement.ox + panel_x * placement.sx));
    r.pointerY = static_cast<std::int32_t>(std::floor(panel_y * placement.sy));
    r.buttonsPressed = r.buttonsHeld = buttons;
    return r;
  }
};

TEST_F(PanelClicks, RightClickOnASlotUsesItWithThePointInsideTheSlot) {
  const HostInputRecord r = click_at(55, 125, input::kButtonRight);
  const auto click = panel_click(panels, ui, {640, 480}, r);
  ASSERT_TRUE(click && click->command);
  EXPECT_EQ(click->command->type, InteractionUse);
  // The expected slot is worked out from the rounded pointer, not from (55, 125). Column 2 and row
  // 1 give 7 + 2 + 10 = 19.
  const auto [qx, qy] = placement.to_panel(static_cast<float>(r.pointerX), static_cast<float>(r.pointerY));
  const std::uint32_t slot = 7 + static_cast<std::uint32_t>(qx / 20) + 10 * static_cast<std::uint32_t>((qy - 100) / 20);
  EXPECT_EQ(click->command->index, static_cast<std::int32_t>(slot));
  // The command carries the position inside the slot as a fraction, with 1 excluded because that
  // point belongs to the next slot.
  for (float v : {click->command->x, click->command->y}) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 1);
  }
  const auto left = panel_click(panels, ui, {640, 480}, click_at(55, 125, input::kButtonLeft | input::kButtonRight));
  EXPECT_EQ(left->command->type, InteractionClick) << "left wins";
}

// At a scale of 1 the cell borders fall on whole pixels, which lets the test hit them exactly.
// Pixel 589 is 19 into the grid and still slot 7; 590 is exactly 20 and already slot 8.
TEST_F(PanelClicks, ACellsRightEdgeBelongsToTheNextCell) {
  // A panel 430 wide on a 1000 x 1000 window and canvas: one panel pixel is one canvas pixel.
  ui.panels["inventory"].size = {430, 300};
  panels.viewport = {1000, 1000};
  const PanelPlacement exact =
      place_panel(ui.panels["inventory"], panels.viewport, {1000, 1000}, PanelCorner::TopRight);
  ASSERT_FLOAT_EQ(exact.sx, 1);
  ASSERT_FLOAT_EQ(exact.ox, 570);
  panels.inventory_rect = exact.rect();
  HostInputRecord r{};
  r.buttonsPressed = input::kButtonLeft;
  // Ten pixels into the first row, which spans 100 to 120.
  r.pointerY = 110;
  struct Case {
    std::int32_t x, slot;
  };
  for (const Case c : {Case{570, 7}, Case{589, 7}, Case{590, 8}, Case{609, 8}, Case{610, 9}}) {
    r.pointerX = c.x;
    const auto click = panel_click(panels, ui, {1000, 1000}, r);
    ASSERT_TRUE(click && click->command) << c.x;
    EXPECT_EQ(click->command->index, c.slot) << c.x;
    EXPECT_LT(click->command->x, 1) << c.x;
  }
  // The outer rectangle includes its far edges, unlike the cells. The click is therefore the
  // panel's, but without a command.
  r.pointerX = 1000;
  r.pointerY = 0;
  const auto corner = panel_click(panels, ui, {1000, 1000}, r);
  ASSERT_TRUE(corner) << "the panel's outer corner is still the panel";
  EXPECT_EQ(corner->command, std::nullopt);
}

TEST_F(PanelClicks, CloseButtonStoreClicksAndWhatIsNotThePanels) {
  EXPECT_EQ(panel_click(panels, ui, {640, 480}, click_at(310, 210, input::kButtonLeft))->command,
            (PanelCommand{InteractionCloseInventory, 0, 0, 0}));
  HostInputRecord outside{};
  outside.pointerX = 5;
  outside.pointerY = 400;
  outside.buttonsPressed = input::kButtonLeft;
  // An empty result leaves the click to the core. A result without a command is different: the
  // panel takes the click and sends nothing.
  EXPECT_EQ(panel_click(panels, ui, {640, 480}, outside), std::nullopt) << "not the panels' click";
  panels.store_rect = Corners{0, 0, 100, 100};
  panels.store_lines.push_back({{10, 10, 90, 20}, 12});
  // The same click means something else once a store is open: outside its panel it leaves the
  // store.
  EXPECT_EQ(panel_click(panels, ui, {640, 480}, outside)->command, (PanelCommand{InteractionStoreLeave, 0, 0, 0}));
  HostInputRecord line{};
  line.pointerX = 50;
  // The bottom edge of the line's rectangle, which still counts as a hit.
  line.pointerY = 20;
  line.buttonsPressed = input::kButtonLeft;
  EXPECT_EQ(panel_click(panels, ui, {640, 480}, line)->command, (PanelCommand{InteractionStoreSelect, 12, 0, 0}));
  line.buttonsPressed = 0;
  line.wheelY = -1;
  const auto wheel = panel_click(panels, ui, {640, 480}, line);
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->command, std::nullopt) << "no list: the wheel sends nothing";
  take_click(line);
  EXPECT_EQ(line.wheelY, 0) << "but is still taken";

  // Taking a click removes the left button from held and pressed and reports it as released, so
  // the core does not see it stay down. The middle button is left alone, and the hover target is
  // cleared so the click cannot reach the world beneath.
  HostInputRecord held{};
  held.buttonsHeld = input::kButtonLeft | input::kButtonMiddle;
  held.buttonsPressed = input::kButtonLeft;
  held.hoverTarget = 9;
  take_click(held);
  EXPECT_EQ(held.buttonsHeld, input::kButtonMiddle);
  EXPECT_EQ(held.buttonsPressed, 0u);
  EXPECT_EQ(held.buttonsReleased, input::kButtonLeft);
  EXPECT_EQ(held.hoverTarget, 0u);
  EXPECT_EQ(held.hoverTileX, -1);
}

// Shift is bit 1 and Control is bit 2, so both together give 3, and releasing one leaves the
// other.
TEST(PanelModifiers, ShiftControlAndBoth) {
  engine::ButtonInput<engine::KeyCode> keys;
  EXPECT_EQ(command_modifiers(&keys), 0);
  keys.press(engine::KeyCode::ShiftLeft);
  EXPECT_EQ(command_modifiers(&keys), 1);
  keys.press(engine::KeyCode::ControlRight);
  EXPECT_EQ(command_modifiers(&keys), 3);
  keys.release(engine::KeyCode::ShiftLeft);
  EXPECT_EQ(command_modifiers(&keys), 2);
}

// The mask passes through while both of the first two flags hold and the last does not. A result
// of 0 leaves the panels to the core.
TEST(PanelMask, PausedTimeTravelHandsThePanelsBack) {
  EXPECT_EQ(apply_native_panel_mask(3, true, true, false), 3u);
  EXPECT_EQ(apply_native_panel_mask(3, true, true, true), 0u);
  EXPECT_EQ(apply_native_panel_mask(3, false, true, false), 0u);
  EXPECT_EQ(apply_native_panel_mask(3, true, false, false), 0u);
}

// A HUD button is turned into a key for the core: down in the frame of the click, nothing in the
// next, up in the one after. The waiting release lives in a list owned by the caller, so the same
// list must be passed every frame.
TEST(HudButtons, KeyDownThenUpTwoFramesLaterAndTheRunToggle) {
  NativeUi ui;
  ui.active = true;
  ui.hud_rect = {0, 600, 1280, 720};
  // The first button has no key and is the run toggle.
  ui.buttons = {{std::nullopt, {10, 610, 20, 620}}, {engine::KeyCode::KeyI, {30, 610, 40, 620}}};
  std::vector<PendingRelease> releases;
  HostInputRecord r{};
  r.pointerX = 35;
  r.pointerY = 615;
  r.buttonsPressed = r.buttonsHeld = input::kButtonLeft;
  ASSERT_TRUE(press_hud_buttons_on(ui, 0, false, r, releases));
  ASSERT_EQ(r.keyCount, 1u);
  EXPECT_EQ(r.keys[0].pressed, 1);
  EXPECT_EQ(r.buttonsHeld & input::kButtonLeft, 0u) << "the click is the HUD's";
  EXPECT_EQ(r.hoverTarget, 0u);
  // Kept to check that the key released later is the one pressed here.
  const std::int32_t key = r.keys[0].key;

  HostInputRecord next{};
  press_hud_buttons_on(ui, 0, false, next, releases);
  EXPECT_EQ(next.keyCount, 0u) << "held through the next frame";
  HostInputRecord after{};
  press_hud_buttons_on(ui, 0, false, after, releases);
  ASSERT_EQ(after.keyCount, 1u);
  EXPECT_EQ(after.keys[0].key, key);
  EXPECT_EQ(after.keys[0].pressed, 0);
  // A release is sent once and then forgotten.
  EXPECT_TRUE(releases.empty());

  HostInputRecord run{};
  run.pointerX = 10;
  // The bottom-left corner of the run button's rectangle, so edges count as inside.
  run.pointerY = 620;  // on the edge
  run.buttonsPressed = input::kButtonLeft;
  press_hud_buttons_on(ui, 0, false, run, releases);
  // Running is switched by an option bit, with no key and therefore nothing to release later.
  EXPECT_EQ(run.options & input::kOptionToggleRun, input::kOptionToggleRun);
  EXPECT_EQ(run.keyCount, 0u);

  HostInputRecord world_click{};
  world_click.pointerX = 10;
  // Well above the HUD, which starts at y 600.
  world_click.pointerY = 100;
  world_click.buttonsPressed = input::kButtonLeft;
  EXPECT_FALSE(press_hud_buttons_on(ui, 0, false, world_click, releases)) << "off the HUD the click is the core's";
  EXPECT_FALSE(press_hud_buttons_on(ui, 0x10, false, run, releases)) << "a classic panel that hides the HUD";
  EXPECT_FALSE(press_hud_buttons_on(ui, 0, true, run, releases)) << "the host's pause menu holds the pointer";
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_ui
