// The script runner frame by frame over a world of the host's resources: timed presses and releases,
// the time column and wait rebasing, postponing, the hover hold, the input commands in the 3D and 2D
// views, entity clicks, exact tick stops with the core timeline, and follow mode with its
// acknowledgement file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/frame/brightness_calibration.hpp"
#include "app/crowd/crowd_gpu/takeover_switch.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/world/entities/lookup.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/tools/script/runner.hpp"
#include "app/tools/script/runner_internal.hpp"
#include "app/tools/script/script.hpp"
#include "app/frame/time_travel/time_travel.hpp"
#include "app/interface/view_2d/view_2d.hpp"
#include "app/frame/core/core_start.hpp"
#include "fake_core.hpp"
#include "app/frame/options/host_options.hpp"
#include "script_test_support.hpp"

namespace skarvendel_host::app::script {
namespace {

// The tests drive the script runner by hand: a fixture builds an ecs::World with the resources the
// runner reads, load parses a script into a fresh ScriptRunner, and each call of frame moves the
// script's time by exactly the seconds given. What a step did is then read from the input record,
// the runner's cursor, its step times and the exit messages. The order matters: SetUp first, then
// load, then settings on the runner, because load replaces it. Two derived fixtures add a 2D
// layout and a followed file to the same world. The plain TESTs call the text, layout, tick and
// timeline functions directly, without a world.
constexpr float kFrame = 1.0f / 60.0f;

// Owns one world per test. SetUp may also be called from inside a test to start over, which some
// tests do between their cases.
class ScriptRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake core's state is reached through a free function and not through the world, so a new
    // world alone would not clear what an earlier test recorded.
    fake_core::reset();
    owned = std::make_unique<ecs::World>();
    auto& world = *owned;
    // The message type is registered before any frame runs, because exits() reads its queue even
    // in tests where nothing asks for an exit.
    world.add_message<engine::AppExit>();
    HostOptions options;
    // Tests rely on this size: a world view tile command puts the pointer at (320, 192), which is
    // half of 640 and 0.4 of 480.
    options.ui_width = 640;
    options.ui_height = 480;
    world.insert_resource(options);
    world.insert_resource(input::PendingInput{});
    SceneState scene;
    // Most scripts here expect a running game; tests of "wait ingame" set this back to 0 before
    // their first frame.
    scene.in_game = 1;
    scene.level_revision = 1;
    world.insert_resource(scene);
    world.insert_resource(GameUi{});
    world.insert_resource(ScriptTickTarget{});
    world.insert_resource(time_travel::CoreTimeline{});
    world.insert_resource(time_travel::DebugPanel{});
  }
  // Parses the text and puts a new runner in the world, so clock, cursor and queued presses start
  // from zero. The input record is not replaced: what an earlier script left in it is still there.
  // Anything set on the runner, such as output_root, follow or observe, has to be set after this
  // call.
  void load(std::string_view text) {
    auto steps = parse_script(text);
    // ASSERT leaves only this helper, not the calling test, so after a parse error the test goes
    // on without the new runner; the parser's text in the failure tells why.
    ASSERT_TRUE(steps) << steps.error();
    ScriptRunner runner;
    runner.steps = std::move(*steps);
    w().insert_resource(std::move(runner));
  }
  // One frame of the runner; the record's one-shot fields start over first, as after the core's hand-over.
  void frame(float dt = kFrame) {
    // Only one-shot fields are cleared. Held buttons, pointer, hover tile and pad keep their
    // values, so a test sees what the runner itself wrote or left standing from frame to frame.
    record().buttonsPressed = record().buttonsReleased = 0;
    record().keyCount = 0;
    record().text[0] = '\0';
    // Both view options are requests for a single frame; left set, a later frame would look as if
    // the hotkey had been pressed again.
    record().options &= ~(input::kOptionToggleView | input::kOptionCycleView);
    run_script_frame(w(), dt);
  }
  // The accessors look their resource up at each call, since load and SetUp put new objects in the
  // world.
  HostInputRecord& record() { return w().resource_mut<input::PendingInput>().record; }
  ScriptRunner& runner() { return w().resource_mut<ScriptRunner>(); }
  SceneState& scene() { return w().resource_mut<SceneState>(); }
  // Reads from the first message on, so an exit sent some frames ago is still counted; a test for
  // exactly one exit therefore also shows that it was not sent twice.
  std::vector<engine::AppExit> exits() {
    std::vector<engine::AppExit> out;
    w().resource<ecs::Messages<engine::AppExit>>().for_each_from(0,
                                                                 [&](const engine::AppExit& e) { out.push_back(e); });
    return out;
  }
  // Appends to the scene in call order, which matters twice: tests reach the hero as entities[0],
  // and of two equally near candidates the earlier one is picked. In these tests kind 0 is a
  // player, 1 a monster and 2 a towner.
  void add_entity(std::uint32_t id, std::uint8_t kind, float x, float z, std::uint8_t flags = 0,
                  std::uint32_t type = 0) {
    scene().entities.push_back(script_test::entity(id, kind, x, z, flags, type));
  }
  ecs::World& w() { return *owned; }
  std::unique_ptr<ecs::World> owned;
};

// Both steps are due in the first frame, and their releases are timed separately from there.
TEST_F(ScriptRunnerTest, ClicksAndKeysReleaseOnTime) {
  load("0 click\n0 key Enter");
  frame();
  EXPECT_EQ(record().buttonsHeld, 1u);
  EXPECT_EQ(record().buttonsPressed, 1u);
  ASSERT_EQ(record().keyCount, 1u);
  EXPECT_EQ(record().keys[0].key, SDLK_RETURN);
  EXPECT_EQ(record().keys[0].pressed, 1);
  // Enter goes up 0.08 s later, the button 0.12 s later.
  frame(0.07f);
  EXPECT_EQ(record().keyCount, 0u);
  // Since the press 0.07, then 0.09, then 0.13 s have passed, so the key's 0.08 s and the button's
  // 0.12 s run out in different frames.
  frame(0.02f);
  ASSERT_EQ(record().keyCount, 1u);
  EXPECT_EQ(record().keys[0].pressed, 0);
  EXPECT_EQ(record().buttonsHeld, 1u);
  frame(0.04f);
  EXPECT_EQ(record().buttonsHeld, 0u);
  EXPECT_EQ(record().buttonsReleased, 1u);
}

TEST_F(ScriptRunnerTest, PointerButtonsAndCtrl) {
  // The hover click comes second and moves the pointer from (100, 200) to (5, 6) in the same
  // frame; the right button pressed by the first click stays down regardless.
  load("0 click right 100 200\n0 click hover 5 6\n0 hold middle\n0 hold ctrl\n0.5 release middle\n0.5 release ctrl");
  frame();
  EXPECT_EQ(record().pointerX, 5);
  EXPECT_EQ(record().pointerY, 6);
  EXPECT_EQ(record().buttonsHeld, input::kButtonRight | input::kButtonMiddle) << "hover presses nothing";
  ASSERT_EQ(record().keyCount, 1u);
  EXPECT_EQ(record().keys[0].key, SDLK_LCTRL);
  // The modifier bits travel with the key event: set while ctrl goes down, 0 when it comes up.
  EXPECT_EQ(record().keys[0].modifiers, 0x0040);
  // 0.2 s exceeds a click's 0.12 s, so the right button is up, while "hold" has no time limit of
  // its own.
  frame(0.2f);
  EXPECT_EQ(record().buttonsHeld, input::kButtonMiddle) << "a held button stays until released";
  frame(0.4f);
  EXPECT_EQ(record().buttonsHeld, 0u);
  EXPECT_EQ(record().buttonsReleased, input::kButtonMiddle);
  ASSERT_EQ(record().keyCount, 1u);
  EXPECT_EQ(record().keys[0].pressed, 0);
  EXPECT_EQ(record().keys[0].modifiers, 0);
}

