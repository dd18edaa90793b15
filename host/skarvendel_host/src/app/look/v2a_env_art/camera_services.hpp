#pragma once
// What the environment's systems take from the camera: the system that places the camera each frame, which
// the structure fade tags and the model level-of-detail choice run after.
#include "app/world/camera/camera.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The camera's per-frame placement system (the one system itself, so that ordering against it holds).
inline constexpr auto& update_camera = camera::update_camera_rig;

}  // namespace skarvendel_host::app::v2a_env_art
