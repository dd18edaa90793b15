// The host front end over the fake core: the command flow (focus, scroll, the select wait, pad repeats,
// the pointer, the introduction and the calibration guard), the menu's canvas and layout, the art's
// folder and interface-art rules, the introduction's switches and clock, and the stage's motion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/frame/brightness_calibration.hpp"
#include "app/interface/frontend/assets.hpp"
#include "app/interface/frontend/canvas.hpp"
#include "app/interface/frontend/frontend.hpp"
#include "app/interface/frontend/intro/intro.hpp"
#include "app/interface/frontend/menu.hpp"
#include "app/interface/frontend/menu_input.hpp"
#include "app/interface/frontend/stage.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/frame/asset_path.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/core/core_start.hpp"
#include "engine/time/time.hpp"
#include "fake_core.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::frontend {
namespace {

namespace fs = std::filesystem;
using engine::KeyCode;

// One menu row as core_screen writes it. A row given only by its label, as in {"Aldric"}, can be
// chosen, because enabled defaults to true.
struct Row {
  std::string label;
  bool enabled = true;
};

// The core's record of a screen.
void core_screen(std::uint32_t stage, const std::vector<Row>& rows, std::int32_t selected, std::uint32_t revision,
                 std::string_view hero = "", std::int32_t hero_class = 0) {
  ::FrontendState r{};
  r.version = FrontendStateVersion;
  r.screenKind = stage;
  r.serial = revision;
  r.selected = selected;
  r.heroClass = hero_class;
  // The rows must fit the record's entries array; the longest list in these tests has 20.
  r.entryCount = static_cast<std::uint32_t>(rows.size());
  // Capped one byte short of the field, so that the zeros from r{} still end the name. The row
  // labels below are cut at 159 bytes in the same way.
  std::memcpy(r.heroName, hero.data(), std::min(hero.size(), sizeof r.heroName - 1));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::memcpy(r.entries[i].text, rows[i].label.data(), std::min(rows[i].label.size(), std::size_t{159}));
    r.entries[i].enabled = rows[i].enabled ? 1 : 0;
  }
  auto& bytes = fake_core::state().frontend;
  // The fake core holds the record as raw bytes, so the buffer takes the record's exact size and a
  // whole copy of it. Each call replaces the screen before it.
  bytes.resize(sizeof r);
  std::memcpy(bytes.data(), &r, sizeof r);
}

std::vector<Row> rows(std::size_t n) {
  std::vector<Row> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({"Row " + std::to_string(i)});
  return out;
}

using Command = std::array<std::uint32_t, 3>;  // revision, type, index

// A world with the core (fake), an offscreen 1600 x 900 view whose canvas is the window (scale 1) and
// whose pointer is the record's, the frame's input and a clock the test moves.
class FrontWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_core::reset();
    // Commands are accepted unless a test turns this off; FocusFlowTable does so to see what a
    // refused one leads to.
    fake_core::state().frontend_accept = true;
    auto core = core::start_game_core({}, 8, 4);
    ASSERT_TRUE(core.has_value());
    w.insert_non_send_resource(std::move(*core));
    HostOptions o;
    o.offscreen = true;
    o.window_width = o.ui_width = 1600;
    o.window_height = o.ui_height = 900;
    w.insert_resource(o);
    w.insert_resource(FrontendState{});
    w.insert_resource(intro::IntroState{});
    w.insert_resource(FrontendModalGuard{});
    w.insert_resource(input::PendingInput{});
    w.insert_resource(engine::Time{});
    w.insert_resource(SceneState{});
    w.insert_resource(engine::ButtonInput<KeyCode>{});
  }
  // Drops the core handle while the fixture is still whole, before the member w is destroyed.
  void TearDown() override { w.remove_non_send_resource<core::CoreHandle>(); }

  // The record the next frame reads. Tests queue input here and, after frame(), look at what the
  // front end left in it for the core.
  HostInputRecord& in() { return w.resource_mut<input::PendingInput>().record; }
  FrontendState& s() { return w.resource_mut<FrontendState>(); }
  // Appends one key event without resetting the count, so several calls before a frame queue
  // several keys. The key must have an SDL code, since the lookup's result is dereferenced.
  void key(KeyCode k, bool repeat = false) {
    auto& r = in();
    r.keys[r.keyCount++] = {static_cast<std::int32_t>(*keys::keycode_to_sdl(k)), 0, 1,
                            static_cast<std::uint8_t>(repeat)};
  }
  void point(float x, float y) {
    in().pointerX = static_cast<std::int32_t>(x);
    in().pointerY = static_cast<std::int32_t>(y);
  }
  // The clock moves only here. Frames run without a call between them share one moment, which is
  // what makes the wait and repeat times below exact.
  void advance(double seconds) {
    w.resource_mut<engine::Time>().advance_by(
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(seconds)));
  }
  // One frame: the guard and the command flow; `pad` is the record's raw pad word for it.
  void frame(std::uint32_t pad = 0) {
    // Overwritten on each call, so a plain frame() also lets go of a pad button held in the frame
    // before.
    in().padButtons = pad;
    // The guard goes first, so that the input step sees this frame's decision on whether a held
    // key is kept from the menu.
    update_frontend_modal_guard(w);
    handle_frontend_input(w);
  }
  // Hands over the commands sent so far and empties the list, so each check sees only what came
  // after the last take().
  std::vector<Command> take() { return std::exchange(fake_core::state().frontend_commands, {}); }

  ecs::World w;
};