// The script's pad is the record's pad in every frame from its first pad command on: the host keeps the
// record between frames, so releases must be written into it.
TEST_F(ScriptRunnerTest, PadButtonsAndAxesStayInEveryFrameUntilReleased) {
  load("0 pointer 1 1");
  // A pad bit set by the host itself, to tell whether a script without pad commands overwrites it.
  record().padButtons = 0x8;
  frame();
  EXPECT_EQ(record().padButtons, 0x8u) << "a script that never used the pad leaves the record's pad alone";
  load(
      "0 pad hold x\n0 pad tap a\n0 pad stick left 1 -0.5\n0 pad trigger right 1\n"
      "0.5 pad release x\n0.5 pad stick left 0 0\n0.5 pad trigger right 0");
  frame(kFrame);
  // The host's 0x8 from before is gone: once the script uses the pad its state replaces the
  // record's and is not merged with it.
  EXPECT_EQ(record().padButtons, 0x5u) << "x (bit 2) held, a (bit 0) tapped";
  // Full deflection is 32767, the largest std::int16_t, and -0.5 gives -16384. The left stick
  // takes axes 0 and 1, the right trigger axis 5.
  EXPECT_EQ(record().padAxes[0], 32767);
  EXPECT_EQ(record().padAxes[1], -16384);
  EXPECT_EQ(record().padAxes[5], 32767);
  frame(0.1f);
  EXPECT_EQ(record().padButtons, 0x5u) << "the tap is down for 0.12 s";
  // 0.15 s after the tap, past its 0.12 s. Only bit 0 is taken away, so 0x5 becomes 0x4.
  frame(0.05f);
  EXPECT_EQ(record().padButtons, 0x4u) << "the tap went up, the held button stays";
  EXPECT_EQ(record().padAxes[0], 32767) << "the stick stays where the script put it";
  // The clock is now about 0.57 s, past the three release steps at 0.5.
  frame(0.4f);
  EXPECT_EQ(record().padButtons, 0u);
  for (const std::int16_t axis : record().padAxes) EXPECT_EQ(axis, 0);
}

TEST_F(ScriptRunnerTest, SeventeenKeysInOneFrameKeepSixteen) {
  std::string text;
  // The record has room for 16 key events a frame; one more shows what happens when it is full.
  for (int i = 0; i < 17; ++i) text += "0 key KeyA\n";
  load(text);
  frame();
  EXPECT_EQ(record().keyCount, 16u);
  // The step must count as done although its key was dropped, otherwise a full record would hold
  // up the script.
  EXPECT_EQ(runner().cursor, 17u) << "the seventeenth step still completes";
}

// Times do not sort the steps. The cursor walks the list, and a step whose time has passed still
// waits for the one above it.
TEST_F(ScriptRunnerTest, TimeColumnRunsStepsInListOrder) {
  load("10 key KeyA\n5 key KeyB");
  frame(9.9f);
  // At 9.9 s the step timed 5 is overdue, but it stands behind the one timed 10.
  EXPECT_EQ(runner().cursor, 0u);
  frame(0.2f);
  EXPECT_EQ(runner().cursor, 2u) << "the earlier time runs right after the step above it";
  EXPECT_EQ(record().keyCount, 2u);
}

// Goes through three states: no calibration resource, one with nothing to report, and one with an
// error. The first two merely keep waiting and must not end the run.
TEST_F(ScriptRunnerTest, WaitBrightnessLastsUntilTheCalibrationHoldsAnError) {
  load("0 wait brightness\n0 key KeyA");
  frame();
  EXPECT_EQ(runner().cursor, 0u) << "no calibration: the wait lasts";
  w().insert_resource(brightness::BrightnessCalibrationState{});
  frame();
  EXPECT_EQ(runner().cursor, 0u);
  EXPECT_TRUE(exits().empty());
  w().resource_mut<brightness::BrightnessCalibrationState>().error_text = "Could not save brightness: denied";
  frame();
  // The failed wait stays the current step, so the key behind it is not sent on the way out.
  EXPECT_EQ(runner().cursor, 0u);
  ASSERT_EQ(exits().size(), 1u) << "an error ends the run";
  EXPECT_EQ(exits()[0], engine::AppExit::error(1));
}

// A reference file reported as absent is no error for the wait: it goes on until reference_loaded
// is set.
TEST_F(ScriptRunnerTest, WaitBrightnessIsDoneOnceTheReferencePictureIsLoaded) {
  load("0 wait brightness\n0 key KeyA");
  brightness::BrightnessCalibrationState calibration;
  calibration.reference_missing = true;
  w().insert_resource(calibration);
  frame();
  EXPECT_EQ(runner().cursor, 0u) << "without the picture's file the wait lasts";
  w().resource_mut<brightness::BrightnessCalibrationState>().reference_loaded = true;
  frame();
  // At least 1, since the key behind the wait is due as well and may run in the same frame.
  EXPECT_GE(runner().cursor, 1u);
  EXPECT_TRUE(exits().empty());
}

// Step times count from the completion of the wait before them, however long it took. At
// completion the clock is added to the times behind the wait, as far as the next one.
TEST_F(ScriptRunnerTest, WaitsRebaseTheStepsUpToTheNextWait) {
  scene().in_game = 0;
  load("0 wait ingame\n2 key Escape\n1 key Enter\n0 wait menu\n1 key KeyA");
  for (int i = 0; i < 120; ++i) frame(0.05f);  // the wait lasts 6 s
  EXPECT_EQ(runner().cursor, 0u);
  scene().in_game = 1;
  frame(0.05f);
  // The clock kept running during the wait, so this is about 6.05 s, and Escape becomes due at
  // about 8.05.
  const float done = runner().clock;
  EXPECT_EQ(runner().cursor, 1u);
  EXPECT_FLOAT_EQ(runner().steps[1].time, 2 + done);
  EXPECT_FLOAT_EQ(runner().steps[2].time, 1 + done);
  EXPECT_FLOAT_EQ(runner().steps[4].time, 1) << "behind the next wait: unchanged until it completes";
  // 1.9 s after the wait Enter's time of 1 s has passed, but it stands behind Escape at 2 s, so
  // the cursor does not move.
  frame(1.9f);
  EXPECT_EQ(runner().cursor, 1u);
  frame(0.15f);
  // The cursor stops at 3, on "wait menu", whose condition is not met while the game runs.
  EXPECT_EQ(runner().cursor, 3u) << "Escape 2 s after the wait, Enter directly after it";
}

// A plain comparison with NaN is false, so NaN is due only if the runner asks whether a step's
// time is still ahead, not whether it has been reached. Turning that comparison round would make a
// NaN step block the script.
TEST_F(ScriptRunnerTest, NegativeNaNAndInfiniteTimes) {
  load("-5 key KeyA\nnan key KeyB\ninf key KeyC\n0 key KeyD");
  frame();
  EXPECT_EQ(runner().cursor, 2u) << "negative and NaN times are due at once, an infinite one never";
  frame(1000.0f);
  // The infinite step also holds back KeyD behind it, although that one is timed 0.
  EXPECT_EQ(runner().cursor, 2u);
}

// With no steps the runner does nothing at all: not even the clock moves, and a pointer set by the
// host stays.
TEST_F(ScriptRunnerTest, EmptyScriptLeavesClockAndRecordAlone) {
  load("");
  record().pointerX = 77;
  frame();
  EXPECT_EQ(runner().clock, 0.0f);
  EXPECT_EQ(record().pointerX, 77);
}

