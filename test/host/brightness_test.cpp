// The display brightness calibration: where display.json lives, which value a file gives, the file's
// text and its replacement, the start-up decision, and the keys and pad of an open screen.
#include <gtest/gtest.h>

#include <limits>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/interface/brightness/brightness.hpp"
#include "app/frame/keys/host_keys.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/world_query.hpp"
#include "engine/text/text.hpp"
#include "nerith_look/brightness.hpp"

namespace skarvendel_host::app::brightness {
namespace {

namespace fs = std::filesystem;

// The folder is named by process id, so test processes running side by side do not meet. Within
// one process every instance has the same path, and a second one alive at the same time would
// delete the first one's files.
struct TempFolder {
  fs::path path = fs::temp_directory_path() / ("skarvendel-brightness-" + std::to_string(::getpid()));
  TempFolder() {
    // A run that ended early may have left a folder under the same process id, so it is cleared
    // before use.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
};

// A file that cannot be opened reads as an empty string, with no error. Binary mode keeps the
// bytes as they were written.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The directory iterator gives no fixed order, so the names are sorted before a test compares
  // them.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DisplayBrightness, TheSettingsPathComesFromTheConfigFolderAppDataOrTheUsersConfigurationFolder) {
  struct Case {
    std::vector<std::string> game_args;
    // A null pointer stands for a variable that is not set, which the table keeps apart from one
    // set to an empty text.
    const char *appdata, *xdg, *home;
    fs::path want;
  };
  // The first --config-dir with a value wins and is used as it stands, without the skarvendel/host
  // part. A trailing --config-dir has no value and the form with = is not recognised, so both fall
  // through to the next source. XDG counts only as an absolute path: "relative" and "" both lead
  // to .config under the home folder.
  const Case cases[] = {
      {{"--data-dir", "d", "--config-dir", "/cfg", "--config-dir", "/other"}, "/app", "/x", "/h", "/cfg/display.json"},
      {{"--config-dir"}, "/app", nullptr, nullptr, "/app/skarvendel/host/display.json"},
      {{"--config-dir=/cfg"}, "/app", nullptr, nullptr, "/app/skarvendel/host/display.json"},
      {{}, "/app", "/x", "/h", "/app/skarvendel/host/display.json"},
      {{}, nullptr, "/x", "/h", "/x/skarvendel/host/display.json"},
      {{}, nullptr, "relative", "/h", "/h/.config/skarvendel/host/display.json"},
      {{}, nullptr, "", "/h", "/h/.config/skarvendel/host/display.json"},
  };
  for (const Case& c : cases) {
    HostOptions o;
    o.game_args = c.game_args;
    EXPECT_EQ(display_settings_path(o, c.appdata, c.xdg, c.home), c.want) << c.want;
  }
  // Never the shared temporary folder, even without any of them.
  const fs::path fallback = display_settings_path(HostOptions{}, nullptr, nullptr, nullptr);
  // Three steps up strip display.json, host and skarvendel, which leaves the base folder that was
  // chosen.
  EXPECT_NE(fallback.parent_path().parent_path().parent_path(), fs::temp_directory_path());
}

TEST(DisplayBrightness, OnlyAFileOfVersionOneWithAFiniteValueGivesItsValueClamped) {
  struct Case {
    const char* what;
    std::optional<std::string> text;
    DisplayPreferences want;
  };
  // Out of range and not finite are treated differently. 5 is clamped to 1 and keeps its flag,
  // while 1e39 is beyond the largest float, becomes infinite, and the whole file counts as not
  // configured. A missing flag reads as false but the value is still used.
  const Case cases[] = {
      {"no file", std::nullopt, {0.0f, false}},
      {"version 1", R"({"version":1,"brightness":0.25,"configured":true})", {0.25f, true}},
      {"version 2", R"({"version":2,"brightness":0.25,"configured":true})", {0.0f, false}},
      {"no version", R"({"brightness":0.25,"configured":true})", {0.0f, false}},
      {"clamped above", R"({"version":1,"brightness":5,"configured":true})", {1.0f, true}},
      {"clamped below, its flag kept", R"({"version":1,"brightness":-7.5})", {-1.0f, false}},
      {"infinite", R"({"version":1,"brightness":1e39,"configured":true})", {0.0f, false}},
      {"extra keys", R"({"note":"x","version":1,"brightness":-0.5,"configured":true})", {-0.5f, true}},
      {"not Preferences", R"({"version":1,"configured":1})", {0.0f, false}},
      {"not JSON", "brightness=1", {0.0f, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(display_preferences_from(c.text), c.want);
  }
}

TEST(DisplayBrightness, TheFileIsFiveLinesWithTheShortestValueThatReadsBack) {
  EXPECT_EQ(display_preferences_text(0.25f),
            "{\n  \"version\": 1,\n  \"brightness\": 0.25,\n  \"configured\": true\n}");
  // Whole numbers keep a decimal part, so zero is written as 0.0.
  EXPECT_EQ(display_preferences_text(0.0f), "{\n  \"version\": 1,\n  \"brightness\": 0.0,\n  \"configured\": true\n}");
  EXPECT_EQ(display_preferences_text(-1.0f),
            "{\n  \"version\": 1,\n  \"brightness\": -1.0,\n  \"configured\": true\n}");
  float v = 0.0f;
  // Adding 0.05 three times, as key presses do, collects rounding, so the sum need not be the
  // float nearest to 0.15. The text must carry enough digits to give back exactly this float,
  // since the comparison allows no tolerance.
  for (int i = 0; i < 3; ++i) v += 0.05f;
  EXPECT_EQ(display_preferences_from(display_preferences_text(v)), (DisplayPreferences{v, true}));
}

TEST(DisplayBrightness, SavingReplacesTheFileAndLeavesNoBackupOrTemporaryFile) {
  TempFolder folder;
  const fs::path path = folder.path / "deep" / "er" / "display.json";
  // The save returns nothing on success and a message for the player on failure.
  ASSERT_EQ(save_display_preferences(path, 0.5f), std::nullopt) << "missing folders are made";
  EXPECT_EQ(display_preferences_from(read_file(path)), (DisplayPreferences{0.5f, true}));
  ASSERT_EQ(save_display_preferences(path, -0.25f), std::nullopt);
  EXPECT_EQ(display_preferences_from(read_file(path)), (DisplayPreferences{-0.25f, true}));
  // The second save had a file to replace, so the listing also shows that neither a backup nor a
  // temporary file outlives a successful save.
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"display.json"});
  // A backup left by an interrupted save is read at start when display.json is missing, and the next save
  // removes it.
  fs::rename(path, path.parent_path() / "display.json.bak");
  HostOptions o;
  o.game_args = {"--config-dir", path.parent_path().string()};
  EXPECT_FLOAT_EQ(calibration_at_start(o, nullptr).brightness, -0.25f);
  EXPECT_TRUE(calibration_at_start(o, nullptr).configured);
  ASSERT_EQ(save_display_preferences(path, 0.75f), std::nullopt);
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"display.json"});

