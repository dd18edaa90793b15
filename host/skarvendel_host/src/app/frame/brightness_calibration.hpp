#pragma once
// The display brightness calibration as the modules below it see it: whether its screen is open, the
// value, the reference picture's state, and its system set. The calibration (app/interface/brightness) keeps `BrightnessCalibrationState`; a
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
  // The reference picture of the opening: 0 Classic, 1 HD art, 2 V2A assets; whether its load was tried,
  // whether it is loaded, and whether its file is absent (the screen then keeps its waiting text and
  // confirms without it).
  std::uint8_t reference_kind = 0;
  bool reference_requested = false;
  bool reference_loaded = false;
  bool reference_missing = false;
  std::optional<std::filesystem::path> hd_dir;   // the core's HD pack folder
  std::optional<std::filesystem::path> v2a_dir;  // the converted models' folder
};

struct BrightnessSystems {};

}  // namespace skarvendel_host::app::brightness
