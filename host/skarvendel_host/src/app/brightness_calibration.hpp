#pragma once
// The display brightness calibration as the modules below it see it: whether its screen is open, the
// value, and its system set. The calibration (app/brightness) keeps `BrightnessCalibrationState`; a
// missing one counts as closed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace skarvendel_host::app::brightness {

struct BrightnessCalibrationState {
  bool open = false;            // the screen is shown
  bool open_requested = false;  // one-shot: open the screen (the pause menu's "Calibrate…")
  float brightness = 0.0f;
  bool configured = false;  // a value was confirmed, in display.json or in this run
  bool entered = false;     // the opening's set-up has run
  bool dragging = false;    // the slider follows the pointer
  bool suspended = false;   // the screen was open when an XR session took over; it returns afterwards
  float brightness_at_open = 0.0f;
  std::uint32_t pad_buttons_prev = 0;
  std::optional<std::string> error_text;
  std::optional<std::filesystem::path> settings_path;
};

struct BrightnessSystems {};

}  // namespace skarvendel_host::app::brightness
