#pragma once
// The display brightness calibration: one value in [-1, 1] (0 neutral) that the user confirms on the
// calibration screen and that is kept in display.json in the per-user settings folder.
// `BrightnessPlugin` reads display.json at start (attended runs, or any run with --brightness-setup),
// opens the screen with --brightness-setup (never with --vr; the screen is not drawn yet, so it does not
// open by itself on a first run), and while it is open takes the frame's keys and pad from the core's
// input record:
// Left / Right (or the pad's d-pad) step the value by 0.05, R resets it, Enter (pad A) confirms and
// writes display.json, Escape (pad B) restores the value of the opening once a value was ever confirmed.
// The game receives no input while the screen is open.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/brightness_calibration.hpp"
#include "engine/engine.hpp"
#include "host_options.hpp"

namespace skarvendel_host::app::brightness {

// Where display.json lives: the folder after the first "--config-dir" of the game arguments, else the
// folder APPDATA names, else the system's temporary folder, joined with "skarvendel/host/display.json".
std::filesystem::path display_settings_path(const HostOptions& options, const char* appdata);

struct DisplayPreferences {
  float brightness = 0.0f;
  bool configured = false;
  friend bool operator==(const DisplayPreferences&, const DisplayPreferences&) = default;
};
// display.json's value: taken when the text reads, its version is 1 and the brightness is finite (then
// clamped to [-1, 1]); otherwise 0 and not configured.
DisplayPreferences display_preferences_from(std::optional<std::string_view> text);

// The file's text: version 1, the value as the shortest decimal that reads back to it, configured.
std::string display_preferences_text(float brightness);
// Writes display.json through display.json.tmp, keeping display.json.bak while the old file is replaced;
// the reason on failure.
std::optional<std::string> save_display_preferences(const std::filesystem::path& path, float brightness);

// The state at start-up; `appdata` is the environment's APPDATA (or none).
BrightnessCalibrationState calibration_at_start(const HostOptions& options, const char* appdata);

// One frame's calibration input: keys pressed this frame (not repeats) and the pad's buttons held.
struct CalibrationInput {
  bool left = false, right = false, reset = false, confirm = false, cancel = false;
  std::uint32_t pad_buttons = 0;  // SDL game-controller bits: 0 A, 1 B, 13 d-pad left, 14 d-pad right
};
// The input step of an open screen: set-up on the first frame of an opening, then the value, confirm
// (and save) and cancel. Returns whether the game's input is to be withheld this frame.
bool step_calibration(BrightnessCalibrationState& state, const CalibrationInput& input);

// {"active", "configured", "brightness", "preview_source", "embedded", "preview_kind", "preview_ready",
// "error"} for the script's gameplay state.
nlohmann::json brightness_state_json(const BrightnessCalibrationState& state);

struct BrightnessPlugin : engine::NamedPlugin<BrightnessPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::brightness::BrightnessPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::brightness