constexpr std::uint32_t kPadDown = 1u << 12, kPadSouth = 1u << 0;

// The steps share one world and build on each other's focus, clock and pointer. A new revision
// number marks a new screen, so the order of the steps matters.
TEST_F(FrontWorld, FocusFlowTable) {
  // The core selecting row 10 of 12 on a new screen: the window ends on it.
  core_screen(2, rows(12), 10, 5);
  frame();
  EXPECT_TRUE(s().mirrored);
  EXPECT_EQ(s().focus, 10u);
  // Eight rows are visible: with row 10 at the bottom the window starts at 10 - 7 = 3.
  EXPECT_EQ(s().scroll, 3u);
  EXPECT_TRUE(take().empty()) << "following the core sends nothing";

  // Down on the last row wraps to the first enabled row; each step tells the core.
  std::vector<Row> some = rows(5);
  // Focus starts on row 4, the last. One step down wraps to row 0, which is disabled, and goes on
  // to row 1.
  some[0].enabled = false;
  core_screen(2, some, 4, 6);
  frame();
  key(KeyCode::ArrowDown);
  frame();
  EXPECT_EQ(s().focus, 1u);
  EXPECT_EQ(take(), (std::vector<Command>{{6, FrontendCommandFocus, 1}}));
  EXPECT_EQ(in().keyCount, 0u) << "the core gets no keys while the host draws the menu";

  // Rows that shrink under the same revision keep the focus on a row.
  core_screen(2, rows(1), 4, 6);
  frame();
  // The core's index 4 and the old focus 1 both lie past the only row left, so the focus falls
  // back to 0.
  EXPECT_EQ(s().focus, 0u);
  EXPECT_EQ(s().scroll, 0u);

  // With every row disabled the focus stays put.
  std::vector<Row> none = rows(3);
  // The focus still follows the core onto row 2 although it is disabled; the arrow key then finds
  // no row to move to.
  for (Row& r : none) r.enabled = false;
  core_screen(2, none, 2, 7);
  frame();
  key(KeyCode::ArrowUp);
  frame();
  EXPECT_EQ(s().focus, 2u);

  // Enter 0.1 s after a select is ignored; at 0.18 s it is taken.
  core_screen(1, rows(4), 0, 8);
  frame();
  // Discards anything sent by the steps above, so the next comparison holds the Enter alone.
  take();
  key(KeyCode::Enter);
  frame();
  EXPECT_EQ(take(), (std::vector<Command>{{8, FrontendCommandChoose, 0}}));
  advance(0.1);
  key(KeyCode::Enter);
  frame();
  EXPECT_TRUE(take().empty());
  // 0.1 + 0.08 = 0.18 s since the select that was taken. The ignored Enter did not restart the
  // wait, or this press would come only 0.08 s into it.
  advance(0.08);
  key(KeyCode::Enter);
  frame();
  EXPECT_EQ(take().size(), 1u);
  // A refused back still starts the wait.
  advance(1);
  fake_core::state().frontend_accept = false;
  key(KeyCode::Escape);
  frame();
  advance(0.1);
  key(KeyCode::Escape);
  frame();
  // The fake core logs a command even when it refuses it. The first Escape is therefore listed,
  // and the second, 0.1 s later, falls within the wait and is not sent.
  EXPECT_EQ(take(), (std::vector<Command>{{8, FrontendCommandBack, 0}}));
  fake_core::state().frontend_accept = true;

  // While the intro plays no input reaches the core or the menu.
  w.resource_mut<intro::IntroState>().playing = true;
  // Puts the select wait well behind, so that only the intro can be what holds the input back.
  advance(1);
  key(KeyCode::Enter);
  // Inside the first visible row, where the click below would choose it if the menu saw it.
  point(300, 340);
  in().buttonsPressed = input::kButtonLeft;
  frame(kPadSouth);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(in().keyCount, 0u);
  EXPECT_EQ(in().buttonsPressed, 0u);
  EXPECT_EQ(std::tie(in().pointerX, in().pointerY), std::make_tuple(0, 0)) << "the pointer goes too";
  EXPECT_EQ(in().options, input::kOptionNoHover);
  w.resource_mut<intro::IntroState>().playing = false;

  // A resting pointer does not steal the focus from the keys; a move of more than one pixel does.
  core_screen(2, rows(6), 0, 9);
  frame();
  // Rows start at y = 333, 48 apart and 43 high. Visible row 2 covers 429 to 472, and this point
  // is at 439. Nothing is scrolled, so it is also row 2 of the list.
  point(300, 333 + 48 * 2 + 10);  // over visible row 2
  frame();
  EXPECT_EQ(s().focus, 2u);
  EXPECT_EQ(take(), (std::vector<Command>{{9, FrontendCommandFocus, 2}}));
  key(KeyCode::ArrowDown);
  frame();
  EXPECT_EQ(s().focus, 3u) << "the pointer rests; the keys win";
  point(301, 333 + 48 * 2 + 10);
  frame();
  EXPECT_EQ(s().focus, 3u) << "one pixel is no move";
  // Three pixels from the first resting place and two from the second, so it counts as a move from
  // either one.
  point(303, 333 + 48 * 2 + 10);
  frame();
  EXPECT_EQ(s().focus, 2u);
  take();
  point(700, 333 + 48 * 4 + 10);  // right of the rows
  frame();
  // The rows end at x = 635. The height matches row 4, but a point at x = 700 hits no row and
  // leaves the focus alone.
  EXPECT_EQ(s().focus, 2u);
}

