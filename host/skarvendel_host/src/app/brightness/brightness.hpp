#pragma once
// The brightness calibration screen as other modules see it: whether it is open, and its system set.
// A missing `BrightnessCalibrationState` counts as closed.
namespace skarvendel_host::app::brightness {

struct BrightnessCalibrationState {
  bool open = false;
};

struct BrightnessSystems {};

}  // namespace skarvendel_host::app::brightness