  // A bare file name has no parent folder and is refused with a fixed message.
  EXPECT_EQ(save_display_preferences("display.json", 0.5f), "Invalid display settings path");
  // A plain file in the folder's place makes creating the folder fail for any user, whereas a test
  // built on file permissions would pass or fail depending on who runs it.
  std::ofstream(folder.path / "file") << "x";
  const auto failed = save_display_preferences(folder.path / "file" / "display.json", 0.5f);
  ASSERT_TRUE(failed.has_value()) << "a file where the folder should be";
  EXPECT_FALSE(failed->empty());
}

// The backup stands in only for a missing display.json: a display.json that is there but broken is the
// answer (not configured), so an old backup never overrides a newer file.
TEST(DisplayBrightness, LoadingFallsBackToTheBackupOnlyWhenTheFileIsMissing) {
  struct Case {
    const char* name;
    const char* file;    // display.json, none when absent
    const char* backup;  // display.json.bak, none when absent
    DisplayPreferences want;
  };
  // The two values differ in sign, so the result tells which of the two files was read.
  const char* good = R"({"version":1,"brightness":0.4,"configured":true})";
  const char* old = R"({"version":1,"brightness":-0.5,"configured":true})";
  const Case cases[] = {
      {"neither file", nullptr, nullptr, {}},
      {"the file alone", good, nullptr, {0.4f, true}},
      {"the backup alone", nullptr, old, {-0.5f, true}},
      {"the file wins over the backup", good, old, {0.4f, true}},
      {"a broken file does not fall back", "{", old, {}},
      {"another version does not fall back", R"({"version":2,"brightness":0.4})", old, {}},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps one case's files from standing in for a file the next
    // case lacks.
    TempFolder folder;
    if (c.file) std::ofstream(folder.path / "display.json") << c.file;
    if (c.backup) std::ofstream(folder.path / "display.json.bak") << c.backup;
    EXPECT_EQ(load_display_preferences(folder.path / "display.json"), c.want) << c.name;
  }
}

