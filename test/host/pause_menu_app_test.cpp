// The pause menu's systems over the fake core: the input system on a small world whose frame input a
// test writes (keys, pointer, pad, clock), the pad binding capture, the node tree the builder keeps,
// and the whole host app handing the core empty input while the menu is open and until the keys that
// closed it are released.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "app/frame/brightness_calibration.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/frame/look/look_settings.hpp"
#include "app/frame/rt_config.hpp"
#include "app/world/input/input.hpp"
#include "app/interface/pause_menu/art.hpp"
#include "app/interface/pause_menu/bindings.hpp"
#include "app/interface/pause_menu/menu_input.hpp"
#include "app/interface/pause_menu/saved_settings.hpp"
#include "app/interface/pause_menu/screens.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/core/core_start.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/world_query.hpp"
#include "engine/time/time.hpp"
#include "engine/window/window.hpp"
#include "fake_core_app.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/options/host_options.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::pause_menu {
namespace {

namespace fs = std::filesystem;
using engine::KeyCode;
using Kind = PauseMenuPage::Kind;

constexpr std::uint32_t kInGame = HostGameFlagLevel, kMenu = HostGameFlagLevel | HostGameFlagMenuOpen;
// Raw controller bits.
constexpr std::uint32_t kA = 1u << 0, kB = 1u << 1, kX = 1u << 2, kY = 1u << 3, kStart = 1u << 6, kLb = 1u << 9,
                        kRb = 1u << 10, kDown = 1u << 12;

// A world with what the input system reads: the core (fake), the options with a 1224 x 1030 core screen
// and no window (so canvas units are core pixels less 12), the frame's input and a clock the test moves.
class MenuWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_core::reset();
    auto core = core::start_game_core({}, 8, 4);
    ASSERT_TRUE(core.has_value());
    w.insert_non_send_resource(std::move(*core));
    HostOptions o;
    o.ui_width = 1224;
    o.ui_height = 1030;
    w.insert_resource(o);
    w.insert_resource(PauseMenuState{});
    w.insert_resource(PauseMenuShown{});
    w.insert_resource(HostMenuHandOver{});
    w.insert_resource(input::PendingInput{});
    w.insert_resource(engine::RealTime{});
    w.insert_resource(look::LookSettings{});
    w.insert_resource(raytrace::RtConfig{});
    w.insert_resource(SceneState{});
    status(kInGame);
  }
  void TearDown() override { w.remove_non_send_resource<core::CoreHandle>(); }

  void status(std::uint32_t flags, std::int32_t music = 100, std::int32_t sound = 80) {
    fake_core::state().game_status = HostGameStatus{1, flags, music, sound};
  }
  HostInputRecord& in() { return w.resource_mut<input::PendingInput>().record; }
  void key(KeyCode k, bool down = true) {
    auto& r = in();
    r.keys[r.keyCount++] = {static_cast<std::int32_t>(*keys::keycode_to_sdl(k)), 0, static_cast<std::uint8_t>(down), 0};
  }
  // The pointer at a canvas point.
  void point(float x, float y) {
    in().pointerX = static_cast<std::int32_t>(x + 12);
    in().pointerY = static_cast<std::int32_t>(y + 12);
  }
  void click(float x, float y) {
    point(x, y);
    in().buttonsPressed |= input::kButtonLeft;
    in().buttonsHeld |= input::kButtonLeft;
  }
  void advance(double seconds) {
    w.resource_mut<engine::RealTime>().advance_by(
        std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(seconds)));
  }
  // One frame of the input system; `pad` is the raw controller word held during it.
  void frame(std::uint32_t pad = 0) {
    in().padButtons = pad;
    handle_pause_menu_input(w);
  }
  PauseMenuState& s() { return w.resource_mut<PauseMenuState>(); }
  const PauseMenuRow& focused() { return s().rows.at(s().focus); }
  std::string_view focused_key() { return focused().key; }

  ecs::World w;
};

