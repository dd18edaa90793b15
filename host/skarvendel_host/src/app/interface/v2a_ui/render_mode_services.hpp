#pragma once
// What the HUD theme choice takes from the render mode: the host's current mode, the native HUD being
// used only in the 3D view.
#include "app/frame/render_mode/render_mode.hpp"

namespace skarvendel_host::app::v2a_ui {

using RenderModeSetting = render_mode::RenderMode;

}  // namespace skarvendel_host::app::v2a_ui
