#pragma once
// The display brightness calibration: one value in [-1, 1] (0 neutral) that the user confirms on the
// calibration screen and that is kept in display.json in the per-user settings folder.
// `BrightnessPlugin` reads display.json at start (attended runs, or any run with --brightness-setup) and
// opens the screen with --brightness-setup (never with --vr), on the pause menu's request, or on the
// first run of an attended program (no display.json confirmed yet). While it is open it takes the
// frame's keys, pad and pointer from the core's input record: Left / Right (or the pad's d-pad) step the
// value by 0.05, R resets it, a drag moves the slider, Enter (pad A, or the Continue button) confirms and
// writes display.json, Escape (pad B) restores the value of the opening once a value was ever confirmed.
// The game receives no input while the screen is open, and an XR session suspends it. The screen's tree
// (title, instructions, value, three test boxes, slider, labels) is spawned again whenever the value, the
// error, the window size, the preview or the open state changes.
// The reference picture (Classic, HD art or V2A assets, by the art in use) is a PNG of the host's own art
// folder "brightness" (see `host_assets_folder`): reference-classic.png, reference-hd.png and
// reference-v2a.png. It is shown with the value applied; while its file is absent the screen keeps the
// waiting text in its place (logged once per picture) and confirms without it; a file that does not
// decode shows the error, "Retry preview" and "Use default (Enter)", which confirms the value 0.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/frame/brightness_calibration.hpp"
#include "engine/engine.hpp"
#include "engine/render/color.hpp"
#include "app/frame/options/host_options.hpp"

namespace skarvendel_host::app::brightness {

// Where display.json lives: the folder after the first "--config-dir" of the game arguments, else the
// folder APPDATA names joined with "skarvendel/host/display.json", else the user's configuration folder
// (XDG_CONFIG_HOME when it is an absolute path, else the home folder's ".config") joined with the same;
// never the shared temporary folder.
std::filesystem::path display_settings_path(const HostOptions& options, const char* appdata,
                                            const char* xdg_config_home, const char* home);

struct DisplayPreferences {
  float brightness = 0.0f;
  bool configured = false;
  friend bool operator==(const DisplayPreferences&, const DisplayPreferences&) = default;
};
// display.json's value: taken when the text reads, its version is 1 and the brightness is finite (then
// clamped to [-1, 1]); otherwise 0 and not configured.
DisplayPreferences display_preferences_from(std::optional<std::string_view> text);
// Reads display.json at `path` (display.json.bak beside it when display.json is missing) into its value;
// an unreadable file gives 0 and not configured.
DisplayPreferences load_display_preferences(const std::filesystem::path& path);

// The file's text: version 1, the value as the shortest decimal that reads back to it, configured.
std::string display_preferences_text(float brightness);
// Writes display.json whole through a temporary file renamed over it (the old file stays until then) and
// removes a display.json.bak left by an earlier build's interrupted save; the reason on failure.
std::optional<std::string> save_display_preferences(const std::filesystem::path& path, float brightness);

// The state at start-up; `appdata` is the environment's APPDATA (or none). Without display.json a
// display.json.bak beside it is read. The screen opens with
// --brightness-setup, or on an attended run whose display.json holds no confirmed value; never with --vr.
BrightnessCalibrationState calibration_at_start(const HostOptions& options, const char* appdata);

// The reference picture's kind at an opening: HD art when the HD pack folder holds sprites.txt, else
// Classic; in the 3D view V2A assets when converted models or environment art are present (models on
// and mapping.resolved.json, or environment art not "off" and env/env.resolved.json); Classic in the
// classic view.
struct ReferenceArt {
  std::optional<std::filesystem::path> hd_dir, v2a_dir;
  bool v2a_models = true, v2a_env = true;
  std::uint8_t render_mode = 0;  // render_mode::kRender3d, kRenderClassic or kRenderHd2d
};
std::uint8_t reference_kind_for(const ReferenceArt& art);
// "Classic", "HD art", "V2A assets".
std::string_view reference_kind_name(std::uint8_t kind);
// <folder>/reference-classic.png, reference-hd.png, reference-v2a.png.
std::filesystem::path reference_picture_path(const std::filesystem::path& folder, std::uint8_t kind);

// A decoded reference picture, 8-bit RGBA.
struct ReferencePicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
// The PNG file decoded to RGBA8, or the reader's or decoder's reason.
std::expected<ReferencePicture, std::string> load_reference_picture(const std::filesystem::path& file);

// One frame's calibration input: keys pressed this frame (not repeats), the pad's buttons held, the
// pointer on the canvas with the primary button's press and release this frame, and the reference
// picture's kind for an opening.
struct CalibrationInput {
  bool left = false, right = false, reset = false, confirm = false, cancel = false;
  std::uint32_t pad_buttons = 0;  // SDL game-controller bits: 0 A, 1 B, 13 d-pad left, 14 d-pad right
  float pointer_x = 0, pointer_y = 0;
  bool pressed = false, released = false;
  std::uint8_t reference_kind = 0;
};
// The input step of an open screen: set-up on the first frame of an opening, then the slider (a press on
// its band [105, 895] x [632, 684] starts a drag that maps canvas x 120..880 to -1..1 until the release),
// the keys and pad, the left button [60, 280] x [710, 754] (reset, or with an error shown, clearing it),
// confirm (Enter, pad A or the button [380, 620] x [710, 754]; it saves) and cancel. Returns whether the
// game's input is to be withheld this frame.
bool step_calibration(BrightnessCalibrationState& state, const CalibrationInput& input);

// The screen's canvas of 1000 x 760 units in a window of W x H: scale max(min((W - 24) / 1000,
// (H - 24) / 760), 0.1), centred.
struct CalibrationCanvas {
  float scale = 1, origin_x = 0, origin_y = 0;
};
CalibrationCanvas calibration_canvas(float width, float height);
// The value as a whole percentage with its sign: "+25%", "-100%", "+0%".
std::string brightness_percent_text(float brightness);

// One element of the open screen on the canvas, in the order they are spawned: a filled box, a text, or
// the preview picture.
struct CalibrationElement {
  enum class Kind : std::uint8_t { Box, Text, Picture };
  Kind kind = Kind::Box;
  float left = 0, top = 0, width = 0, height = 0;
  std::string text;
  float font_size = 0;
  engine::Color color;
};
// The preview's place holds the picture when `preview` gives its size (width, height), else the waiting
// text.
std::vector<CalibrationElement> calibration_layout(
    const BrightnessCalibrationState& state,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> preview = std::nullopt);

// While an XR session runs the screen is closed and marked suspended; it opens again after the session.
void suspend_for_xr(BrightnessCalibrationState& state, bool xr_running);

// The calibration's status for the script's gameplay state, keys sorted: "active", "brightness" (null
// when not finite), "configured", "error" (null without one), "preview_kind" (the reference's name),
// "preview_ready" (the reference is loaded), "preview_source" ("embedded").
nlohmann::json brightness_status_json(const BrightnessCalibrationState& state);

// The display brightness on every 3D camera as its last pass (`DisplayBrightness`); none while the value
// is within 0.0001 of 0. Written only when it changes.
void apply_display_brightness(ecs::World& world);

struct BrightnessPlugin : engine::NamedPlugin<BrightnessPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::brightness::BrightnessPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::brightness