// In the world view a tile is hovered first and pressed 0.15 s later. The hover has to be written
// again on each following frame, because the host fills in its own hover in between.
TEST_F(ScriptRunnerTest, TileInTheWorldViewHoversThirtyOneFrames) {
  load("0 tile 10 20");
  frame();
  EXPECT_EQ(record().hoverTileX, 10);
  EXPECT_EQ(record().hoverTileY, 20);
  EXPECT_EQ(record().pointerX, 320);
  EXPECT_EQ(record().pointerY, 192);
  EXPECT_EQ(record().buttonsHeld, 0u);
  int hovered = 0;
  bool pressed = false;
  for (int f = 1; f <= 40; ++f) {
    // Plays the host, which overwrites the hover and forbids it; the runner has to undo both.
    record().hoverTileX = record().hoverTileY = -1;
    record().options |= input::kOptionNoHover;
    frame(0.01f);
    if (record().hoverTileX == 10) {
      ++hovered;
      EXPECT_EQ(record().options & input::kOptionNoHover, 0u);
    }
    pressed = pressed || record().buttonsPressed == 1;
    // At 14 frames of 0.01 s only 0.14 s have passed.
    if (f == 14) {
      EXPECT_FALSE(pressed) << "the press comes 0.15 s after the command";
    }
  }
  // With the command's own frame, checked above the loop, this makes 31. The press at 0.15 s and
  // its release 0.12 s later both fall inside these 30 frames of 0.01 s.
  EXPECT_EQ(hovered, 30) << "re-applied on the 30 frames after the command's frame";
  EXPECT_TRUE(pressed);
  EXPECT_EQ(record().buttonsHeld, 0u);
}

// A host that draws faster than 200 frames a second passes the 30 hover frames before the press is due:
// the hover still holds on the press's frame and until its release, for a tile, an entity and a walk.
TEST_F(ScriptRunnerTest, AFastHostStillHoversThroughThePress) {
  // The target for the entity script; the tile and the walk scripts do not need it.
  add_entity(0x02000001, 1, 12.5f, 7.5f);
  for (const char* text : {"0 tile 10 20", "0 entity nearest monster", "0 walkto 10 20 0.3"}) {
    SCOPED_TRACE(text);
    load(text);
    // At 0.002 s a frame, 30 frames are over after 0.06 s, well before the press at 0.15 s. A
    // hover counted in frames alone would end too early.
    frame(0.002f);
    bool pressed = false, released = false;
    // 400 frames are 0.8 s, enough for the longest case: the walk's press at 0.15 s and its 0.3 s
    // hold. Stopping at the release also leaves no button down for the next script.
    for (int f = 1; f <= 400 && !released; ++f) {
      record().hoverTileX = record().hoverTileY = -1;
      frame(0.002f);
      const bool hovered = record().hoverTileX != -1;
      if (record().buttonsPressed) {
        pressed = true;
        EXPECT_TRUE(hovered) << "no hover on the press's frame " << f;
      } else if (record().buttonsReleased) {
        released = true;
        EXPECT_TRUE(hovered) << "no hover on the release's frame " << f;
      } else if (pressed) {
        EXPECT_TRUE(hovered) << "the hover ended while the button was down, frame " << f;
      }
    }
    // Without this a script that never pressed would pass, since the hover is only checked around
    // a press.
    EXPECT_TRUE(pressed && released);
  }
}
// The walk's third number is how long the button is held, after the same 0.15 s of hovering as for
// a tile.
TEST_F(ScriptRunnerTest, WalkToInTheWorldViewHoldsTheButton) {
  load("0 walkto 5 5 0.01\n1 walkto 7 8 1.5");
  frame();
  // The hover length follows the hold at 60 frames a second: 1.5 s gives 90, as checked below.
  // 0.01 s is less than one such frame and still gets 2.
  EXPECT_EQ(runner().hover_hold.frames_left, 2u);
  frame(0.2f);
  EXPECT_EQ(record().buttonsHeld, 1u);
  frame(0.02f);
  EXPECT_EQ(record().buttonsHeld, 0u) << "held for 0.01 s";
  frame(0.8f);
  EXPECT_EQ(runner().hover_hold.frames_left, 90u);
  frame(0.2f);
  EXPECT_EQ(record().buttonsHeld, 1u);
  // 1.4 s into a hold of 1.5 s; the next frame makes it 1.6 s and the button goes up.
  frame(1.4f);
  EXPECT_EQ(record().buttonsHeld, 1u);
  frame(0.2f);
  EXPECT_EQ(record().buttonsHeld, 0u);
}

// F and T are taken by the host as view options and do not reach the core as keys, unless an open
// panel claims the keyboard.
TEST_F(ScriptRunnerTest, CameraHotkeysInTheWorldView) {
  load("0 key KeyF\n1 key KeyT\n2 key KeyF");
  // The automap does not count as such a panel: the hotkeys still work while it is shown.
  w().resource_mut<GameUi>().panel_flags = HostUiFlagAutomap;
  frame();
  EXPECT_EQ(record().options & input::kOptionToggleView, input::kOptionToggleView);
  EXPECT_EQ(record().keyCount, 0u);
  frame(1.0f);
  EXPECT_EQ(record().options & input::kOptionCycleView, input::kOptionCycleView);
  w().resource_mut<GameUi>().panel_flags = HostUiFlagInventory;
  frame(1.0f);
  EXPECT_EQ(record().options & input::kOptionToggleView, 0u);
  ASSERT_EQ(record().keyCount, 1u) << "with the inventory open F goes to the core";
  EXPECT_EQ(record().keys[0].key, SDLK_f);
}

// Both steps fall into one frame, and the second must add to the first's text and not replace it.
TEST_F(ScriptRunnerTest, TextIsAppendedWhole) {
  load("0 text abc\n0 text abc");
  frame();
  EXPECT_STREQ(record().text, "abcabc");
}

// A store command acts on a fresh snapshot's revision, with the store screens claimed for that call only;
// without an open store in the snapshot nothing is sent.
TEST_F(ScriptRunnerTest, StoreCommandsGoThroughTheInteractionCommands) {
  auto core = core::start_game_core({}, 8, 4);
  ASSERT_TRUE(core.has_value());
  w().insert_non_send_resource(std::move(*core));
  auto& fake = fake_core::state();
  InteractionSnapshot snapshot{};
  snapshot.version = 1;
  snapshot.revision = 41;
  // Marks the store as open in the snapshot; this same value is what the runner claims around each
  // command.
  snapshot.panelFlags = 2;
  fake.interaction.resize(sizeof snapshot);
  // The fake core hands out raw bytes, so a later change to snapshot takes effect only once it is
  // copied in again.
  std::memcpy(fake.interaction.data(), &snapshot, sizeof snapshot);
  load("0 store select 12\n0 store previous\n0 store leave");
  frame();
  using Command = std::array<std::int64_t, 3>;
  // Each entry starts with the snapshot's revision, 41, and ends with the command's argument, here
  // the 12 of "store select 12".
  EXPECT_EQ(fake.interaction_commands, (std::vector<Command>{{41, 10, 12}, {41, 14, 1}, {41, 15, 0}}));
  // Claim and release alternate, one pair per command, so that no claim outlives its call.
  EXPECT_EQ(fake.native_panels, (std::vector<std::uint32_t>{2, 0, 2, 0, 2, 0}));

  snapshot.panelFlags = 1;  // the inventory only
  std::memcpy(fake.interaction.data(), &snapshot, sizeof snapshot);
  // Drops the three commands from above, so that the list shows only what the refused one sends.
  fake.interaction_commands.clear();
  load("0 store back");
  frame();
  EXPECT_TRUE(fake.interaction_commands.empty());
  EXPECT_EQ(runner().cursor, 1u) << "a refused command is warned about and passed over";
  w().remove_non_send_resource<core::CoreHandle>();
}