TEST(DisplayBrightness, AFirstRunOpensTheScreenWhenAttendedAndNothingWasConfirmed) {
  TempFolder folder;
  struct Case {
    const char* what;
    const char* file;  // display.json's text, or none
    bool script, vr;
    bool open;
  };
  const Case cases[] = {
      {"no file", nullptr, false, false, true},
      {"a value never confirmed", R"({"version":1,"brightness":0.3,"configured":false})", false, false, true},
      {"a file of another version", R"({"version":2,"brightness":0.3,"configured":true})", false, false, true},
      {"a confirmed value", R"({"version":1,"brightness":0.3,"configured":true})", false, false, false},
      {"no file in a scripted run", nullptr, true, false, false},
      {"no file in VR", nullptr, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This folder is shared by all cases, so the file of the previous one has to go before a case
    // without a file can mean anything.
    fs::remove(folder.path / "display.json");
    if (c.file) std::ofstream(folder.path / "display.json") << c.file;
    HostOptions o;
    if (c.script) o.script = "run.txt";
    o.vr = c.vr;
    o.game_args = {"--config-dir", folder.path.string()};
    const BrightnessCalibrationState s = calibration_at_start(o, nullptr);
    // Having no confirmed value opens the screen only with somebody there to answer it: a script
    // or VR keeps it closed although the file is just as absent.
    EXPECT_EQ(s.open, c.open);
  }
  // Before a first confirmation Escape and pad B leave the screen open; Enter closes it.
  BrightnessCalibrationState s;
  s.open = true;
  // With the picture settled, Enter can confirm. The empty step that follows uses up the opening
  // frame, which takes no input.
  s.reference_loaded = true;
  step_calibration(s, {});
  CalibrationInput escape, pad_b, enter;
  escape.cancel = true;
  // Pad buttons are a bit mask of what is held; bit 1 is B and bit 0 is A.
  pad_b.pad_buttons = 1u << 1;
  enter.confirm = true;
  step_calibration(s, escape);
  step_calibration(s, pad_b);
  // An empty frame releases B, so the next one counts as a new press and not as the same one still
  // held.
  step_calibration(s, {});
  step_calibration(s, pad_b);
  EXPECT_TRUE(s.open);
  step_calibration(s, enter);
  EXPECT_FALSE(s.open);
  EXPECT_TRUE(s.configured);
}

TEST(DisplayBrightness, AtStartTheFileIsReadUnlessUnattendedAndTheScreenOpensOnlyWhenAsked) {
  TempFolder folder;
  std::ofstream(folder.path / "display.json") << R"({"version":1,"brightness":0.4,"configured":true})";
  struct Case {
    const char* what;
    bool script, offscreen, preview, setup, vr;
    // read tells whether display.json was consulted, open whether the screen comes up.
    bool read, open;
  };
  // An unattended run ignores the file, so its picture does not depend on the player's setting:
  // brightness stays 0 and there is no settings path. Asking for the setup overrides that for an
  // offscreen run, which then reads the file and opens. In VR the file is read, but the screen
  // stays closed even when asked for.
  const Case cases[] = {
      {"attended, confirmed", false, false, false, false, false, true, false},
      {"attended with setup", false, false, false, true, false, true, true},
      {"script", true, false, false, false, false, false, false},
      {"offscreen", false, true, false, false, false, false, false},
      {"preview", false, false, true, false, false, false, false},
      {"offscreen with setup", false, true, false, true, false, true, true},
      {"setup in VR", false, false, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostOptions o;
    if (c.script) o.script = "run.txt";
    o.offscreen = c.offscreen;
    o.brightness_preview = c.preview;
    o.brightness_setup = c.setup;
    o.vr = c.vr;
    o.game_args = {"--config-dir", folder.path.string()};
    const BrightnessCalibrationState s = calibration_at_start(o, nullptr);
    EXPECT_EQ(s.settings_path.has_value(), c.read);
    // The file holds 0.4, so 0 here proves that it was not used.
    EXPECT_FLOAT_EQ(s.brightness, c.read ? 0.4f : 0.0f);
    EXPECT_EQ(s.configured, c.read);
    EXPECT_EQ(s.open, c.open);
  }
}

TEST(DisplayBrightness, TheOpenScreenStepsConfirmsAndCancelsOnlyOnceConfirmed) {
  BrightnessCalibrationState s;
  s.open = true;
  s.reference_missing = true;  // no picture file: the screen confirms without it
  CalibrationInput right;
  right.right = true;
  // The return value says whether the screen keeps this frame's input from the game. It is true
  // from the opening frame on, even though that frame changes nothing.
  EXPECT_TRUE(step_calibration(s, right)) << "the opening frame withholds the game's input";
  EXPECT_EQ(s.brightness, 0.0f) << "and takes no key";
  // Each step adds 0.05. Twenty float additions collect rounding, and the exact comparison with 1
  // relies on the clamp and the steps together ending right there.
  for (int i = 0; i < 20; ++i) step_calibration(s, right);
  EXPECT_EQ(s.brightness, 1.0f) << "twenty steps reach the clamp exactly";
  CalibrationInput cancel;
  cancel.cancel = true;
  // Cancelling needs a confirmed value to go back to, and configured is still false here.
  step_calibration(s, cancel);
  EXPECT_TRUE(s.open) << "nothing was ever confirmed: Escape does nothing";
  CalibrationInput reset;
  reset.reset = true;
  step_calibration(s, reset);
  EXPECT_EQ(s.brightness, 0.0f);
  CalibrationInput left;
  left.left = true;
  // Left steps down from the reset 0 to -0.05, the value that the second half of the test expects
  // to get back.
  step_calibration(s, left);
  CalibrationInput confirm;
  confirm.confirm = true;
  step_calibration(s, confirm);
  EXPECT_FALSE(s.open);
  EXPECT_TRUE(s.configured) << "without a settings path the value is kept, nothing written";
  EXPECT_FLOAT_EQ(s.brightness, -0.05f);

  // Opened again with the pad's A held: the held button is no press; B, now allowed, restores the value.
  s.open = true;
  CalibrationInput held;
  held.pad_buttons = 1u << 0;
  // The opening frame notes which buttons are held, and in the second frame A is still down, so
  // there is no change that could count as a press.
  step_calibration(s, held);
  step_calibration(s, held);
  EXPECT_TRUE(s.open) << "a button held at the opening does not confirm";
  CalibrationInput pad_right;
  // A stays in the mask while bit 14, d-pad right, is added, so only the d-pad is new.
  pad_right.pad_buttons = (1u << 0) | (1u << 14);
  step_calibration(s, pad_right);
  // The same mask again is a held button. Without edge detection this frame would add a second
  // step and end at 0.05.
  step_calibration(s, pad_right);
  EXPECT_FLOAT_EQ(s.brightness, 0.0f) << "one d-pad press, one step";
  CalibrationInput pad_b;
  pad_b.pad_buttons = 1u << 1;
  // B drops the step to 0 and brings back -0.05, the value at the opening.
  step_calibration(s, pad_b);
  EXPECT_FALSE(s.open);
  EXPECT_FLOAT_EQ(s.brightness, -0.05f);
  EXPECT_FALSE(step_calibration(s, right)) << "a closed screen leaves the game's input alone";

  // The pause menu's request opens it again, with an opening frame of its own.
  s.open_requested = true;
  EXPECT_TRUE(step_calibration(s, right));
  EXPECT_TRUE(s.open);
  EXPECT_FALSE(s.open_requested) << "the request is taken once";
  EXPECT_FLOAT_EQ(s.brightness, -0.05f) << "the opening frame takes no key";
}

TEST(DisplayBrightness, TheSliderFollowsADragFromItsBandAndTheButtonsResetAndConfirm) {
  BrightnessCalibrationState s;
  s.open = true;
  s.reference_missing = true;
  // The opening frame takes no input, so it is spent before the first press.
  step_calibration(s, {});
  // Positions are in canvas units, not window pixels. A press and a release are events of one
  // frame; frames without either only move the pointer.
  const auto at = [](float x, float y, bool pressed = false, bool released = false) {
    CalibrationInput in;
    in.pointer_x = x;
    in.pointer_y = y;
    in.pressed = pressed;
    in.released = released;
    return in;
  };
  struct Case {
    const char* what;
    CalibrationInput in;
    float want;
    bool dragging;
  };
  // The expected values fit a track centred on x = 500 with 380 units to each side: 310 gives (310
  // - 500) / 380 = -0.5, while 895 and -50 are clamped to 1 and -1. A press has to fall in the
  // band, whose top edge 632 counts, but a running drag ignores the height, as y = 700 shows. The
  // release at x = 880 does not move the value.
  const Case cases[] = {
      {"a press just above the band starts no drag", at(500, 631, true), 0.0f, false},
      {"a press just below it neither", at(500, 685, true), 0.0f, false},
      {"a press on the band's edge starts one", at(895, 632, true), 1.0f, true},
      {"the drag follows the pointer", at(310, 700), -0.5f, true},
      {"beyond the track's end it stays at -1", at(-50, 700), -1.0f, true},
      {"the release ends it", at(880, 650, false, true), -1.0f, false},
      {"moving after the release changes nothing", at(500, 650), -1.0f, false},
      {"the left button resets", at(60, 754, true), 0.0f, false},
  };
  // The cases are one continuous gesture on the same state, so their order matters: each starts
  // from the value and drag the one before it left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    step_calibration(s, c.in);
    EXPECT_FLOAT_EQ(s.brightness, c.want);
    EXPECT_EQ(s.dragging, c.dragging);
  }
  s.error_text = "Could not save brightness: denied";
  s.brightness = 0.5f;
  // This is the same button that reset the value above. While an error is shown it only clears the
  // error, so 0.5 stays.
  step_calibration(s, at(100, 720, true));
  EXPECT_FALSE(s.error_text) << "with an error shown the left button clears it";
  EXPECT_FLOAT_EQ(s.brightness, 0.5f);
  step_calibration(s, at(620, 710, true));
  EXPECT_FALSE(s.open) << "the confirm button";
  EXPECT_TRUE(s.configured);
}

TEST(DisplayBrightness, AnXrSessionSuspendsTheOpenScreenUntilItEnds) {
  BrightnessCalibrationState s;
  s.open = true;
  suspend_for_xr(s, true);
  EXPECT_FALSE(s.open);
  EXPECT_TRUE(s.suspended);
  // The call is repeated while the session runs. The second one finds the screen already closed
  // and must not take that for the state to return to.
  suspend_for_xr(s, true);
  EXPECT_TRUE(s.suspended) << "still suspended while the session runs";
  suspend_for_xr(s, false);
  EXPECT_TRUE(s.open);
  EXPECT_FALSE(s.suspended);
  // A screen that was not open is not marked as suspended, so the end of the session has nothing
  // to bring back.
  BrightnessCalibrationState closed;
  suspend_for_xr(closed, true);
  suspend_for_xr(closed, false);
  EXPECT_FALSE(closed.open) << "a closed screen stays closed";
}

TEST(DisplayBrightness, ASaveThatFailsKeepsTheScreenOpenWithTheReason) {
  TempFolder folder;
  std::ofstream(folder.path / "file") << "x";
  BrightnessCalibrationState s;
  s.open = true;
  s.reference_missing = true;
  // The parent of this path is a plain file, so the save fails at making the folder.
  s.settings_path = folder.path / "file" / "display.json";
  CalibrationInput none, confirm;
  confirm.confirm = true;
  step_calibration(s, none);
  step_calibration(s, confirm);
  EXPECT_TRUE(s.open);
  // The confirmation takes effect only after a successful save, so the failed one leaves both
  // flags as they were and the player can try again.
  EXPECT_FALSE(s.configured);
  ASSERT_TRUE(s.error_text.has_value());
  EXPECT_TRUE(s.error_text->starts_with("Could not save brightness: ")) << *s.error_text;
  const nlohmann::json j = brightness_status_json(s);
  EXPECT_EQ(j["active"], true);
  EXPECT_EQ(j["error"], *s.error_text);
  s.error_text.reset();
  // JSON has no NaN. The library keeps one as a number and prints null only when dumping, so the
  // check below holds only if the status itself puts null there.
  s.brightness = std::numeric_limits<float>::quiet_NaN();
  const nlohmann::json plain = brightness_status_json(s);
  EXPECT_TRUE(plain["error"].is_null()) << "no error is null, not an empty text";
  EXPECT_TRUE(plain["brightness"].is_null());
  EXPECT_EQ(plain["preview_source"], "embedded");
}

TEST(DisplayBrightness, TheCanvasFitsTheWindowAndTheValueShowsAsAPercentage) {
  struct Case {
    float w, h, scale, x, y;
  };
  // The numbers fit a canvas of 1000 by 760 with a margin of 12. At 2024 wide the height still
  // limits the scale to 1 and the canvas is centred: (2024 - 1000) / 2 = 512. A 40 by 30 window
  // would need far less than 0.1, so the scale stops there and the origin turns negative: (40 -
  // 100) / 2 = -30.
  const Case cases[] = {{1024, 784, 1, 12, 12}, {2024, 784, 1, 512, 12}, {40, 30, 0.1f, -30, -23}};
  for (const Case& c : cases) {
    const CalibrationCanvas canvas = calibration_canvas(c.w, c.h);
    EXPECT_FLOAT_EQ(canvas.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(canvas.origin_x, c.x);
    EXPECT_FLOAT_EQ(canvas.origin_y, c.y);
  }
  EXPECT_EQ(brightness_percent_text(0.25f), "+25%");
  EXPECT_EQ(brightness_percent_text(-1.0f), "-100%");
  EXPECT_EQ(brightness_percent_text(0.0f), "+0%");
  // -0.4% rounds to zero, and zero is shown with a plus, so "-0%" does not appear.
  EXPECT_EQ(brightness_percent_text(-0.004f), "+0%");
}

TEST(DisplayBrightness, TheScreenShowsTheValueOnItsSliderAndTheErrorInPlaceOfTheReset) {
  BrightnessCalibrationState s;
  s.open = true;
  s.brightness = 1.0f;
  const auto texts = [](const std::vector<CalibrationElement>& layout) {
    std::vector<std::string> out;
    for (const auto& e : layout)
      if (e.kind == CalibrationElement::Kind::Text) out.push_back(e.text);
    return out;
  };
  auto layout = calibration_layout(s);
  auto shown = texts(layout);
  // The checks below index up to 4, so a shorter list has to stop the test here.
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(shown[0], "BRIGHTNESS");
  EXPECT_EQ(shown[4], "+100%");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Reset (R)"), shown.end());
  // The knob and the plus are found by their position alone. Moving either in the layout makes the
  // search fail, even when the screen still looks right.
  const auto knob = std::find_if(layout.begin(), layout.end(), [](const auto& e) { return e.top == 640; });
  ASSERT_NE(knob, layout.end());
  // At value 1 the centre is 500 + 380 = 880, the same track end that the drag test uses.
  EXPECT_FLOAT_EQ(knob->left + knob->width / 2, 880) << "the knob's centre at the track's right end";
  // Box 2's plus, grey 64, shows as 128 at the brightest value.
  const auto plus =
      std::find_if(layout.begin(), layout.end(), [](const auto& e) { return e.left == 489 && e.top == 568; });
  ASSERT_NE(plus, layout.end());
  EXPECT_EQ(plus->color, engine::Color::srgb(128.0f / 255, 128.0f / 255, 128.0f / 255));
  s.error_text = "Could not save brightness: denied";
  // The error changes what the left button says along with what it does: the reset label gives way
  // to the retry, and the reason is shown in full.
  shown = texts(calibration_layout(s));
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "Reset (R)"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Retry preview"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), *s.error_text), shown.end());
}

// The plugin in an app: the screen's tree follows the value the core's input record steps, and goes with
// the confirmation, which writes display.json.
TEST(DisplayBrightness, ThePluginsScreenFollowsTheKeysAndClosesOnConfirm) {
  TempFolder folder;
  engine::App app;
  HostOptions options;
  // An offscreen run opens the screen only together with the setup option, so both are needed.
  options.offscreen = true;
  options.brightness_setup = true;
  options.window_width = 1024;
  options.window_height = 784;
  options.game_args = {"--config-dir", folder.path.string()};
  app.insert_resource(std::move(options));
  app.insert_resource(input::PendingInput{});
  app.add_plugins(BrightnessPlugin{});
  auto& w = app.world();
  // Counting the roots by name shows a tree that was left behind as 2 and a removed one as 0,
  // which the texts alone could not tell apart.
  const auto screen_texts = [&] {
    std::vector<std::string> out;
    std::size_t roots = 0;
    engine::render::detail::for_each<const ecs::Name&>(
        w, [&](const ecs::Name& n) { roots += n.as_str() == "Brightness calibration"; });
    engine::render::detail::for_each<const engine::Text&>(w, [&](const engine::Text& t) { out.push_back(t.text); });
    return std::pair{roots, out};
  };
  const auto tap = [&](engine::KeyCode key) {
    // A tap is one key entry in the core's input record followed by one frame. The screen empties
    // the list when it takes the keys, so the count is set anew for each tap.
    auto& record = w.resource_mut<input::PendingInput>().record;
    record.keyCount = 1;
    record.keys[0] = {static_cast<std::int32_t>(*keys::keycode_to_sdl(key)), 0, 1, 0};
    app.update();
  };
  // The first update builds the screen and is its opening frame; a tap sent with it would be
  // ignored.
  app.update();
  auto [roots, texts] = screen_texts();
  EXPECT_EQ(roots, 1u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "+0%"), texts.end());
  tap(engine::KeyCode::ArrowRight);
  EXPECT_EQ(w.resource<input::PendingInput>().record.keyCount, 0u) << "the game gets none of the keys";
  std::tie(roots, texts) = screen_texts();
  EXPECT_EQ(roots, 1u) << "the old tree is gone";
  EXPECT_NE(std::find(texts.begin(), texts.end(), "+5%"), texts.end());
  // The old text has to be gone as well, or an outdated tree could still be drawn beside the new
  // one.
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "+0%"), texts.end());
  tap(engine::KeyCode::Enter);
  std::tie(roots, texts) = screen_texts();
  EXPECT_EQ(roots, 0u);
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(display_preferences_from(read_file(folder.path / "display.json")), (DisplayPreferences{0.05f, true}));
}

