#pragma once
// What the XR module reports of its controllers and head; a missing `XrInput` counts as not running.
#include <array>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::xr {

struct XrInput {
  bool running = false;
  bool on_interface = false;               // the controller points at the classic interface
  std::array<float, 2> interface_point{};  // interface pixels
  bool aim_valid = false;
  std::array<float, 6> aim_ray{};    // origin x, y, z, direction x, y, z
  std::array<float, 5> head_look{};  // yaw, pitch, angle, move x, move y
  bool head_pose_valid = false;
  engine::Vec3 head_translation{};
};

}  // namespace skarvendel_host::app::xr