TEST_F(FrontWorld, ClicksSelectTheRowUnderThePointerAndDeleteTheSelectedHero) {
  core_screen(2, {{"Aldric"}, {"Mira"}, {"New Hero"}}, 0, 3, "Aldric");
  frame();
  // y = 401, inside row 1, which covers 381 to 424. The focus is still on row 0 when the button
  // goes down.
  point(300, 333 + 48 * 1 + 20);
  in().buttonsPressed = input::kButtonLeft;
  frame();
  EXPECT_EQ(take(), (std::vector<Command>{{3, FrontendCommandChoose, 1}})) << "moved there and chosen, no focus";
  // Lets the select wait run out, or the next click would be dropped for its timing and not judged
  // by its place.
  advance(1);
  // Same revision, but the core now has Mira selected. Delete needs the focused row to be the one
  // the core has selected.
  core_screen(2, {{"Aldric"}, {"Mira"}, {"New Hero"}}, 1, 3, "Mira");
  frame();
  point(500, 740);  // the delete button
  in().buttonsPressed = input::kButtonLeft;
  frame();
  // The index is 0 although the focus is on row 1: a delete names no row and goes by the core's
  // own selection.
  EXPECT_EQ(take(), (std::vector<Command>{{3, FrontendCommandDelete, 0}}));
  advance(1);
  point(700, 500);  // beside the rows
  in().buttonsPressed = input::kButtonLeft;
  frame();
  EXPECT_TRUE(take().empty());
}

// A held pad direction steps at once, again after 0.38 s and from then on each 0.13 s. The
// keyboard steps once for each fresh press.
TEST_F(FrontWorld, PadRepeatsAndKeyboardStepsOnce) {
  core_screen(2, rows(20), 0, 1);
  frame();
  frame(kPadDown);
  EXPECT_EQ(s().focus, 1u) << "at once";
  advance(0.37);
  frame(kPadDown);
  EXPECT_EQ(s().focus, 1u);
  // 0.37 + 0.01 reaches the first delay exactly. The next repeat is timed from this step: 0.12 s
  // is too early, 0.13 s is enough.
  advance(0.01);
  frame(kPadDown);
  EXPECT_EQ(s().focus, 2u) << "after 0.38 s";
  advance(0.12);
  frame(kPadDown);
  EXPECT_EQ(s().focus, 2u);
  advance(0.01);
  frame(kPadDown);
  EXPECT_EQ(s().focus, 3u) << "then every 0.13 s";
  // A frame with the pad let go, so that the step to row 4 comes from the arrow key alone.
  frame();
  key(KeyCode::ArrowDown);
  frame();
  EXPECT_EQ(s().focus, 4u);
  // Longer than either pad delay, so a key treated like the pad would have stepped here.
  advance(1);
  key(KeyCode::ArrowDown, true);
  frame();
  EXPECT_EQ(s().focus, 4u) << "a key repeat does not step";
  for (int i = 0; i < 5; ++i) {
    key(KeyCode::ArrowDown);
    frame();
  }
  EXPECT_EQ(s().focus, 9u);
  // Focus 9 at the bottom of eight visible rows puts the top at 9 - 7 = 2.
  EXPECT_EQ(s().scroll, 2u) << "the window follows the focus";
}