// The reference picture's kind follows the art in use: HD art with an HD pack's sprite index, V2A assets
// in the 3D view with converted models or environment art, Classic in the classic view.
TEST(DisplayBrightness, TheReferencePictureFollowsTheArtInUse) {
  TempFolder folder;
  // Each folder holds only the index file that marks its kind of art. No real art is needed, since
  // these small files are enough for the choice.
  const fs::path hd = folder.path / "hd", v2a = folder.path / "v2a", env_only = folder.path / "env-only";
  fs::create_directories(hd);
  fs::create_directories(v2a);
  fs::create_directories(env_only / "env");
  std::ofstream(hd / "sprites.txt") << "x";
  std::ofstream(v2a / "mapping.resolved.json") << "{}";
  std::ofstream(env_only / "env" / "env.resolved.json") << "{}";
  using namespace render_mode;
  using Dir = std::optional<fs::path>;
  // The defaults are the 3D view with both switches on, so a case names only what differs from
  // that.
  const auto art = [](Dir hd_dir, Dir v2a_dir, std::uint8_t mode = kRender3d, bool models = true, bool env = true) {
    ReferenceArt a;
    a.hd_dir = std::move(hd_dir);
    a.v2a_dir = std::move(v2a_dir);
    a.render_mode = mode;
    a.v2a_models = models;
    a.v2a_env = env;
    return a;
  };
  struct Case {
    const char* what;
    ReferenceArt art;
    std::uint8_t kind;
  };
  // With both folders present the view decides: 3D takes the converted models (2) and HD 2D the HD
  // pack (1). The V2A folder given as the HD folder has no sprites.txt and yields 0. Models and
  // environment art have separate switches, and turning off the one kind a folder has leaves
  // nothing, so the classic picture is used.
  const Case cases[] = {
      {"nothing", art({}, {}), 0},
      {"an HD pack", art(hd, {}), 1},
      {"an HD folder without sprites", art(v2a, {}), 0},
      {"an HD pack in the classic view", art(hd, {}, kRenderClassic), 0},
      {"an HD pack in HD 2D", art(hd, v2a, kRenderHd2d), 1},
      {"converted models in 3D", art(hd, v2a), 2},
      {"converted models switched off", art({}, v2a, kRender3d, false), 0},
      {"environment art only", art({}, env_only), 2},
      {"environment art switched off", art({}, env_only, kRender3d, true, false), 0},
      {"converted models in the classic view", art({}, v2a, kRenderClassic), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reference_kind_for(c.art), c.kind);
  }
  EXPECT_EQ(reference_kind_name(1), "HD art");
  EXPECT_EQ(reference_picture_path(folder.path, 2), folder.path / "reference-v2a.png");
}