// The field is 64 bytes with the NUL, which leaves 63 for text. The function returns the length
// after appending, also when nothing was added.
TEST(TextInputTest, AppendKeepsWholeCharactersInSixtyThreeBytes) {
  char field[64] = {};
  EXPECT_EQ(input::append_text_input(field, "abc"), 3u);
  EXPECT_EQ(input::append_text_input(field, "abc"), 6u);
  EXPECT_STREQ(field, "abcabc");
  EXPECT_EQ(input::append_text_input(field, ""), 6u);

  std::memset(field, 'x', 62);
  field[62] = '\0';
  // This character takes two bytes in UTF-8. Writing only the first would fill the field but leave
  // half a character, so neither is written and the length stays 62.
  EXPECT_EQ(input::append_text_input(field, "\xC3\xA4"), 62u) << "62 + 2 is 64";
  EXPECT_EQ(input::append_text_input(field, "a"), 63u);

  std::memset(field, 'x', 61);
  field[61] = '\0';
  // Three bytes do not fit behind 61, and the "a" that would fit is left out too: the text is cut
  // there, with no gap in the middle. The literal is in two pieces because "a" is a hex digit and
  // would otherwise be read as part of the \xAC escape.
  EXPECT_EQ(input::append_text_input(field,
                                     "\xE2\x82\xAC"
                                     "a"),
            61u)
      << "a character that does not fit ends the text";

  std::memset(field, 'y', 64);  // no NUL at all
  // Without a terminator the field counts as full at 63 characters; the last byte is given up for
  // the NUL.
  EXPECT_EQ(input::append_text_input(field, "z"), 63u);
  EXPECT_EQ(field[63], '\0');
}

// The same world in the classic 2D view, where commands are turned into screen positions through
// the layout instead of hover tiles.
class ScriptRunner2dTest : public ScriptRunnerTest {
 protected:
  void SetUp() override {
    // Has to come first, as it creates the world the two resources go into.
    ScriptRunnerTest::SetUp();
    w().insert_resource(render_mode::RenderMode{render_mode::kRenderClassic});
    view_2d::View2dLayout layout;
    // 32 pixels per tile on x and 16 on y, tile (0, 0) at (100, 50).
    layout.a = 32;
    layout.c = 100;
    layout.e = 16;
    layout.f = 50;
    layout.view = {0, 0, 640, 480};
    w().insert_resource(layout);
  }
  view_2d::View2dLayout& layout() { return w().resource_mut<view_2d::View2dLayout>(); }
};

TEST_F(ScriptRunner2dTest, TilesAreClickedOnTheScreen) {
  load("0 tile 2 3\n0 tile 2 3 hover\n0 tile 30 3");
  frame();
  // The tile's centre is clicked, not its corner: 2.5 * 32 = 80 and 3.5 * 16 = 56, plus the offset
  // of tile (0, 0).
  EXPECT_EQ(record().pointerX, 100 + 80);
  EXPECT_EQ(record().pointerY, 50 + 56);
  EXPECT_EQ(runner().press_queue.size(), 1u) << "the hover form only moves the pointer";
  EXPECT_EQ(record().hoverTileX, -1) << "no hover target in the 2D view";
  // Tile 30 has its centre at x = 100 + 30.5 * 32 = 1076, beyond the 640 pixels of the view.
  EXPECT_EQ(runner().cursor, 3u) << "a tile outside the view is warned about and passed over";
}

TEST_F(ScriptRunner2dTest, WalkClosesAStoreFirstAndEndsNearTheTile) {
  // The hero stands about 0.32 from the centre (2.5, 3.5), so the walk is as good as over before
  // it starts.
  add_entity(0x01000001, 0, 2.2f, 3.4f, HostEntityFlagLocalHero);
  w().resource_mut<GameUi>().panel_flags = HostUiFlagStore;
  load("0 walkto 2 3 1");
  frame();
  ASSERT_EQ(record().keyCount, 1u);
  EXPECT_EQ(record().keys[0].key, SDLK_ESCAPE);
  // The walk stays the current step: this frame only sends Escape, and the walk is tried again
  // later, once the panel flags show no store.
  EXPECT_EQ(runner().cursor, 0u);
  w().resource_mut<GameUi>().panel_flags = 0;
  frame(0.7f);
  EXPECT_EQ(runner().cursor, 1u) << "within 0.75 of the tile centre: one click, done";
  EXPECT_EQ(runner().press_queue.size(), 1u);
  // A finished walk leaves no attempts behind for the next command to inherit.
  EXPECT_EQ(runner().attempts, 0u);
}

// A tile in view is clicked (the hero paths onto it and stands, as a trigger needs); a held button would
// walk on toward the tile under the pointer as the view scrolls, past the target. A tile out of view is
// walked toward in held pieces.
TEST_F(ScriptRunner2dTest, WalkClicksATileInViewAndHoldsTowardOneOutOfIt) {
  add_entity(0x01000001, 0, 1.5f, 1.5f, HostEntityFlagLocalHero);
  load("0 walkto 6 5 3\n0 walkto 40 5 3");
  frame();
  ASSERT_EQ(runner().press_queue.size(), 1u);
  // The third element of a queued press is how long the button stays down. 0.12 s is an ordinary
  // click, although the script asked for 3.
  EXPECT_FLOAT_EQ(std::get<2>(runner().press_queue[0]), 0.12f) << "a click on the tile in view";
  EXPECT_EQ(record().pointerX, 100 + static_cast<int>(6.5f * 32));
  EXPECT_EQ(runner().cursor, 0u) << "the walk waits for the hero";
  // The hero arrives: the walk ends and the far one starts.
  scene().entities[0].x = 6.4f;
  scene().entities[0].z = 5.6f;
  for (int i = 0; i < 40 && runner().cursor == 0; ++i) frame(0.1f);
  // The far walk has to start in the very frame that ends the first one, because the queue is
  // checked without another frame in between.
  ASSERT_EQ(runner().cursor, 1u);
  ASSERT_FALSE(runner().press_queue.empty());
  // The centre of tile 40 is at x = 1396, far off the view. The 3 s asked for are cut to a piece
  // of 2 s, so that the hero's position can be looked at again before going on.
  EXPECT_FLOAT_EQ(std::get<2>(runner().press_queue.back()), 2.0f) << "a held piece toward the tile out of view";
}

// The hero never moves here, so the walk can only end by giving up. Without a limit on the tries
// an unreachable tile would stop the script for good.
TEST_F(ScriptRunner2dTest, WalkRetriesAtMostTwentyFiveTimes) {
  add_entity(0x01000001, 0, 1.5f, 1.5f, HostEntityFlagLocalHero);
  load("0 walkto 12 9 0.1");
  int runs = 0;
  std::uint32_t last = 0;
  for (int i = 0; i < 400 && runner().cursor == 0; ++i) {
    frame(0.1f);
    // A try shows as a change of attempts, except for the last one, which resets the counter and
    // moves the cursor on in the same frame. The single condition counts that frame once.
    if (runner().cursor == 1 || runner().attempts != last) ++runs;
    last = runner().attempts;
  }
  EXPECT_EQ(runner().cursor, 1u);
  EXPECT_EQ(runs, 25);
  // The walk's notes about a stuck hero are cleared with it, so the next walk starts fresh.
  EXPECT_EQ(runner().stuck_steps, 0u);
  EXPECT_FALSE(runner().walk_last);
}