TEST_F(FrontWorld, DeleteReplayAndTheCalibrationGuard) {
  // Delete on the new-hero row does nothing; on the selected hero it asks the core.
  core_screen(2, {{"Aldric"}, {"Mira"}, {"New Hero"}}, 2, 3, "Aldric");
  frame();
  key(KeyCode::Delete);
  frame();
  EXPECT_TRUE(take().empty());
  core_screen(2, {{"Aldric"}, {"Mira"}, {"New Hero"}}, 0, 4, "Aldric");
  frame();
  key(KeyCode::ArrowDown);
  frame();
  // Drops the focus command for row 1, which the arrow key sent.
  take();
  key(KeyCode::Delete);
  frame();
  EXPECT_TRUE(take().empty()) << "row 1 is not selected by the core yet";
  // The core catches up under the same revision: its selection and hero name now match the focused
  // row, and the same key is accepted.
  core_screen(2, {{"Aldric"}, {"Mira"}, {"New Hero"}}, 1, 4, "Mira");
  frame();
  key(KeyCode::Delete);
  frame();
  EXPECT_EQ(take(), (std::vector<Command>{{4, FrontendCommandDelete, 0}}));

  // The letter I replays the intro from the main menu only.
  core_screen(3, rows(3), 0, 5);
  frame();
  key(KeyCode::KeyI);
  frame();
  EXPECT_FALSE(w.resource<intro::IntroState>().playing);
  core_screen(1, rows(3), 1, 6);
  frame();
  key(KeyCode::KeyI);
  frame();
  EXPECT_TRUE(w.resource<intro::IntroState>().playing);
  EXPECT_TRUE(s().intro_active);
  // Starting the replay tells the core the focused row, although the focus has not moved.
  EXPECT_EQ(take(), (std::vector<Command>{{6, FrontendCommandFocus, 1}}));
  w.resource_mut<intro::IntroState>().playing = false;

  // Enter that closed the calibration screen stays away from the menu until released.
  advance(1);
  brightness::BrightnessCalibrationState calibration;
  calibration.open = true;
  // SetUp leaves this resource out, so the other tests run the guard and the input step without
  // it.
  w.insert_resource(std::move(calibration));
  auto& keys = w.resource_mut<engine::ButtonInput<KeyCode>>();
  // Held while the calibration screen is open; this frame is where the guard learns that Enter
  // belongs to that screen.
  keys.press(KeyCode::Enter);
  frame();
  w.resource_mut<brightness::BrightnessCalibrationState>().open = false;
  key(KeyCode::Enter);
  frame();
  // Ends the "newly pressed" state but leaves Enter held, as happens between two frames of a long
  // press.
  keys.clear();
  frame();
  EXPECT_TRUE(take().empty()) << "held Enter";
  keys.release(KeyCode::Enter);
  // This frame lets the guard see the key up. Only after it does the next Enter count as a new
  // press for the menu.
  frame();
  keys.clear();
  key(KeyCode::Enter);
  frame();
  EXPECT_EQ(take(), (std::vector<Command>{{6, FrontendCommandChoose, 1}}));
}