// A picture of four flat bands (red, green, blue, grey) of `w` x `h` pixels.
engine::Image banded_picture(std::uint32_t w, std::uint32_t h) {
  engine::Image image = engine::Image::new_fill(w, h, {0, 0, 0, 255}, engine::TextureFormat::Rgba8UnormSrgb);
  static constexpr std::uint8_t kBands[4][3] = {{200, 40, 30}, {30, 160, 60}, {20, 50, 190}, {96, 96, 96}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // x * 4 / w runs from 0 to 3 across the row: with w = 16, x = 3 is still band 0 and x = 4
      // starts band 1. The result stays below 4 because x is below w.
      const auto* band = kBands[x * 4 / w];
      // Only three bytes are copied, so the alpha of 255 from the fill stays. The index is widened
      // first to keep the product out of 32 bits.
      std::copy(band, band + 3, image.data->data() + (std::size_t{y} * w + x) * 4);
    }
  return image;
}

// A failed ASSERT leaves only this helper, not the calling test, which then goes on without the
// file.
void write_png(const fs::path& file, const engine::Image& image) {
  const auto png = engine::encode_png(image);
  ASSERT_TRUE(png.has_value());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

TEST(DisplayBrightness, AReferencePictureDecodesToRgbaOrGivesTheReason) {
  TempFolder folder;
  const engine::Image picture = banded_picture(16, 6);
  write_png(folder.path / "good.png", picture);
  std::ofstream(folder.path / "bad.png") << "not a picture";
  const auto good = load_reference_picture(folder.path / "good.png");
  ASSERT_TRUE(good.has_value()) << good.error();
  EXPECT_EQ(good->width, 16u);
  EXPECT_EQ(good->height, 6u);
  // PNG is lossless, so the bytes must match exactly, alpha included.
  EXPECT_EQ(good->rgba, *picture.data);
  // A broken file and an absent one both come back as an error with a text, not as an exception.
  for (const char* name : {"bad.png", "absent.png"}) {
    SCOPED_TRACE(name);
    const auto failed = load_reference_picture(folder.path / name);
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().empty());
  }
}