// Entities are clicked where their sprite is drawn. One that is drawn outside the view cannot be
// clicked, and the command walks the hero closer first.
TEST_F(ScriptRunner2dTest, EntityClicksInTheClassicView) {
  add_entity(0x01000001, 0, 1, 1, HostEntityFlagLocalHero);
  add_entity(0x02000001, 1, 3, 1);                      // drawn, clickable
  add_entity(0x02000002, 1, 2, 1, HostEntityFlagDead);  // dead: never picked
  add_entity(0x03000001, 2, 9, 9);                      // towner, drawn off screen
  // An entry holds the entity's id, its rectangle as left, top, width and height, and then the
  // anchor point from which the click is worked out.
  layout().sprites.push_back({0x02000001, {200, 40, 40, 60}, 220, 100});
  layout().sprites.push_back({0x03000001, {900, 900, 40, 60}, 920, 960});
  load("0 entity nearest monster\n1 entity nearest towner hover");
  frame();
  // x: anchor 220 within [202, 238]; y: 100 - 0.4 * min(60, 100 - 40) = 76.
  EXPECT_EQ(record().pointerX, 220);
  EXPECT_EQ(record().pointerY, 76);
  frame(1.0f);
  EXPECT_EQ(runner().cursor, 1u) << "the towner is drawn but not on screen: the hero walks toward it";
  EXPECT_EQ(runner().attempts, 1u);
  // The hero does not move in this scene, so the towner never comes into view and the command
  // gives up after its tries, with the counter back at 0.
  for (int i = 0; i < 30 && runner().cursor == 1; ++i) frame(1.0f);
  EXPECT_EQ(runner().cursor, 2u);
  EXPECT_EQ(runner().attempts, 0u);
}

// The click point on its own: the rectangle is clipped to the view less a margin, x is the anchor
// kept 2 pixels inside the clipped edges, and y lies above the anchor by a share of the sprite's
// height.
TEST(View2dLayoutTest, ClickPointRule) {
  view_2d::View2dLayout layout;
  layout.view = {0, 0, 100, 100};
  layout.sprites = {{1, {80, 10, 30, 30}, 95, 40}, {2, {-50, 0, 60, 40}, 5, 30}, {3, {0, 0, 10, 10}, 5, 5}};
  // Clipped to x 80..88 (the view less 12 pixels), y 12..40: x limited to 86, y 40 - 12 = 28.
  EXPECT_EQ(layout.entity_click_point(1), (std::pair{86.0f, 28.0f}));
  EXPECT_FALSE(layout.entity_click_point(2)) << "0 pixels wide inside the margin";
  // Sprite 3 ends at 10 on both axes and so lies wholly in the 12 pixel margin; id 4 has no sprite
  // at all.
  EXPECT_FALSE(layout.entity_click_point(3));
  EXPECT_FALSE(layout.entity_click_point(4));
  // Drawn and clickable are different questions: sprite 2 has no click point, yet it counts as
  // drawn.
  EXPECT_TRUE(layout.entity_drawn_in_2d(2));
  EXPECT_FALSE(layout.entity_drawn_in_2d(4));
}

// In the world view an entity is reached by its id as hover target together with the tile it
// stands on; no screen position is worked out from a sprite.
TEST_F(ScriptRunnerTest, EntityClicksInTheWorldView) {
  add_entity(0x01000001, 0, 1.5f, 1.5f, HostEntityFlagLocalHero);
  add_entity(0x02000005, 1, 4.5f, 1.5f, 0, 7);
  add_entity(0x02000006, 1, 1.5f, 4.5f, 0, 7);  // as near: the earlier one wins
  add_entity(0x04000001, 4, 9.2f, 2.7f);
  load(
      "0 entity nearest monster type 7\n1 entity nearest monster type 8\n2 entity id 0x4000001 right\n"
      "3 entity nearest player\n4 entity reachable object hover type 57");
  frame();
  EXPECT_EQ(record().hoverTarget, 0x02000005u);
  // The tile is the position rounded down: (4.5, 1.5) gives 4 and 1, and (9.2, 2.7) below gives 9
  // and 2.
  EXPECT_EQ(record().hoverTileX, 4);
  EXPECT_EQ(record().hoverTileY, 1);
  frame(1.0f);
  EXPECT_EQ(runner().cursor, 2u) << "no monster of type 8: warned and passed over";
  frame(1.0f);
  EXPECT_EQ(record().hoverTarget, 0x04000001u);
  EXPECT_EQ(record().hoverTileX, 9);
  EXPECT_EQ(record().hoverTileY, 2);
  // The press follows the hover by 0.15 s here too, with the button named in the script.
  frame(0.2f);
  EXPECT_EQ(record().buttonsPressed, input::kButtonRight);
  frame(1.0f);
  EXPECT_EQ(runner().cursor, 4u) << "the local player is never a candidate";
  // A command that finds nobody leaves the earlier hover target in place.
  EXPECT_EQ(record().hoverTarget, 0x04000001u);
  // Without the core attached no reachable object is asked for.
  frame(1.0f);
  EXPECT_EQ(runner().cursor, 5u);
  EXPECT_TRUE(fake_core::state().nearest_queries.empty());
}

// Postponing shifts the remaining steps together, which keeps their distances. Steps behind the
// next wait are timed from that wait's completion, so shifting them as well would delay them
// twice.
TEST_F(ScriptRunnerTest, PostponeDelaysTheStepsUpToTheNextWait) {
  load("0 key KeyA\n1 key KeyB\n2 wait menu\n3 key KeyC");
  // Fetched after load, which put this runner in the world.
  auto& r = runner();
  r.cursor = 1;
  HostInputRecord scratch{};
  HostOptions options;
  // The walking commands postpone through the frame's operation; it moves only up to the next wait.
  Frame f{w(), r, scratch, nullptr, options};
  EXPECT_EQ(f.postpone(0.5f), Outcome::Postponed);
  EXPECT_FLOAT_EQ(r.steps[1].time, 1.5f);
  // The wait itself does not move either; only KeyB in front of it does.
  EXPECT_FLOAT_EQ(r.steps[2].time, 2.0f);
  EXPECT_FLOAT_EQ(r.steps[3].time, 3.0f);
}

TEST_F(ScriptRunnerTest, ScreenshotEndsTheFramesStepLoop) {
  w().insert_resource(input::PendingInput{});
  load("0 screenshot shot.png\n0 key KeyA");
  // The script's relative file name is resolved below this folder.
  runner().output_root = std::filesystem::temp_directory_path();
  frame();
  // KeyA is due at the same time but has to wait one frame, so that its effect cannot slip into
  // the picture.
  EXPECT_EQ(runner().cursor, 1u);
  frame();
  EXPECT_EQ(runner().cursor, 2u);
  std::filesystem::remove(std::filesystem::temp_directory_path() / "shot.capture.json");
}

// "budget off" and "budget on" set the crowd's model budget switch; the state report shows the budget.
TEST_F(ScriptRunnerTest, BudgetSwitchAndItsReport) {
  entities::ModelBudget budget;
  budget.on = true;
  budget.limit = 20;
  budget.counted = 26;
  budget.detailed = {0x1000002, 0x1000005};
  w().insert_resource(budget);
  // The process id keeps test processes running side by side out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("sk_budget_report_{}", getpid());
  std::filesystem::create_directories(dir);
  load("0 gameplaystate on.json\n0 budget off\n0 budget on\n0 budget off\n0 gameplaystate off.json");
  runner().output_root = dir;
  // Goes by the cursor and not by a fixed number of frames, as a command may end its frame's loop;
  // ten frames are the limit.
  for (int i = 0; i < 10 && runner().cursor < 5; ++i) frame();
  ASSERT_EQ(runner().cursor, 5u);
  EXPECT_TRUE(w().resource<entities::ModelBudget>().switched_off);
  const auto read = [&](const char* name) {
    std::ifstream in(dir / name);
    return nlohmann::json::parse(in)["model_budget"];
  };
  // JSON has no hex numbers: 0x1000002 is 16777218 and 0x1000005 is 16777221. switched_off is
  // still false, although the switch ends up off, because this report is written before the first
  // "budget off" runs.
  EXPECT_EQ(read("on.json"), nlohmann::json::parse(R"({"counted":26,"detailed":[16777218,16777221],"limit":20,
                                                        "on":true,"switched_off":false})"));
  EXPECT_TRUE(read("off.json")["switched_off"]);
  std::filesystem::remove_all(dir);
}

