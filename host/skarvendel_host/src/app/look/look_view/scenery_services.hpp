#pragma once
// What the look takes from the world scenery: the camera rig's state (its yaw, pitch, distance and the
// first- and third-person overrides), under the name the look systems use for it.
#include "app/world/camera/camera.hpp"

namespace skarvendel_host::app::look_view {

using CameraRigState = camera::CameraRig;

}  // namespace skarvendel_host::app::look_view
