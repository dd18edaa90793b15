#pragma once
// What the look takes from the display brightness: the calibration screen's state, whose open flag gives
// the cameras a neutral look and switches the grade and the hero light off.
#include "app/frame/brightness_calibration.hpp"

namespace skarvendel_host::app::look_view {

using BrightnessCalibration = brightness::BrightnessCalibrationState;

}  // namespace skarvendel_host::app::look_view