// "crowd off" and "crowd on" set the GPU crowd's takeover switch; the state report lists the monsters handed
// to the crowd in id order, and has no crowd without its switch.
TEST_F(ScriptRunnerTest, CrowdSwitchAndItsReport) {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("sk_crowd_report_{}", getpid());
  std::filesystem::create_directories(dir);
  const auto read = [&](const char* name) {
    std::ifstream in(dir / name);
    return nlohmann::json::parse(in)["gpu_crowd"];
  };
  load("0 crowd off\n0 gameplaystate none.json");
  runner().output_root = dir;
  frame();
  ASSERT_EQ(runner().cursor, 2u);
  // "crowd off" must not create the switch by itself: the step passes and the report stays null.
  EXPECT_TRUE(read("none.json").is_null()) << "without the crowd's plugin";

  w().init_resource<crowd_gpu::CrowdTakeoverSwitch>();
  entities::EntityIndex index;
  for (const std::uint32_t id : {0x1000009u, 0x1000002u, 0x1000005u}) {
    // Ids go in as 9, 2, 5, and the last gets no GpuCrowdActive. The report therefore has to drop
    // 0x1000005 and put 0x1000002 before 0x1000009, that is 16777218 before 16777225.
    const ecs::Entity root = id == 0x1000005u ? w().spawn() : w().spawn(entities::GpuCrowdActive{});
    index.by_core_id[id] = root;
  }
  w().insert_resource(std::move(index));
  load("0 crowd off\n0 gameplaystate off.json\n0 crowd on\n0 gameplaystate on.json");
  runner().output_root = dir;
  for (int i = 0; i < 10 && runner().cursor < 4; ++i) frame();
  ASSERT_EQ(runner().cursor, 4u);
  EXPECT_FALSE(w().resource<crowd_gpu::CrowdTakeoverSwitch>().switched_off);
  // The list of active monsters is the same in both reports: the switch alone does not change the
  // components read here.
  EXPECT_EQ(read("off.json"), nlohmann::json::parse(R"({"active":[16777218,16777225],"switched_off":true})"));
  EXPECT_EQ(read("on.json"), nlohmann::json::parse(R"({"active":[16777218,16777225],"switched_off":false})"));
  std::filesystem::remove_all(dir);
}

// Exit is a message and not a stop: steps due in the same frame still run after it.
TEST_F(ScriptRunnerTest, ExitLetsTheFramesLaterStepsRun) {
  load("0 exit\n0 key KeyA");
  frame();
  EXPECT_EQ(runner().cursor, 2u);
  const auto e = exits();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].is_success());
}

// Exact stops: "time stop" arms the target, the core driver's check pauses the timeline exactly there.
TEST_F(ScriptRunnerTest, TimeStopAndWaitTick) {
  load("0 time stop 100\n0 wait tick 100\n0 key KeyA");
  scene().tick = 90;
  frame();
  // Fetched once and used for the rest of the test; nothing below inserts this resource again.
  auto& target = w().resource_mut<ScriptTickTarget>();
  EXPECT_TRUE(target.armed);
  EXPECT_EQ(runner().cursor, 1u) << "the wait holds while the core runs toward 100";
  auto& timeline = w().resource_mut<time_travel::CoreTimeline>();
  // Plays the core driver: it publishes the new tick and then has the target checked, tick by
  // tick, so that 100 cannot be stepped over.
  for (std::uint32_t tick = 91; tick <= 100; ++tick) {
    scene().tick = tick;
    ASSERT_TRUE(check_script_tick_target(target, tick, &timeline));
  }
  EXPECT_TRUE(time_travel::timeline_paused(timeline));
  EXPECT_TRUE(target.reached);
  EXPECT_EQ(target.frozen_at, 100u);
  // Reaching the tick disarms the target, so later ticks are no longer checked against it.
  EXPECT_FALSE(target.armed);
  frame();
  // The wait accepts a paused timeline here because it stands exactly on tick 100.
  EXPECT_EQ(runner().cursor, 3u);
  EXPECT_TRUE(exits().empty());
}

// One single-command script, the core tick it meets, whether the timeline is already paused there,
// and the failure text expected.
struct TickCase {
  std::string script;
  std::uint32_t tick;
  bool paused;
  std::string failure;  // empty: no failure
};

// A tick can be met while the core still runs toward it or stands on it. Once it has passed, or
// the timeline is paused before it, waiting would never end, so the command fails at once.
TEST_F(ScriptRunnerTest, TickCommandsFailWhenTheirTickCannotBeMet) {
  const std::vector<TickCase> cases = {
      {"0 time stop 100", 100, false, ""},
      {"0 time stop 100", 101, false, "cannot stop at core tick 100: already at 101"},
      {"0 time stop 200", 150, true, "cannot reach core tick 200: simulation is paused at 150"},
      {"0 wait tick 200", 150, false, ""},
      {"0 wait tick 200", 200, true, ""},
      {"0 wait tick 200", 199, true, "wait tick 200: simulation is paused early at 199"},
      {"0 wait tick 200", 201, false, "wait tick 200: actual core tick 201 has passed the target"},
  };
  for (const TickCase& c : cases) {
    // A new world for each case; otherwise an exit or a failure from an earlier case would still
    // be found.
    SetUp();
    load(c.script);
    scene().tick = c.tick;
    if (c.paused) time_travel::pause_timeline(w().resource_mut<time_travel::CoreTimeline>());
    frame();
    const auto& target = w().resource<ScriptTickTarget>();
    if (c.failure.empty()) {
      EXPECT_TRUE(exits().empty()) << c.script << " at " << c.tick;
      continue;
    }
    ASSERT_EQ(exits().size(), 1u) << c.script << " at " << c.tick;
    EXPECT_EQ(exits()[0].code, 1);
    EXPECT_EQ(target.failure, c.failure);
    // The failing command stays the current step.
    EXPECT_EQ(runner().cursor, 0u);
  }
  // Without the timeline both fail.
  for (const char* script : {"0 time stop 5", "0 wait tick 5"}) {
    SetUp();
    w().remove_resource<time_travel::CoreTimeline>();
    load(script);
    frame();
    // Only the ending is compared, as one text serves both commands.
    EXPECT_TRUE(w().resource<ScriptTickTarget>().failure->ends_with("requires the core time-travel mirror"));
  }
}

TEST(ScriptTickTargetTest, DriverCheck) {
  time_travel::CoreTimeline timeline;
  // No failure, armed, target tick 50.
  ScriptTickTarget target{std::nullopt, true, 50};
  EXPECT_TRUE(check_script_tick_target(target, 40, &timeline));
  // A passed tick is reported and not made good by going back.
  EXPECT_EQ(check_script_tick_target(target, 51, &timeline).error(),
            "missed core tick target 50: actual tick 51; no timeline rewind attempted");
  time_travel::pause_timeline(timeline);
  // The same target gives a new answer here, so an earlier error does not stick to it.
  EXPECT_EQ(check_script_tick_target(target, 45, &timeline).error(),
            "core tick stop was paused before its target at 45");
  // Standing on the right tick is not enough: without a timeline nothing can hold the core there.
  EXPECT_EQ(check_script_tick_target(target, 50, nullptr).error(), "core tick 50 reached but mirror did not pause");
  ScriptTickTarget idle;
  EXPECT_TRUE(check_script_tick_target(idle, 999, nullptr)) << "an unarmed target checks nothing";
}