// Runs the cases through one world. An active front end that is not mirrored has no menu to draw
// from the core's record, so the core must go on getting the keys.
TEST_F(FrontWorld, StatesOfTheFrontEnd) {
  struct Case {
    const char* name;
    std::uint32_t stage;
    std::size_t rows;
    bool in_game, vr;
    bool active, mirrored, launching;
  };
  const Case cases[] = {
      {"no screen", 0, 3, false, false, false, false, false},
      {"main menu", 1, 3, false, false, true, true, false},
      {"a list without rows", 2, 0, false, false, true, false, false},
      {"a screen the host cannot take", 6, 3, false, false, true, false, false},
      {"the core leaves for a game", 7, 0, false, false, false, false, true},
      {"the game is up", 7, 0, true, false, false, false, false},
      {"VR", 1, 3, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core_screen(c.stage, rows(c.rows), 0, 1);
    w.resource_mut<SceneState>().in_game = c.in_game;
    w.resource_mut<HostOptions>().vr = c.vr;
    key(KeyCode::KeyA);
    frame();
    EXPECT_EQ(std::tie(s().active, s().mirrored, s().launching), std::tie(c.active, c.mirrored, c.launching));
    EXPECT_EQ(in().keyCount, c.mirrored ? 0u : 1u) << "the core keeps its input unless the host draws";
    // Keys left for the core stay in the record and would add to the next case's count.
    in().keyCount = 0;
  }
  // Reads the state left by the last case, VR: screen 1 with three rows. The snapshot is reported
  // even though the front end is not active.
  const auto json = frontend_state_json(s());
  EXPECT_EQ(json["stage"], 1);
  EXPECT_EQ(json["entries"].size(), 3u);
  EXPECT_EQ(json["entries"][0]["focused"], true);
}

TEST(FrontendCanvas, MenuLayout) {
  const auto big = frontend_canvas({1920, 1080});
  // The canvas is 1600 x 900 and takes the smaller ratio; here 1920 / 1600 and 1080 / 900 are both
  // 1.2.
  EXPECT_FLOAT_EQ(big.scale, 1.2f);
  EXPECT_NEAR(big.offset_x, 0, 1e-3);
  EXPECT_NEAR(big.offset_y, 0, 1e-3);
  const auto row0 = map_canvas_rect(big, visible_row_rect(0));
  // The rectangle goes in as two corners and comes out as x, y, width and height: 105 * 1.2 = 126
  // on the left, 635 * 1.2 = 762 on the right.
  EXPECT_NEAR(row0[0], 126, 1e-3);
  EXPECT_NEAR(row0[0] + row0[2], 762, 1e-3);
  EXPECT_NEAR(row0[1], 399.6f, 1e-3);
  EXPECT_NEAR(row0[1] + row0[3], 451.2f, 1e-3);
  const auto square = frontend_canvas({1000, 1000});
  // Width decides: 1000 / 1600 = 0.625. The canvas is then 562.5 high, and half of the remaining
  // 437.5 goes above it.
  EXPECT_FLOAT_EQ(square.scale, 0.625f);
  EXPECT_NEAR(square.offset_x, 0, 1e-3);
  EXPECT_NEAR(square.offset_y, 218.75f, 1e-3);
  const auto tiny = frontend_canvas({40, 20});
  // The ratio would be about 0.022, but the scale stops at 0.05. The canvas, 80 x 45 at that
  // scale, is larger than the view, so centring it gives negative offsets.
  EXPECT_FLOAT_EQ(tiny.scale, 0.05f);
  EXPECT_NEAR(tiny.offset_x, -20, 1e-3);
  EXPECT_NEAR(tiny.offset_y, -12.5f, 1e-3);
  EXPECT_EQ(map_canvas_rect(big, {635, 376, 105, 333}), row0) << "corners in either order";
  // The introduction's portrait and logo on the same canvas.
  const auto near = [](std::array<float, 4> a, std::array<float, 4> b) {
    for (int i = 0; i < 4; ++i)
      if (std::abs(a[i] - b[i]) > 1e-3f) return false;
    return true;
  };
  EXPECT_TRUE(near(map_canvas_rect(big, intro::kIntroPortrait), {747.6f, 42, 424.8f, 756}));
  EXPECT_TRUE(near(map_canvas_rect(big, intro::kIntroLogo), {612, 750, 696, 235.2f}));
  // Scale 0.8 with (1024 - 720) / 2 = 152 above the canvas: the portrait's top is 35 * 0.8 + 152 =
  // 180.
  EXPECT_TRUE(near(map_canvas_rect(frontend_canvas({1280, 1024}), intro::kIntroPortrait), {498.4f, 180, 283.2f, 504}));

  FrontendState s;
  s.active = s.mirrored = true;
  s.viewport = {1600, 900};
  s.snapshot.stage = 2;
  for (int i = 0; i < 19; ++i) s.snapshot.entries.push_back({"Hero " + std::to_string(i), 0, true});
  s.snapshot.entries.push_back({"New Hero", 0, true});
  s.snapshot.entries[12].enabled = false;
  s.focus = 15;
  // Shows entries 8 to 15, which the counter gives from one as 9 to 16.
  s.scroll = 8;
  const auto texts = [](const std::vector<MenuElement>& es) {
    std::vector<std::string> out;
    for (const auto& e : es)
      if (e.kind == MenuElement::Kind::Text) out.push_back(e.text);
    return out;
  };
  const auto elements = layout_frontend_menu(s, nullptr, MenuArt{});
  const auto all = texts(elements);
  EXPECT_NE(std::find(all.begin(), all.end(), "9\u201316 / 20  \u00b7  Up / Down"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "SKARVENDE X"), all.end()) << "no logo art";
  EXPECT_NE(std::find(all.begin(), all.end(), "Hero 8"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "Hero 15"), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), "Hero 7"), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), "Hero 16"), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), "REPLAY INTRO"), all.end()) << "only on the main menu";
  const engine::Color grey = engine::Color::srgba(0.49f, 0.48f, 0.45f, 1.0f);
  for (const auto& e : elements) {
    // Dimmed because the snapshot names no hero, and can_delete_hero refuses without a name.
    if (e.text == "DELETE HERO") {
      EXPECT_EQ(e.color, grey) << "dimmed";
    }
    if (e.text == "Hero 12") {
      EXPECT_EQ(e.color, grey) << "disabled";
    }
  }
  // Focus and the disabled state meet on one row; the disabled grey must win over the focus
  // colour.
  s.focus = 12;
  for (const auto& e : layout_frontend_menu(s, nullptr, MenuArt{})) {
    if (e.text == "Hero 12") {
      EXPECT_EQ(e.color, grey) << "disabled wins";
    }
  }
  EXPECT_EQ(row_label_size(std::string(28, 'a')), 24.0f);
  EXPECT_EQ(row_label_size(std::string(40, 'a')), 19.0f);
  EXPECT_EQ(row_label_size(std::string(43, 'a')), 16.5f);
  const std::string key = menu_signature(s, true, MenuArt{});
  EXPECT_EQ(key, menu_signature(s, true, MenuArt{}));
  // Entry 3 lies above the visible window, which starts at 8, yet the signature changes: it covers
  // the whole list and not just the rows in view.
  s.snapshot.entries[3].label = "Hero 3!";
  EXPECT_NE(key, menu_signature(s, true, MenuArt{}));
}

