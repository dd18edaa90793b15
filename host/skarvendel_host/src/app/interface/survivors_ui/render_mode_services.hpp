#pragma once
// What the Survivors run HUD takes from the render mode: the host's current mode, the HUD showing only in
// the 3D view.
#include "app/frame/render_mode/render_mode.hpp"

namespace skarvendel_host::app::survivors_ui {

using RenderModeSetting = render_mode::RenderMode;

}  // namespace skarvendel_host::app::survivors_ui