TEST(CoreTimelineTest, PauseStepAndLive) {
  time_travel::CoreTimeline timeline;
  time_travel::DebugPanel panel;
  using Kind = time_travel::TimeCommand::Kind;
  time_travel::apply_time_command(timeline, {Kind::TogglePause}, 10, panel);
  EXPECT_TRUE(time_travel::timeline_paused(timeline));
  EXPECT_TRUE(panel.shown);
  // Stepping forward has to lift the pause, as the core only moves by ticking. From 10, three
  // steps set the next pause at 13, so tick 12 below runs on.
  time_travel::apply_time_command(timeline, {Kind::Step, 3}, 10, panel);
  EXPECT_FALSE(time_travel::timeline_paused(timeline)) << "stepping ticks the core";
  time_travel::after_core_tick(timeline, 12);
  EXPECT_FALSE(time_travel::timeline_paused(timeline));
  time_travel::after_core_tick(timeline, 13);
  EXPECT_TRUE(time_travel::timeline_paused(timeline));
  // Without checkpoints there is no way back: the timeline stays paused where it is, and the panel
  // says why.
  time_travel::apply_time_command(timeline, {Kind::Step, -3}, 13, panel);
  EXPECT_TRUE(time_travel::timeline_paused(timeline));
  EXPECT_NE(panel.text.find("no core checkpoints"), std::string::npos);
  time_travel::apply_time_command(timeline, {Kind::Live}, 13, panel);
  EXPECT_FALSE(time_travel::timeline_paused(timeline));
  EXPECT_EQ(time_travel::time_command_name({Kind::Step, -3}), "Step(-3)");
  EXPECT_EQ(time_travel::time_command_name({Kind::SeekFraction, 0, 0.5f}), "SeekFraction(0.5)");
}

// Checkpoints of every tenth tick from 100 to 300; a restore goes to the tick unless it is refused.
class TenthTicks : public time_travel::CoreCheckpoints {
 public:
  std::optional<std::pair<std::uint32_t, std::uint32_t>> range() const override { return std::pair{100u, 300u}; }
  std::uint32_t nearest(std::uint32_t tick) const override {
    // Rounds to the nearer ten, with a tie going down: 205 gives 200, 286 gives 290. It does not
    // keep to its own range, 50 would give 50, so a landing on 100 shows that apply_time_command
    // does the limiting.
    const std::uint32_t down = tick / 10 * 10;
    return tick - down <= 5 ? down : down + 10;
  }
  std::expected<void, std::string> restore(std::uint32_t tick) override {
    // Noted before the refusal, so the list holds tries and not successes.
    restored.push_back(tick);
    if (refuse) return std::unexpected(std::string("the game core refused the state"));
    return {};
  }
  std::vector<std::uint32_t> restored;
  bool refuse = false;
};

TEST(CoreTimelineTest, GoingBackRestoresARetainedCheckpoint) {
  using Kind = time_travel::TimeCommand::Kind;
  // A command, the tick the game stands at when it comes, and the tick it must end up on.
  struct Case {
    time_travel::TimeCommand command;
    std::uint32_t tick;
    std::uint32_t lands;
  };
  const Case cases[] = {
      {{Kind::Step, -100}, 300, 200},  // back to the checkpoint of tick 200
      {{Kind::Step, -250}, 300, 100},  // before the oldest: the oldest
      {{Kind::Step, -3}, 300, 300},    // 297 lies nearest 300
      {{Kind::Step, -14}, 300, 290},   // 286 lies nearest 290
      {{Kind::SeekFraction, 0, 0.5f}, 300, 200},
      {{Kind::SeekFraction, 0, 0.52f}, 300, 200},  // 204 lies nearest 200
      {{Kind::SeekFraction, 0, 1.0f}, 150, 300},
  };
  for (const Case& c : cases) {
    time_travel::CoreTimeline timeline;
    time_travel::DebugPanel panel;
    TenthTicks checkpoints;
    const std::uint32_t now = time_travel::apply_time_command(timeline, c.command, c.tick, panel, &checkpoints);
    EXPECT_EQ(now, c.lands) << time_travel::time_command_name(c.command);
    // Exactly one restore, straight to the chosen checkpoint.
    EXPECT_EQ(checkpoints.restored, std::vector<std::uint32_t>{c.lands});
    EXPECT_TRUE(time_travel::timeline_paused(timeline)) << "going back pauses at the restored tick";
    EXPECT_EQ(panel.text,
              fmt::format("time travel: back from core tick {} to {} (checkpoints 100..300)", c.tick, c.lands));
  }
  // A refused restore leaves the game where it stood and says so.
  time_travel::CoreTimeline timeline;
  time_travel::DebugPanel panel;
  TenthTicks refusing;
  refusing.refuse = true;
  // The returned tick is the one the game really stands at, so after a refusal it is the old one,
  // and the timeline is not paused.
  EXPECT_EQ(time_travel::apply_time_command(timeline, {Kind::Step, -100}, 300, panel, &refusing), 300u);
  EXPECT_FALSE(time_travel::timeline_paused(timeline));
  EXPECT_EQ(panel.text,
            "time travel: cannot go back from core tick 300 to 200: the game core refused the state; the game stays "
            "at core tick 300");
}

