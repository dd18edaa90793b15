#pragma once
// What the script's gameplay-state report takes from the display calibration, under the name the script
// uses for it.
#include <nlohmann/json.hpp>

#include "app/interface/brightness/brightness.hpp"

namespace skarvendel_host::app::script {

// The calibration's state as a JSON object.
inline nlohmann::json brightness_state_json(const brightness::BrightnessCalibrationState& calibration) {
  return brightness::brightness_status_json(calibration);
}

}  // namespace skarvendel_host::app::script