// The plugin with its art folder named by SKARVENDEL_ASSETS.
struct CalibrationApp {
  TempFolder folder;
  engine::App app;
  explicit CalibrationApp(bool with_assets) {
    fs::create_directories(folder.path / "art" / "brightness");
    if (with_assets)
      ::setenv("SKARVENDEL_ASSETS", (folder.path / "art").string().c_str(), 1);
    else
      ::unsetenv("SKARVENDEL_ASSETS");
  }
  ~CalibrationApp() { ::unsetenv("SKARVENDEL_ASSETS"); }
  fs::path art() const { return folder.path / "art" / "brightness"; }
  // Starting is separate from construction so that a test can first put pictures into art(). The
  // opening frame already looks for them.
  void start() {
    HostOptions options;
    options.offscreen = true;
    options.brightness_setup = true;
    options.window_width = options.ui_width = 1024;
    options.window_height = options.ui_height = 784;
    options.game_args = {"--config-dir", folder.path.string()};
    app.insert_resource(std::move(options));
    app.insert_resource(input::PendingInput{});
    // The classic view makes the reference kind 0, so the plugin looks for reference-classic.png.
    app.insert_resource(render_mode::RenderMode{render_mode::kRenderClassic});
    app.init_resource<engine::Assets<engine::Image>>();
    app.add_plugins(BrightnessPlugin{});
    // This update is the opening frame, so the first tap after start() already counts.
    app.update();
  }
  void tap(engine::KeyCode key) {
    auto& record = app.world().resource_mut<input::PendingInput>().record;
    record.keyCount = 1;
    record.keys[0] = {static_cast<std::int32_t>(*keys::keycode_to_sdl(key)), 0, 1, 0};
    app.update();
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    engine::render::detail::for_each<const engine::Text&>(app.world(),
                                                          [&](const engine::Text& t) { out.push_back(t.text); });
    return out;
  }
  bool shows(std::string_view text) {
    const auto t = texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  // The pictures shown, with their nodes' sizes.
  std::vector<std::pair<engine::ImageNode, engine::Node>> pictures() {
    // The nodes are copied because the next update may rebuild the tree, while the tests go on
    // using the list.
    std::vector<std::pair<engine::ImageNode, engine::Node>> out;
    engine::render::detail::for_each<const engine::ImageNode&, const engine::Node&>(app.world(), [&](const auto& item) {
      out.push_back({std::get<0>(item), std::get<1>(item)});
    });
    return out;
  }
  const BrightnessCalibrationState& state() { return app.world().resource<BrightnessCalibrationState>(); }
};

// The reference picture is shown in place of the waiting text with the value applied; a change of the value
// replaces the pixels behind the same image.
TEST(DisplayBrightness, TheScreenShowsTheReferencePictureWithTheValueApplied) {
  CalibrationApp a(true);
  const engine::Image picture = banded_picture(96, 36);
  write_png(a.art() / "reference-classic.png", picture);
  // This picture has another size and is only there to be passed over: the classic view must not
  // pick the HD one.
  write_png(a.art() / "reference-hd.png", banded_picture(8, 3));
  a.start();
  auto shown = a.pictures();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(a.shows("Preparing your Cathedral level 1 preview\u2026"));
  EXPECT_TRUE(a.shows("Cathedral / Level 1 / Classic"));
  EXPECT_TRUE(a.shows("Continue (Enter)"));
  // The picture is scaled to the canvas width of 880, which gives a height of 880 * 36 / 96 = 330.
  EXPECT_FLOAT_EQ(shown[0].second.width.value, 880) << "the canvas scale is 1 in a 1024 x 784 window";
  EXPECT_FLOAT_EQ(shown[0].second.height.value, 330) << "the picture's aspect kept";
  const auto* images = a.app.world().get_resource<engine::Assets<engine::Image>>();
  const engine::Image* first = images->get(shown[0].first.image.id());
  ASSERT_TRUE(first && first->data);
  EXPECT_EQ(*first->data, *picture.data) << "at value 0 the picture as it is";
  EXPECT_TRUE(brightness_status_json(a.state())["preview_ready"].get<bool>());
  // Four steps of 0.05 bring the value to about 0.2.
  for (int i = 0; i < 4; ++i) a.tap(engine::KeyCode::ArrowRight);
  shown = a.pictures();
  ASSERT_EQ(shown.size(), 1u);
  // The image is looked up again through the current node, since the pointer from before the taps
  // may no longer be valid.
  const engine::Image* brighter = images->get(shown[0].first.image.id());
  ASSERT_TRUE(brighter && brighter->data);
  std::vector<std::uint8_t> want = *picture.data;
  // The expected pixels come from the same routine applied to the original picture and not to the
  // one on screen. A screen that brightened its own last result would apply the steps on top of
  // each other and differ.
  nerith_look::apply_brightness_rgba(want, a.state().brightness);
  EXPECT_EQ(*brighter->data, want);
  // Without this check, a routine that changes nothing would pass the comparison above.
  EXPECT_NE(want, *picture.data);
  a.tap(engine::KeyCode::Enter);
  EXPECT_TRUE(a.pictures().empty());
  EXPECT_EQ(display_preferences_from(read_file(a.folder.path / "display.json")),
            (DisplayPreferences{a.state().brightness, true}));
}

// Without the picture's file the screen says that no picture is there (not that one is being prepared) and the
// value is confirmed as chosen; a file that does not decode shows the reason, offers a retry and confirms the
// default value.
TEST(DisplayBrightness, AnAbsentOrBrokenReferenceSaysNoPictureIsThere) {
  const std::string no_picture =
      "No reference picture is there to show.\nSet the brightness with the three boxes and the slider below.";
  {
    CalibrationApp a(true);
    a.start();
    EXPECT_TRUE(a.pictures().empty());
    EXPECT_TRUE(a.shows(no_picture));
    EXPECT_FALSE(a.shows("Preparing your Cathedral level 1 preview\u2026"));
    EXPECT_TRUE(a.shows("Continue (Enter)"));
    // An absent picture is not an error: the text tells the player and the chosen value can still
    // be confirmed.
    EXPECT_FALSE(a.state().error_text);
    a.tap(engine::KeyCode::ArrowRight);
    a.tap(engine::KeyCode::Enter);
    EXPECT_FALSE(a.state().open);
    EXPECT_FLOAT_EQ(a.state().brightness, 0.05f);
    // The next opening looks for the picture again.
    write_png(a.art() / "reference-classic.png", banded_picture(8, 3));
    // The request reopens the screen in a single update, and that opening frame already loads the
    // picture written just before.
    a.app.world().resource_mut<BrightnessCalibrationState>().open_requested = true;
    a.app.update();
    EXPECT_EQ(a.pictures().size(), 1u);
  }
  CalibrationApp a(true);
  std::ofstream(a.art() / "reference-classic.png") << "not a picture";
  a.start();
  ASSERT_TRUE(a.state().error_text.has_value());
  EXPECT_TRUE(a.state().error_text->starts_with("Could not load brightness reference: ")) << *a.state().error_text;
  EXPECT_TRUE(a.pictures().empty());
  EXPECT_TRUE(a.shows(no_picture));
  EXPECT_TRUE(a.shows("Retry preview"));
  // With a broken picture, the label of the confirmation says that it takes the default and not
  // the value on the slider.
  EXPECT_TRUE(a.shows("Use default (Enter)"));
  // The retry loads the picture again, now that it is there.
  write_png(a.art() / "reference-classic.png", banded_picture(8, 3));
  // The input record holds window pixels, so the canvas origin of 12 is added to reach the left
  // button, which is the retry while an error is shown.
  auto& record = a.app.world().resource_mut<input::PendingInput>().record;
  record.pointerX = 12 + 100;  // canvas (100, 730): the canvas at scale 1 from (12, 12)
  record.pointerY = 12 + 730;
  record.buttonsPressed = input::kButtonLeft;
  a.app.update();
  // The click clears the error and loads the picture within the same update, so both checks hold
  // after one frame.
  EXPECT_FALSE(a.state().error_text);
  EXPECT_EQ(a.pictures().size(), 1u);
}

}  // namespace
}  // namespace skarvendel_host::app::brightness