// Follow mode over a real file and its acknowledgement file.
class ScriptFollowTest : public ScriptRunnerTest {
 protected:
  void SetUp() override {
    ScriptRunnerTest::SetUp();
    folder = std::filesystem::temp_directory_path() / ("skarvendel-follow-" + std::to_string(::getpid()));
    // Clears what a former run left, and also lets a test call SetUp again for an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    path = folder / "run.txt";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Appends by default, as the program at the other end does; false starts the file over. The
  // stream closes on return, so the bytes are in the file before the next step reads it. Binary
  // mode keeps byte offsets equal to what was written.
  void write(std::string_view text, bool append = true) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
  }
  // Lines already in the file are loaded as an ordinary script, and following begins behind them.
  // It has to be switched on after load, which replaces the runner. Without a file the script is
  // empty.
  void start() {
    std::string text;
    if (std::ifstream in(path, std::ios::binary); in) text.assign(std::istreambuf_iterator<char>(in), {});
    load(text);
    runner().follow = start_following(path);
  }
  void step() {
    // The file is read before the frame runs, so a line appended just now can run in this same
    // step.
    follow_script_frame(runner());
    frame();
  }
  // An acknowledgement file that does not exist yet reads as empty text.
  std::string acks() {
    std::ifstream in(ack_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path folder, path;
};

TEST_F(ScriptFollowTest, AppendedLinesAreAcceptedRunAndDone) {
  write("0 pointer 1 1\n# two\n\n", false);
  start();
  step();
  EXPECT_EQ(acks(), "") << "the lines present at start get no acknowledgement";
  write("5 key Enter\n");
  step();
  EXPECT_EQ(acks(), "accepted 4 5 key Enter\n");
  // 400 frames at 1/60 s are about 6.7 s, past the 5 s of the step.
  for (int i = 0; i < 400; ++i) step();
  EXPECT_EQ(acks(), "accepted 4 5 key Enter\ndone 4\n");
  write("1 jump\n\n# note\n2 key Ent");
  step();
  write("er\n");
  step();
  EXPECT_EQ(acks(), "accepted 4 5 key Enter\ndone 4\nrejected 5 unknown command 'jump'\naccepted 8 2 key Enter\n");
  EXPECT_EQ(ack_path(path).filename(), "run.txt.ack");
}

// While observing, a command that would send input is rejected as it is read and never becomes a
// step; reports still run.
TEST_F(ScriptFollowTest, ObservingRefusesEveryCommandThatSendsInput) {
  write("", false);
  start();
  // Set after start, as start loads a new runner.
  runner().observe = true;
  runner().output_root = folder;
  step();
  const std::vector<std::string> input = {
      "pointer 1 1", "click left 5 5",         "hold right",    "release right", "hold ctrl",   "key Enter", "text abc",
      "tile 3 4",    "entity nearest monster", "entity id 0x2", "walkto 3 4 1",  "store leave", "pad tap a"};
  std::string expected;
  int line = 0;
  for (const std::string& text : input) {
    write("0 " + text + "\n");
    step();
    expected += "rejected " + std::to_string(++line) + " sends input, which --script-observe leaves to the window\n";
  }
  EXPECT_EQ(acks(), expected);
  write("0 gameplaystate s.json\n");
  step();
  EXPECT_NE(acks().find("accepted 14 0 gameplaystate s.json\n"), std::string::npos) << "reports are taken";
  EXPECT_EQ(record().pointerX, 0) << "nothing reached the core's input";
  EXPECT_EQ(record().buttonsHeld, 0u);
  EXPECT_EQ(record().hoverTarget, 0u);
  EXPECT_EQ(record().hoverTileX, -1) << "no tile hovered";
}

TEST_F(ScriptFollowTest, AppendedStepsComeAfterQueuedOnesAndPendingWaits) {
  write("0 key KeyA\n40 key KeyB\n", false);
  start();
  frame(10.0f);  // clock 10, the time-40 step still queued
  write("1 key Escape\n");
  // Only reads the file, without running a frame, so that the computed time can be looked at
  // before the step is done.
  follow_script_frame(runner());
  // On its own the line would be due at 10 + 1 = 11 s. It is moved back to 40, since a step cannot
  // run before the one above it anyway.
  EXPECT_FLOAT_EQ(runner().steps.back().time, 40.0f) << "never before the steps already queued";

  SetUp();
  scene().in_game = 0;
  write("0 wait ingame\n", false);
  start();
  frame(3.0f);
  write("0.5 key Escape\n");
  follow_script_frame(runner());
  // With a wait pending the time stays relative, as its completion adds the clock: 3 + 1 = 4 s,
  // and 0.5 becomes 4.5.
  EXPECT_FLOAT_EQ(runner().steps.back().time, 0.5f) << "counts from the completion of the pending wait";
  scene().in_game = 1;
  frame(1.0f);
  EXPECT_FLOAT_EQ(runner().steps.back().time, 4.5f);
}

TEST_F(ScriptFollowTest, MissingFileIsCreatedAndAShorterFileIsNotReadAgain) {
  start();
  EXPECT_TRUE(std::filesystem::exists(path));
  // 22 bytes, which is the offset the follower stands at afterwards.
  write("0 key KeyA\n0 key KeyB\n");
  step();
  EXPECT_EQ(runner().steps.size(), 2u);
  // Now the file has 7 bytes, less than the offset, so nothing is read and "9 exit" never runs.
  write("9 exit\n", false);  // the other side rewrote it shorter
  step();
  EXPECT_EQ(runner().steps.size(), 2u);
  write("0 key KeyC\n0 key KeyD\n1 key KeyE\n");
  step();
  // The file has grown to 40 bytes and reading goes on at 22, in the middle of the KeyD line. The
  // remaining "y KeyD" is no command, so only KeyE is added to the two steps from before.
  ASSERT_EQ(runner().steps.size(), 3u) << "read on from the old offset";
  EXPECT_EQ(runner().steps[2].command, ScriptCommand(command::Key{engine::KeyCode::KeyE}));
}

// The acknowledgement file is appended to and never emptied, so a reader has to remember where its
// own run began. Line numbers start at 1 again with each run.
TEST_F(ScriptFollowTest, AcknowledgementsOfEarlierRunsStayAtTheHead) {
  write("old\n", false);
  std::ofstream(ack_path(path), std::ios::binary) << "accepted 1 earlier\n";
  write("", false);
  start();
  write("0 exit\n");
  step();
  EXPECT_EQ(acks(), "accepted 1 earlier\naccepted 1 0 exit\n");
}

// What another program appends is read a step at a time, and a line longer than the cap is rejected once
// and dropped up to its line feed, however long it grows: the text held never passes the cap.
TEST_F(ScriptFollowTest, AppendedBytesAreReadInStepsAndOverlongLinesRejected) {
  write("", false);
  start();
  std::string many;
  // Slightly more than three read steps, so that reading takes four frames; the five steps below
  // cover that.
  for (int i = 0; many.size() < 3 * kFollowReadStep; ++i) many += "# filler " + std::to_string(i) + "\n";
  const auto lines = static_cast<std::size_t>(std::count(many.begin(), many.end(), '\n'));
  write(many);
  step();
  EXPECT_LE(runner().follow->offset, kFollowReadStep) << "one step of the appended bytes a frame";
  for (int i = 0; i < 4; ++i) step();
  EXPECT_EQ(runner().follow->offset, many.size());
  EXPECT_EQ(runner().follow->line, lines);

  const std::size_t before = acks().size();
  // The cap itself is still allowed. Being a comment, the line gets no answer but still counts as
  // line lines + 1.
  write("# " + std::string(kFollowLineCap - 2, 'x') + "\n");  // a comment of exactly the cap: no answer
  write("0 text " + std::string(kFollowLineCap, 'y') + "\n0 key KeyB\n");
  // One step has to answer both lines, about two caps of text, so the read step must be larger
  // than that.
  step();
  const std::string too_long = "rejected " + std::to_string(lines + 2) + " line longer than 65536 bytes\n";
  EXPECT_EQ(acks().substr(before), too_long + "accepted " + std::to_string(lines + 3) + " 0 key KeyB\n");

  const std::string done = "done " + std::to_string(lines + 3) + "\n";
  // Waits until the key is done, so that its late "done" cannot mix with the answers checked
  // below.
  for (int i = 0; i < 100 && !acks().ends_with(done); ++i) step();
  ASSERT_TRUE(acks().ends_with(done));

  // A line without an end, growing over many frames.
  const std::size_t after = acks().size();
  for (int i = 0; i < 6; ++i) {
    write(std::string(kFollowReadStep / 2, 'z'));
    step();
    // Six writes of half a read step add up to three read steps without a line feed, yet the text
    // held has to stay within the cap.
    EXPECT_LE(runner().follow->pending.size(), kFollowLineCap);
  }
  write("zzz\n0 key KeyC\n");
  step();
  // One rejection for the whole line, however many frames it took, and the line after it is read
  // as usual.
  EXPECT_EQ(acks().substr(after), "rejected " + std::to_string(lines + 4) + " line longer than 65536 bytes\n" +
                                      "accepted " + std::to_string(lines + 5) + " 0 key KeyC\n");
}

TEST_F(ScriptFollowTest, ACharacterSplitAcrossWritesArrivesWhole) {
  start();
  // Writes only the first byte of a two-byte UTF-8 character. The unfinished line has to be kept
  // as plain bytes; decoding each read by itself would break the character.
  write("0 text \xC3");
  step();
  write("\xA4\n");
  step();
  ASSERT_EQ(runner().steps.size(), 1u);
  EXPECT_EQ(runner().steps[0].command, ScriptCommand(command::Text{"\xC3\xA4"}));
}

}  // namespace
}  // namespace skarvendel_host::app::script