TEST_F(MenuWorld, OpensOnTheCoresFlagsAndSwallowsInputUntilTheClosingKeysAreReleased) {
  frame();
  EXPECT_EQ(fake_core::state().host_menu, (std::vector<bool>{true})) << "the host draws the game menu";
  EXPECT_FALSE(s().active);
  key(KeyCode::KeyA);
  frame();
  EXPECT_EQ(in().keyCount, 1u) << "a closed menu leaves the input alone";
  in().keyCount = 0;

  status(kMenu);
  frame(kA);
  EXPECT_TRUE(s().active);
  EXPECT_TRUE(w.resource<PauseMenuShown>().active);
  EXPECT_EQ(s().page.kind, Kind::Home);
  EXPECT_EQ(fake_core::state().menu_requests.size(), 0u) << "A held while it opened is not a new press";
  EXPECT_EQ(in().padButtons, 0u) << "the core gets an empty frame";

  // Return on "Resume game" asks the core to resume; the core closes its menu at its next poll.
  key(KeyCode::Enter);
  in().buttonsHeld = 0;
  frame();
  EXPECT_EQ(fake_core::state().menu_requests, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(in().keyCount, 0u);
  status(kInGame);
  engine::ButtonInput<KeyCode> keys;
  keys.press(KeyCode::Enter);
  w.insert_resource(keys);
  key(KeyCode::Enter, false);
  frame();
  EXPECT_FALSE(s().active);
  EXPECT_TRUE(s().await_activation_release) << "Return is still held";
  EXPECT_EQ(in().keyCount, 0u) << "the release of Return does not reach the game";
  frame(kB);
  EXPECT_TRUE(s().await_activation_release) << "B held";
  w.resource_mut<engine::ButtonInput<KeyCode>>().release(KeyCode::Enter);
  key(KeyCode::KeyA);
  frame();
  EXPECT_FALSE(s().await_activation_release);
  EXPECT_EQ(in().keyCount, 0u) << "the frame of the release is still swallowed";
  key(KeyCode::KeyA);
  frame();
  EXPECT_EQ(in().keyCount, 1u) << "then input passes";
  in().keyCount = 0;

  // Reopened: Home with focus 0, the status cleared.
  s().page = {Kind::Audio};
  s().focus = 1;
  s().status.text = "old";
  status(kMenu);
  frame();
  EXPECT_EQ(s().page.kind, Kind::Home);
  EXPECT_EQ(s().focus, 0u);
  EXPECT_EQ(s().status.text, "");

  // VR hands the menu back to the core.
  w.resource_mut<HostOptions>().vr = true;
  frame();
  EXPECT_EQ(fake_core::state().host_menu, (std::vector<bool>{true, false}));
  EXPECT_FALSE(s().active);
}

// A left click that the menu takes (a row) stays with it; one that neither a row nor a tab takes goes on to the
// core with its release (the core takes it on the main panel's menu button, which closes the menu).
TEST_F(MenuWorld, AClickTheMenuDoesNotTakeGoesOnToTheCoreWithItsRelease) {
  status(kMenu);
  frame();
  ASSERT_TRUE(s().active);
  const CanvasRect row = s().rows.at(1).rect;
  click((row[0] + row[2]) / 2, (row[1] + row[3]) / 2);
  frame();
  EXPECT_EQ(in().buttonsPressed, 0u) << "a row's click stays with the menu";
  in().buttonsReleased = input::kButtonLeft;
  frame();
  EXPECT_EQ(in().buttonsReleased, 0u) << "and so does its release";

  s().page = {};
  frame();
  click(2, 2);
  frame();
  EXPECT_EQ(in().buttonsPressed, input::kButtonLeft) << "a click beside the menu's rows goes on";
  EXPECT_EQ(in().buttonsHeld, input::kButtonLeft);
  in().buttonsPressed = 0;
  frame();
  EXPECT_EQ(in().buttonsPressed, 0u);
  EXPECT_EQ(in().buttonsHeld, 0u) << "the record is the core's empty frame while the button stays down";
  in().buttonsReleased = input::kButtonLeft;
  frame();
  EXPECT_EQ(in().buttonsReleased, input::kButtonLeft) << "its release follows it";
  in().buttonsReleased = input::kButtonLeft;
  frame();
  EXPECT_EQ(in().buttonsReleased, 0u) << "once";
}

TEST_F(MenuWorld, FocusMovesSkippingDisabledRowsAndTheStickRepeats) {
  status(kMenu);  // saving and loading not allowed: rows 2 and 3 are disabled
  frame();
  key(KeyCode::ArrowDown);
  frame();
  EXPECT_EQ(focused_key(), "options");
  key(KeyCode::ArrowDown);
  frame();
  EXPECT_EQ(focused_key(), "exit_main") << "save and load are skipped";
  key(KeyCode::ArrowDown);
  frame();
  key(KeyCode::ArrowDown);
  frame();
  EXPECT_EQ(focused_key(), "resume") << "wraps to the first enabled row";
  key(KeyCode::ArrowUp);
  frame();
  EXPECT_EQ(focused_key(), "quit");

  // The stick: once at once, then every 0.18 s; exactly 19000 does nothing.
  s().focus = 0;
  in().padAxes[1] = 19000;
  frame();
  EXPECT_EQ(s().focus, 0u);
  // The host's input writes the stick into every frame.
  in().padAxes[1] = 30000;
  frame();
  EXPECT_EQ(focused_key(), "options");
  advance(0.1);
  in().padAxes[1] = 30000;
  frame();
  EXPECT_EQ(focused_key(), "options");
  advance(0.1);
  in().padAxes[1] = 30000;
  frame();
  EXPECT_EQ(focused_key(), "exit_main");

  // Tab and the shoulders switch option tabs; Tab on Home does nothing.
  key(KeyCode::Tab);
  frame();
  EXPECT_EQ(s().page.kind, Kind::Home);
  s().page = {Kind::Controller};
  key(KeyCode::Tab);
  frame();
  EXPECT_EQ(s().page.kind, Kind::Graphics);
  frame(kLb);
  EXPECT_EQ(s().page.kind, Kind::Controller);
  frame(kLb);
  EXPECT_EQ(s().page.kind, Kind::Controller) << "a held shoulder is not pressed again";
  frame();
  frame(kRb);
  EXPECT_EQ(s().page.kind, Kind::Graphics);
}

TEST_F(MenuWorld, ActionsRequestConfirmAndReportWhatTheCoreSaid) {
  status(kMenu | HostGameFlagCanSave | HostGameFlagCanLoad);
  frame();
  // A refused save, then an accepted one.
  fake_core::state().accept_requests = false;
  s().focus = 2;
  key(KeyCode::Enter);
  frame();
  EXPECT_EQ(s().status.text, "This action is unavailable.");
  fake_core::state().accept_requests = true;
  key(KeyCode::Space);
  frame();
  EXPECT_EQ(s().status.text, "Saving game...");
  advance(4.5);
  frame();
  EXPECT_EQ(s().status.text, "") << "the message lasts 4 s";

  // Load asks first with Return focused; Back goes home, not to where the player was.
  s().focus = 3;
  key(KeyCode::Enter);
  frame();
  EXPECT_EQ(s().page, PauseMenuPage::confirm(MenuRequestKind::Load));
  EXPECT_EQ(focused_key(), "cancel");
  key(KeyCode::Escape);
  frame();
  EXPECT_EQ(s().page.kind, Kind::Home);
  EXPECT_EQ(s().focus, 0u);

  // Back on Home asks the core to resume and shows nothing, even when refused.
  fake_core::state().accept_requests = false;
  fake_core::state().menu_requests.clear();
  frame(kB);
  EXPECT_EQ(fake_core::state().menu_requests, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(s().status.text, "");
  fake_core::state().accept_requests = true;

  // The mouse: the Audio tab by a click in the tab bar; a click left of 650 on a Choice steps back; a
  // slider follows a drag past its ends.
  s().page = {Kind::Graphics};
  frame();
  click(600, 230);
  frame();
  EXPECT_EQ(s().page.kind, Kind::Audio);
  in().buttonsPressed = in().buttonsHeld = 0;
  frame();
  click(900, 285 + 20);
  frame();
  EXPECT_EQ(fake_core::state().volume_requests.back(), (std::pair<std::uint32_t, std::int32_t>{0, 78}));
  // The host's input gathers the held button every frame.
  in().buttonsHeld = input::kButtonLeft;
  point(2000, 285 + 20);
  frame();
  EXPECT_EQ(fake_core::state().volume_requests.back(), (std::pair<std::uint32_t, std::int32_t>{0, 100}))
      << "dragged past the right end";
  in().buttonsHeld = input::kButtonLeft;
  point(-50, 285 + 20);
  frame();
  EXPECT_EQ(fake_core::state().volume_requests.back(), (std::pair<std::uint32_t, std::int32_t>{0, 0}));
  in().buttonsHeld = 0;
  const auto sent = fake_core::state().volume_requests.size();
  point(800, 285 + 20);
  frame();
  EXPECT_EQ(fake_core::state().volume_requests.size(), sent) << "the drag ends with the button";

  s().page = {Kind::Camera};
  frame();
  click(600, 285 + 20);
  frame();
  EXPECT_EQ(fake_core::state().camera_modes.back(), 2u) << "left half: back from the isometric view";
  in().buttonsPressed = in().buttonsHeld = 0;

  // Brightness: the request is raised, and while the calibration screen is open the menu takes nothing.
  s().page = {Kind::Graphics};
  s().focus = 11;
  key(KeyCode::Enter);
  frame();
  EXPECT_TRUE(s().brightness_request);
  w.insert_resource([] {
    brightness::BrightnessCalibrationState s;
    s.open = true;
    return s;
  }());
  key(KeyCode::ArrowDown);
  frame();
  EXPECT_EQ(s().focus, 11u);
  EXPECT_EQ(in().keyCount, 1u) << "input untouched while the calibration screen is open";
  w.insert_resource([] {
    brightness::BrightnessCalibrationState s;
    s.open = false;
    return s;
  }());
  frame();
  EXPECT_EQ(s().page.kind, Kind::Graphics);
  EXPECT_EQ(s().focus, 14u) << "the same page; Down passed the two disabled ray-tracing rows";
}

// The anti-aliasing, fog and classic motion chosen in the menu are written to the host settings file of the
// run's settings folder, and a start that reads it takes them again.
TEST_F(MenuWorld, TheKeptGraphicsChoicesAreWrittenAndComeBackAtTheNextStart) {
  const fs::path folder = fs::temp_directory_path() / ("sk-host-settings-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  HostOptions& options = w.resource_mut<HostOptions>();
  options.offscreen = true;
  options.game_args = {"--config-dir", folder.string()};
  load_saved_graphics(w);
  ASSERT_EQ(w.resource<HostSettingsFile>().path, folder / "host.json");
  EXPECT_FALSE(fs::exists(folder / "host.json")) << "nothing written before a change";
  look::LookSettings& look = w.resource_mut<look::LookSettings>();
  look.antialiasing = look::AntiAliasing::Off;
  look.town.fog.enabled = true;
  set_classic_motion(false);

  status(kMenu);
  frame();
  s().page = {Kind::Graphics};
  frame();
  for (const std::string_view row : {"aa", "fog"}) {
    s().focus = row == "aa" ? 8 : 10;
    frame();
    ASSERT_EQ(focused_key(), row);
    key(KeyCode::Enter);
    frame();
  }
  s().page = {Kind::Gameplay};
  frame();
  s().focus = 3;
  frame();
  ASSERT_EQ(focused_key(), "classic_motion");
  key(KeyCode::Enter);
  frame();
  EXPECT_TRUE(classic_motion_enabled());
  std::ifstream in(folder / "host.json");
  const nlohmann::json file = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(file["antialiasing"], "fxaa") << file.dump();
  EXPECT_EQ(file["fog_town"], false);
  EXPECT_EQ(file["classic_motion"], true);

  // The next start: the look's defaults, classic motion off, then the file.
  w.insert_resource(look::LookSettings{});
  set_classic_motion(false);
  load_saved_graphics(w);
  EXPECT_EQ(w.resource<look::LookSettings>().antialiasing, look::AntiAliasing::Fxaa);
  EXPECT_FALSE(w.resource<look::LookSettings>().town.fog.enabled);
  EXPECT_TRUE(classic_motion_enabled());
  set_classic_motion(false);
  fs::remove_all(folder);
}

// The Save row follows the core's flags while the menu is open: once saving is no longer allowed (the hero
// died), the row is disabled and Return on it asks the core for nothing.
TEST_F(MenuWorld, TheSaveRowFollowsTheCoresFlagsWhileOpen) {
  status(kMenu | HostGameFlagCanSave);
  frame();
  s().focus = 2;
  frame();
  ASSERT_EQ(focused_key(), "save");
  EXPECT_TRUE(focused().enabled);
  status(kMenu);
  frame();
  EXPECT_FALSE(s().rows[2].enabled);
  s().focus = 2;
  key(KeyCode::Enter);
  frame();
  EXPECT_TRUE(fake_core::state().menu_requests.empty());
}

// Several presses in one frame (a scripted run sends them so): each is handled, in the order it came, on
// the rows that the presses before it left.
TEST_F(MenuWorld, EveryKeyPressOfAFrameIsHandledInOrder) {
  status(kMenu | HostGameFlagCanSave | HostGameFlagCanLoad);
  frame();
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    Kind page;
    std::string_view focus;
    std::vector<std::uint32_t> requests;
  } cases[] = {
      {"down twice, then Return on Save game",
       {KeyCode::ArrowDown, KeyCode::ArrowDown, KeyCode::Enter},
       Kind::Home,
       "save",
       {2}},
      {"into Options, down twice, Back, down",
       {KeyCode::ArrowDown, KeyCode::Enter, KeyCode::ArrowDown, KeyCode::ArrowDown, KeyCode::Escape,
        KeyCode::ArrowDown},
       Kind::Home,
       "options",
       {}},
      {"into Options, then Tab twice",
       {KeyCode::ArrowDown, KeyCode::Space, KeyCode::Tab, KeyCode::Tab},
       Kind::Audio,
       "music",
       {}},
      {"keys the menu does not use between them",
       {KeyCode::KeyA, KeyCode::ArrowDown, KeyCode::KeyB, KeyCode::ArrowDown},
       Kind::Home,
       "save",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s().page = {};
    s().focus = 0;
    fake_core::state().menu_requests.clear();
    frame();
    for (const KeyCode k : c.keys) key(k);
    key(KeyCode::ArrowUp, false);  // a release is no press
    frame();
    EXPECT_EQ(s().page.kind, c.page);
    EXPECT_EQ(focused_key(), c.focus);
    EXPECT_EQ(fake_core::state().menu_requests, c.requests);
    EXPECT_EQ(in().keyCount, 0u) << "all of them swallowed";
  }

  // The pad's new press comes after the keys of its frame.
  s().page = {};
  s().focus = 0;
  frame();
  key(KeyCode::ArrowDown);
  frame(kA);
  EXPECT_EQ(s().page.kind, Kind::Graphics) << "Down, then A on Options";
}

// A queued value is shown from the core's acceptance until the core reports it (at its next poll) or 1 s
// passes; closing the menu drops it.
TEST_F(MenuWorld, QueuedValuesShowUntilTheCoreReportsThem) {
  status(kMenu, 50, 80);
  s().page = {Kind::Audio};
  s().focus = 0;
  frame();
  s().page = {Kind::Audio};
  frame();
  key(KeyCode::ArrowRight);
  frame();
  EXPECT_EQ(fake_core::state().volume_requests.back(), (std::pair<std::uint32_t, std::int32_t>{0, 55}));
  EXPECT_EQ(s().rows[0].value_text, "55%") << "shown before the core has it";
  frame();
  EXPECT_EQ(s().rows[0].value_text, "55%");
  status(kMenu, 55, 80);  // the core applied it at its poll
  frame();
  EXPECT_FALSE(s().queued_music.active);
  key(KeyCode::ArrowRight);
  frame();
  advance(1.5);
  frame();
  EXPECT_EQ(s().rows[0].value_text, "55%") << "the deadline passed without the core's report";
}

class CaptureTest : public MenuWorld {
 protected:
  void SetUp() override {
    MenuWorld::SetUp();
    for (int i = 0; i < 12; ++i)
      fake_core::state().bindings.push_back(fake_core::binding(("Action " + std::to_string(i)).c_str(), 4 + i % 4));
    status(kMenu);
    frame();
    s().page = {Kind::Controller};
    frame();
  }
  // Starts the capture of binding `i` of the first page with A, then frames of the pad.
  void start(std::size_t row) {
    s().focus = row;
    frame(kA);
    ASSERT_EQ(s().capture.phase, kCaptureWaiting) << "still waiting for A's release";
  }
};

TEST_F(CaptureTest, ChordsSingleButtonsTriggersHoldsAndKeys) {
  // Held LB, then A: the chord A with modifier LB, shown "LB + A".
  start(1);
  EXPECT_EQ(s().rows[1].value_text, "Press a button\u2026");
  frame(kA);
  EXPECT_EQ(s().capture.phase, kCaptureWaiting);
  frame();
  EXPECT_EQ(s().capture.phase, kCaptureArmed);
  frame(kLb);
  frame(kLb | kA);
  EXPECT_EQ(fake_core::state().rebinds.back(), (std::array<std::uint32_t, 3>{0, 4, 10}));
  EXPECT_EQ(s().status.text, "Binding saved.");
  fake_core::state().bindings[0].button = 4;
  fake_core::state().bindings[0].modifier = 10;
  frame(kLb | kA);
  EXPECT_EQ(s().rows[1].value_text, "LB + A");
  EXPECT_EQ(fake_core::state().rebinds.size(), 1u) << "buttons held at the end are not new presses";

  // The right trigger pressed and released alone binds code 3; below 16001 it is not held.
  frame();
  start(2);
  frame();
  in().padAxes[5] = 16000;
  frame();
  EXPECT_EQ(s().capture.first, 0u);
  in().padAxes[5] = 16001;
  frame();
  in().padAxes[5] = 0;
  frame();
  EXPECT_EQ(fake_core::state().rebinds.back(), (std::array<std::uint32_t, 3>{1, 3, 0}));

  // Two new buttons in one frame: the lower code is the first, the other the button.
  start(3);
  frame();
  frame(kX | kY);
  EXPECT_EQ(s().capture.first, 6u);
  frame(kX | kY);
  EXPECT_EQ(fake_core::state().rebinds.back(), (std::array<std::uint32_t, 3>{2, 7, 6}));

  // B held 1.5 s cancels; B pressed and released quickly binds B.
  start(1);
  frame();
  frame(kB);
  advance(1.5);
  frame(kB);
  EXPECT_EQ(s().capture.phase, kCaptureNone);
  EXPECT_EQ(s().status.text, "Binding cancelled.");
  const auto rebinds = fake_core::state().rebinds.size();
  frame(kB);
  EXPECT_EQ(fake_core::state().rebinds.size(), rebinds) << "B still held does not act as Back";
  EXPECT_EQ(s().page.kind, Kind::Controller);
  frame();
  start(1);
  frame();
  frame(kB);
  advance(0.2);
  frame();
  EXPECT_EQ(fake_core::state().rebinds.back(), (std::array<std::uint32_t, 3>{0, 5, 0}));

  // Y held 10 s keeps waiting; X held 1.5 s clears.
  start(1);
  frame();
  frame(kY);
  advance(10);
  frame(kY);
  EXPECT_EQ(s().capture.phase, kCaptureArmed);
  EXPECT_GT(s().status.deadline, 10.0) << "the prompt stays";
  frame();
  fake_core::state().rebinds.clear();
  start(1);
  frame();
  frame(kX);
  advance(1.6);
  frame(kX);
  EXPECT_EQ(fake_core::state().rebinds.back(), (std::array<std::uint32_t, 3>{0, 0, 0}));
  EXPECT_EQ(s().status.text, "Binding cleared.");

  // Escape and Delete act while buttons are held; a refused keyboard clear has its own message.
  frame();
  start(1);
  key(KeyCode::Escape);
  frame(kA);
  EXPECT_EQ(s().status.text, "Binding cancelled.");
  frame();
  start(1);
  fake_core::state().accept_rebinds = false;
  key(KeyCode::Delete);
  frame(kA);
  EXPECT_EQ(s().status.text, "Could not clear binding.");
  frame();
  start(1);
  frame();
  frame(kY);
  frame();
  EXPECT_EQ(s().status.text, "Could not save binding.");
}

// A key press that starts a capture hands the keys after it in the same frame to the capture.
TEST_F(CaptureTest, KeysAfterThePressThatStartsACaptureGoToIt) {
  s().focus = 1;
  key(KeyCode::Enter);
  key(KeyCode::Escape);
  frame();
  EXPECT_EQ(s().capture.phase, kCaptureNone);
  EXPECT_EQ(s().status.text, "Binding cancelled.");
  EXPECT_EQ(s().page.kind, Kind::Controller) << "Escape went to the capture, not to Back";
  s().focus = 1;
  key(KeyCode::Enter);
  key(KeyCode::Delete);
  frame();
  EXPECT_EQ(fake_core::state().rebinds.back(), (std::array<std::uint32_t, 3>{0, 0, 0}));
  EXPECT_EQ(s().status.text, "Binding cleared.");
  s().focus = 1;
  key(KeyCode::Enter);
  frame();
  EXPECT_EQ(s().capture.phase, kCaptureWaiting) << "nothing after the press: the capture starts next frame";
}

TEST_F(CaptureTest, TwelveBindingsMakeThreePagesAndFiveOnlyOne) {
  auto page_row = [&]() -> const PauseMenuRow& {
    for (const auto& r : s().rows)
      if (r.key == "pad_page") return r;
    throw std::runtime_error("no page row");
  };
  EXPECT_EQ(page_row().value_text, "1 / 3");
  s().binding_page = 2;
  frame();
  EXPECT_EQ(page_row().value_text, "3 / 3");
  std::size_t bindings = 0;
  for (const auto& r : s().rows) bindings += r.key == "pad_binding";
  EXPECT_EQ(bindings, 2u);
  for (s().focus = 0; s().rows[s().focus].key != "pad_page"; ++s().focus) {}
  key(KeyCode::ArrowRight);
  frame();
  EXPECT_EQ(page_row().value_text, "1 / 3") << "wraps";
  s().binding_page = 40;
  frame();
  EXPECT_EQ(s().binding_page, 2u) << "clamped to the last page";

  fake_core::state().bindings.resize(5);
  frame();
  EXPECT_EQ(page_row().value_text, "1 / 1");
  EXPECT_FALSE(page_row().enabled);
  fake_core::state().bindings.clear();
  frame();
  EXPECT_EQ(page_row().value_text, "Unavailable");
  ASSERT_EQ(s().rows.size(), 3u) << "style, page and back";
  EXPECT_EQ(s().rows.back().key, "back");
}

// The builder over the same world: one tree per change of content, none while closed.
TEST_F(MenuWorld, TheTreeIsRebuiltOncePerChangeAndRemovedOnClosing) {
  auto roots = [&] {
    int n = 0;
    engine::render::detail::for_each<const ecs::Name&>(
        w, [&](const ecs::Name& name) { n += name.value == "V2A native pause menu"; });
    return n;
  };
  auto both = [&](std::uint32_t pad = 0) {
    frame(pad);
    build_pause_menu(w);
  };
  both();
  EXPECT_EQ(s().builds, 0u);
  EXPECT_EQ(roots(), 0);
  status(kMenu);
  both();
  EXPECT_EQ(s().builds, 1u);
  EXPECT_EQ(roots(), 1);
  both();
  both();
  EXPECT_EQ(s().builds, 1u) << "nothing changed";
  key(KeyCode::ArrowDown);
  both();
  EXPECT_EQ(s().builds, 2u);
  EXPECT_EQ(roots(), 1) << "never a second root";
  both(kDown);
  EXPECT_EQ(s().builds, 3u);
  both(kDown);
  EXPECT_EQ(s().builds, 3u) << "a held button changes nothing shown";
  w.resource_mut<HostOptions>().ui_width = 1600;
  both();
  EXPECT_EQ(s().builds, 4u) << "a new size refits the canvas";
  status(kInGame);
  both();
  EXPECT_EQ(roots(), 0);
  EXPECT_FALSE(s().root.has_value());
  EXPECT_EQ(s().builds, 4u);
}

// The whole host over the fake core: the core receives empty input while the menu is open; the art
// manifest of a converted-models folder loads with its frames or falls back with one warning.
class PauseMenuAppTest : public FakeCoreAppTest {
 protected:
  void SetUp() override {
    FakeCoreAppTest::SetUp();
    dir_ = fs::temp_directory_path() / ("sk_pause_app_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "ui");
    log_ = std::make_shared<std::ostringstream>();
    auto logger = module_logger("skarvendel_host::app::pause_menu");
    logger->sinks().clear();
    logger->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_));
    logger->set_pattern("%l %v");
  }
  void TearDown() override {
    FakeCoreAppTest::TearDown();
    module_logger("skarvendel_host::app::pause_menu")->sinks().clear();
    fs::remove_all(dir_);
  }
  engine::App& start(bool with_art) {
    HostOptions o = offscreen(1224, 1030, 1224, 1030);
    if (with_art) o.v2a_dir = dir_.string();
    return build(o);
  }
  void write_images(const std::vector<std::string>& names) {
    const engine::Image image =
        engine::Image::new_fill(8, 8, engine::Rgba8{200, 180, 120, 255}, engine::TextureFormat::Rgba8UnormSrgb);
    const auto png = engine::encode_png(image);
    for (const auto& n : names) {
      std::ofstream out(dir_ / "ui" / (n + ".png"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
  }
  std::string manifest_of(const std::vector<std::string>& names, const std::string& frames = "") {
    std::string images;
    for (const auto& n : names)
      images += (images.empty() ? "" : ",") +
                ("\"" + n + "\":{\"file\":\"" + n + ".png\",\"width\":8,\"height\":8" + frames + "}");
    return R"({"version":1,"images":{)" + images + "}}";
  }
  void manifest(const std::string& text) { std::ofstream(dir_ / "ui" / "ui.resolved.json") << text; }
  int warnings() {
    const std::string text = log_->str();
    int n = 0;
    for (std::size_t at = 0; (at = text.find("warning Pause menu artwork unavailable", at)) != std::string::npos; ++at)
      ++n;
    return n;
  }
  ecs::World& world() { return app_->world(); }
  fs::path dir_;
  std::shared_ptr<std::ostringstream> log_;
};

TEST_F(PauseMenuAppTest, TheCoreGetsNothingWhileTheMenuIsOpen) {
  auto& app = start(false);
  fake_core::state().game_status = HostGameStatus{1, kMenu, 100, 100};
  app.update();
  ecs::Entity window{};
  engine::render::detail::for_each<ecs::Entity, ecs::With<engine::PrimaryWindow>>(world(),
                                                                                  [&](ecs::Entity e) { window = e; });
  for (int i = 0; i < 3; ++i) {
    world().write_message(engine::KeyboardInput{KeyCode::KeyQ, std::nullopt, true, false, window});
    app.update();
  }
  ASSERT_FALSE(fake_core::state().inputs.empty());
  for (const auto& r : fake_core::state().inputs) EXPECT_EQ(r.keyCount, 0u);
  EXPECT_TRUE(world().resource<PauseMenuState>().active);
  EXPECT_EQ(world().resource<PauseMenuState>().builds, 1u);
  fake_core::state().game_status = HostGameStatus{1, kInGame, 100, 100};
  app.update();
  app.update();
  world().write_message(engine::KeyboardInput{KeyCode::KeyQ, std::nullopt, true, false, window});
  app.update();
  app.update();
  EXPECT_EQ(fake_core::state().inputs.back().keyCount, 1u) << "closed: keys reach the core again";

  // On the app's exit the game menu goes back to the core before the core shuts down.
  EXPECT_EQ(fake_core::state().host_menu, (std::vector<bool>{true}));
  world().write_message(engine::AppExit::success());
  app.update();
  EXPECT_EQ(fake_core::state().host_menu, (std::vector<bool>{true, false}));
  EXPECT_EQ(fake_core::state().shutdown_calls, 1);
}

TEST_F(PauseMenuAppTest, ArtworkLoadsItsFramesOrFallsBackWithOneWarning) {
  const std::vector<std::string> all = {"options_background", "options_pause_button", "options_tabs",
                                        "options_checkbox",   "options_slider_track", "options_slider_thumb",
                                        "options_divider",    "options_arrow_left",   "options_arrow_right"};
  write_images(all);
  manifest(manifest_of(all, R"(,"frames":[{"rect":[0,0,4,8]},{"rect":[4,0,4,8]}])"));
  auto& app = start(true);
  EXPECT_EQ(warnings(), 0) << log_->str();
  const auto& art = world().resource<PauseMenuArt>();
  ASSERT_EQ(art.images.size(), all.size());
  EXPECT_EQ(art.images.at("options_tabs").frames[1], (engine::Rect{{4, 0}, {8, 8}}));
  fake_core::state().game_status = HostGameStatus{1, kMenu, 100, 100};
  for (int i = 0; i < 200 && !world().resource<PauseMenuState>().native_art_ready; ++i) {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(world().resource<PauseMenuState>().native_art_ready);
  int images = 0;
  engine::render::detail::for_each<const engine::ImageNode&>(world(), [&](const engine::ImageNode&) { ++images; });
  EXPECT_GT(images, 5) << "background, divider, buttons";
  app_.reset();

  // A zero-width frame, and then a font path that climbs out: the styled fallback, one warning each.
  manifest(manifest_of(all, R"(,"frames":[{"rect":[10,10,0,5]}])"));
  start(true);
  EXPECT_EQ(warnings(), 1);
  EXPECT_NE(log_->str().find("Pause menu artwork unavailable: invalid options_"), std::string::npos) << log_->str();
  EXPECT_TRUE(world().resource<PauseMenuArt>().images.empty());
  app_.reset();
  manifest(R"({"version":1,"images":{},"fonts":{"exocet":{"file":"../fonts/x.ttf"}}})");
  start(true);
  EXPECT_EQ(warnings(), 2);
  EXPECT_NE(log_->str().find("Pause menu artwork unavailable: unsafe UI asset path; using styled fallback"),
            std::string::npos);
}

}  // namespace
}  // namespace skarvendel_host::app::pause_menu