// A list screen that shows no hero (the settings) takes the core's title and subtitle instead of the stage's
// title and the hero panel; the wheel steps the focus over enabled rows and stops at the ends.
TEST(FrontendMenu, PlainListScreensAndTheWheel) {
  FrontendState s;
  s.active = s.mirrored = true;
  s.viewport = {1600, 900};
  s.snapshot.stage = 2;
  s.snapshot.title = "Settings";
  s.snapshot.subtitle = "Language Settings";
  for (const char* label : {"Language", "Graphics", "Previous Menu"}) s.snapshot.entries.push_back({label, 0, true});
  const auto texts = [](const FrontendState& state) {
    std::vector<std::string> out;
    for (const auto& e : layout_frontend_menu(state, nullptr, MenuArt{}))
      if (e.kind == MenuElement::Kind::Text) out.push_back(e.text);
    return out;
  };
  const auto has = [](const std::vector<std::string>& all, std::string_view text) {
    return std::find(all.begin(), all.end(), text) != all.end();
  };
  auto shown = texts(s);
  EXPECT_TRUE(has(shown, "SETTINGS"));
  EXPECT_TRUE(has(shown, "Language Settings"));
  EXPECT_FALSE(has(shown, "CHOOSE YOUR CHAMPION"));
  EXPECT_FALSE(has(shown, "WARRIOR")) << "no hero panel";
  // The hero name alone makes the difference; stage, title and rows stay as they were.
  s.snapshot.hero_name = "Aria";
  shown = texts(s);
  EXPECT_TRUE(has(shown, "CHOOSE YOUR CHAMPION")) << "a screen that shows a hero (the delete question) keeps it";
  EXPECT_TRUE(has(shown, "Aria"));

  std::vector<FrontendEntry> rows(6, FrontendEntry{"row", 0, true});
  rows[2].enabled = false;
  // Negative steps go down the list. From 0 the first lands on 1, the second passes the disabled
  // row 2 and lands on 3.
  EXPECT_EQ(wheel_focus(rows, 0, -2), 3u) << "down two, over the disabled row";
  EXPECT_EQ(wheel_focus(rows, 3, 1), 1u);
  // Unlike the arrow keys, the wheel does not wrap.
  EXPECT_EQ(wheel_focus(rows, 1, 5), 0u) << "stops at the first row";
  EXPECT_EQ(wheel_focus(rows, 4, -9), 5u) << "stops at the last row";
  // Without rows the answer is 0, whatever the focus was.
  EXPECT_EQ(wheel_focus({}, 4, -1), 0u);
}

// A text page (no row can be chosen) shows its window of lines in one size and marks none; a text entry shows
// the core's title, its field and the reason it was refused; a screen that shows a hero still tells the core's
// line (what opens a locked difficulty).
TEST(FrontendMenu, TextPagesTextEntriesAndTheCoresLine) {
  FrontendState s;
  s.active = s.mirrored = true;
  s.viewport = {1600, 900};
  s.snapshot.stage = 2;
  s.snapshot.title = "Support";
  // Every entry is disabled, which is what makes this a text page; one enabled row further down
  // turns it back into a list.
  for (int i = 0; i < 20; ++i) s.snapshot.entries.push_back({"line " + std::to_string(i), 0, false});
  s.scroll = 3;
  ASSERT_TRUE(is_text_page(s.snapshot));
  std::vector<float> sizes;
  std::vector<std::string> shown;
  for (const auto& e : layout_frontend_menu(s, nullptr, MenuArt{})) {
    if (e.kind != MenuElement::Kind::Text) continue;
    shown.push_back(e.text);
    if (e.text.starts_with("line ")) sizes.push_back(e.size);
  }
  const auto has = [&](std::string_view text) { return std::find(shown.begin(), shown.end(), text) != shown.end(); };
  EXPECT_FALSE(has("line 2"));
  EXPECT_TRUE(has("line 3"));
  EXPECT_TRUE(has("line 15"));
  EXPECT_FALSE(has("line 16")) << "a page of 13 lines";
  // Thirteen lines from scroll 3 are entries 3 to 15, counted from one as 4 to 16.
  EXPECT_TRUE(has("4\u201316 / 20  \u00b7  Up / Down"));
  EXPECT_FALSE(has(">")) << "no focus marker";
  ASSERT_EQ(sizes.size(), kTextPageLines);
  EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [&](float v) { return v == sizes.front(); })) << "one size";
  s.snapshot.entries[5].enabled = true;
  EXPECT_FALSE(is_text_page(s.snapshot)) << "a row to choose makes it a list";

  FrontendState entry;
  entry.active = entry.mirrored = true;
  entry.viewport = {1600, 900};
  entry.snapshot.stage = FrontendScreenNotDrivable;
  entry.snapshot.title = "Enter Name";
  entry.snapshot.subtitle = "A hero already has that name.";
  entry.snapshot.entries = {{"Bob_", 0, true}};
  ASSERT_TRUE(is_text_entry(entry.snapshot));
  // The has() lambda refers to this same vector, so the earlier screen's texts must go before it
  // can speak for the new one.
  shown.clear();
  for (const auto& e : layout_frontend_menu(entry, nullptr, MenuArt{}))
    if (e.kind == MenuElement::Kind::Text) shown.push_back(e.text);
  EXPECT_TRUE(has("ENTER NAME"));
  EXPECT_TRUE(has("Bob_"));
  EXPECT_TRUE(has("A hero already has that name."));
  EXPECT_TRUE(has("WARRIOR")) << "the class chosen";
  entry.snapshot.entries.clear();
  EXPECT_FALSE(is_text_entry(entry.snapshot)) << "a screen of stage 6 without its field";

  FrontendState difficulty;
  difficulty.active = difficulty.mirrored = true;
  difficulty.viewport = {1600, 900};
  difficulty.snapshot.stage = 2;
  difficulty.snapshot.title = "Choose Difficulty";
  difficulty.snapshot.hero_name = "Aria";
  difficulty.snapshot.subtitle = "Hell opens at hero level 30.";
  // Hell is locked but the other rows can be chosen, so this stays a list with its hero and not a
  // text page.
  difficulty.snapshot.entries = {{"Normal", 0, true}, {"Nightmare", 1, true}, {"Hell", 2, false}};
  shown.clear();
  for (const auto& e : layout_frontend_menu(difficulty, nullptr, MenuArt{}))
    if (e.kind == MenuElement::Kind::Text) shown.push_back(e.text);
  EXPECT_TRUE(has("Aria"));
  EXPECT_TRUE(has("Hell opens at hero level 30."));
}

TEST(FrontendCanvas, HeroListAndPaths) {
  FrontendSnapshot list;
  list.stage = 2;
  list.entries = {{"New Hero", 0, true}};
  EXPECT_FALSE(is_new_hero_list(list)) << "only the new-hero row";
  // The last row is matched without regard to case, and at least one hero must stand before it.
  list.entries = {{"Aldric", 0, true}, {"NEW HERO", 0, true}};
  EXPECT_TRUE(is_new_hero_list(list));
  list.selected = 1;
  list.hero_name = "Aldric";
  EXPECT_FALSE(can_delete_hero(list, 1)) << "the last row";
  list.selected = 0;
  EXPECT_TRUE(can_delete_hero(list, 0));
  list.hero_name.clear();
  EXPECT_FALSE(can_delete_hero(list, 0));

  EXPECT_EQ(normalize_abs_asset_path("abs:///home/u/x.png"), "abs://home/u/x.png");
  EXPECT_EQ(normalize_abs_asset_path("abs://C:/x.png"), "abs://C:/x.png");
  EXPECT_EQ(normalize_abs_asset_path("abs:////a"), "abs:///a");
  EXPECT_EQ(abs_asset_path("/data/a.png"), "abs://data/a.png");
  const std::vector<std::string> plain = {"ui/a.png", "b.png"};
  EXPECT_TRUE(relative_asset_paths(plain));
  EXPECT_TRUE(relative_asset_paths({}));
  for (const char* bad : {"../a.png", "ui/../../a.png", "/a.png", "\\a.png", "C:a.png", "ui\\..\\a.png"}) {
    // A good path comes first, to show that one bad path turns down the whole list.
    const std::vector<std::string> one = {"ok.png", bad};
    EXPECT_FALSE(relative_asset_paths(one)) << bad;
  }

  HostInputRecord r{};
  engine::ButtonInput<KeyCode> keys;
  // Press and then clear leaves Enter held but no longer new. With no event in the record, the
  // menu must not react.
  keys.press(KeyCode::Enter);
  keys.clear();
  EXPECT_FALSE(menu_key_pressed(KeyCode::Enter, &keys, r)) << "held, not newly pressed";
  r.keyCount = 1;
  r.keys[0] = {13, 0, 1, 1};
  EXPECT_FALSE(menu_key_pressed(KeyCode::Enter, &keys, r)) << "a repeat";
  r.keys[0].repeat = 0;
  EXPECT_TRUE(menu_key_pressed(KeyCode::Enter, &keys, r));
  // The count claims more than the 16 entries that are read. Entry 0 is blanked, so the match can
  // only come from the last of them, index 15.
  r.keyCount = 40;
  r.keys[0] = {};
  r.keys[15] = {13, 0, 1, 0};
  EXPECT_TRUE(menu_key_pressed(KeyCode::Enter, nullptr, r)) << "the first 16 entries count";
}

TEST(FrontendIntroState, Switches) {
  struct Case {
    const char* skip;
    const char* capture;
    bool armed;
    std::optional<std::uint32_t> frame;
  };
  // Only "1" and lower-case "true" disarm the intro. The capture frame is read separately: digits
  // with an optional plus, up to 1199. 4294967296 does not fit 32 bits and gives no frame.
  const Case cases[] = {
      {"1", nullptr, false, std::nullopt},     {"true", "+42", false, 42u},
      {"TRUE", "1199", true, 1199u},           {"yes", "1200", true, std::nullopt},
      {nullptr, "-1", true, std::nullopt},     {"", "", true, std::nullopt},
      {"0", "4294967296", true, std::nullopt}, {nullptr, "+", true, std::nullopt},
      {nullptr, "12a", true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto s = intro::intro_state_from_values(c.skip, c.capture);
    EXPECT_EQ(s.armed, c.armed) << (c.skip ? c.skip : "unset");
    EXPECT_EQ(s.capture_frame, c.frame) << (c.capture ? c.capture : "unset");
  }
  // The time lies an eighth of a frame past the start of frame 50. Frame 500 is held at 143, hence
  // 143.125 / 24 below.
  EXPECT_NEAR(intro::capture_elapsed(24, 50), 50.125f / 24, 1e-6);
  EXPECT_NEAR(intro::capture_elapsed(24, 500), 143.125f / 24, 1e-6);
}

TEST(FrontendStage, Motion) {
  const FlamePose still = flame_pose({0, {0.55f, 1.8f, 0.6f}}, 0);
  EXPECT_FLOAT_EQ(still.scale.x, 0.55f);
  EXPECT_FLOAT_EQ(still.scale.y, 1.8f);
  EXPECT_FLOAT_EQ(still.roll, 0);
  EXPECT_FLOAT_EQ(torch_intensity({0}, 0), 119025.0f);
  const Ember e{{1, 2, 3}, 0, 0.5f};
  EXPECT_NEAR(ember_pose(e, 2).scale, 0.7917f, 1e-4);
  // Height is origin plus phase plus time times speed: 2 + 0 + 2 * 0.5 = 3. The scale shrinks with
  // the rise, 1 - 1 / 4.8 = 0.7917.
  EXPECT_NEAR(ember_pose(e, 2).translation.y, 3.0f, 1e-5);
  // A rise of 10 * 0.5 = 5 wraps at 4.8 to 0.2, so the scale is 1 - 0.2 / 4.8 = 0.9583.
  EXPECT_NEAR(ember_pose(e, 10).scale, 0.9583f, 1e-4);
  const Ember low{{0, 0, 0}, -1.0f, 0.5f};
  // A phase of -1 wraps to 4.8 - 1 = 3.8.
  EXPECT_NEAR(ember_pose(low, 0).translation.y, 3.8f, 1e-5) << "a negative phase rises from the top";
  // 1 - 4.7 / 4.8 is about 0.02, below the smallest scale of 0.05.
  EXPECT_FLOAT_EQ(ember_pose({{0, 0, 0}, 4.7f, 0}, 0).scale, 0.05f);
  EXPECT_NEAR(ember_at(1).origin.x, 5 * std::sin(2.39996f), 1e-5);
}

TEST(FrontendAssets, FolderAndInterfaceArt) {
  // The process number keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("frontend_assets_test_" + std::to_string(::getpid()));
  fs::create_directories(dir / "prog" / "assets" / "frontend");
  fs::create_directories(dir / "env" / "frontend");
  // The first argument wins even when its folder does not exist. The second counts only if its
  // frontend subfolder is there; after it come the program's assets and, last, the source folder.
  EXPECT_EQ(frontend_assets_folder("/missing", nullptr, dir / "prog", "/src"), fs::path("/missing"));
  EXPECT_EQ(frontend_assets_folder(nullptr, (dir / "env").c_str(), dir / "prog", "/src"), dir / "env" / "frontend");
  EXPECT_EQ(frontend_assets_folder(nullptr, "/nowhere", dir / "prog", "/src"), dir / "prog" / "assets" / "frontend");
  EXPECT_EQ(frontend_assets_folder(nullptr, nullptr, std::nullopt, "/src"), fs::path("/src/frontend"));

  const fs::path ui = dir / "v2a" / "ui";
  fs::create_directories(ui);
  for (const char* f : {"exocet.ttf", "formal.ttf", "pause.png", "arrow.png"}) std::ofstream(ui / f) << "x";
  const auto plan_with = [&](const std::string& json) {
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before plan_interface_art reads it.
    std::ofstream(ui / "ui.resolved.json", std::ios::trunc) << json;
    return plan_interface_art(ui);
  };
  auto plan = plan_with(R"({"fonts": {"exocet": {"file": "exocet.ttf"}, "formal": {"file": "../formal.ttf"}},
    "images": {"options_pause_button": {"file": "pause.png", "frames": [{"rect": [10, 20, -5, 4]}]},
               "options_arrow_right": {"file": "arrow.png", "frames": [{"rect": [0, 0, 1, 1]}, {"rect": [1, "x", 3, 4]}]}}})");
  EXPECT_EQ(plan.exocet_font, ui / "exocet.ttf");
  EXPECT_FALSE(plan.formal_font) << "an unsafe name";
  ASSERT_TRUE(plan.pause_button);
  // The frame is x, y, width, height. The width of -5 from x = 10 reaches back to 5, and the
  // corners come out in order.
  EXPECT_EQ(plan.pause_button->second, (engine::Rect{{5, 20}, {10, 24}}));
  ASSERT_TRUE(plan.arrow_right);
  // The arrow takes its second frame. The "x" is no number and counts as 0, which gives (1, 0) to
  // (1 + 3, 0 + 4).
  EXPECT_EQ(plan.arrow_right->second, (engine::Rect{{1, 0}, {4, 4}}));
  plan = plan_with(R"({"images": {"options_pause_button": {"file": "pause.png"},
                                  "options_arrow_right": {"file": "arrow.png", "frames": [{"rect": [0, 0, 1, 1]}]}}})");
  ASSERT_TRUE(plan.pause_button);
  // Without frames the button falls back to a fixed 530 x 78 rectangle, while the arrow is left
  // out when its second frame is missing.
  EXPECT_EQ(plan.pause_button->second, (engine::Rect{{0, 0}, {530, 78}}));
  EXPECT_FALSE(plan.arrow_right) << "no second frame";
  // Unreadable JSON yields an empty plan and no failure.
  plan = plan_with("not json");
  EXPECT_FALSE(plan.exocet_font || plan.pause_button);

  FrontendFolders folders;
  folders.frontend = dir / "missing";
  folders.converted = dir / "v2a";
  folders.source_assets = dir / "src";
  // None of these folders holds front-end art, so each item is reported as absent and planning
  // still succeeds.
  const auto assets = plan_frontend_assets(folders);
  EXPECT_FALSE(assets.queen_portrait || assets.logo || assets.floor_texture || assets.firebolt_plate);
  EXPECT_FALSE(assets.torch_model_available);
  std::error_code ec;
  // The error-code form does not throw on a file system error, so clean-up cannot fail the test.
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace skarvendel_host::app::frontend
