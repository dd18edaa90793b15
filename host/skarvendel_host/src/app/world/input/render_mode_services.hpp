#pragma once
// What the host input takes from the render mode: the host's current mode; pointer picking, the view
// projection and the play view need the 3D view.
#include "app/frame/render_mode/render_mode.hpp"

namespace skarvendel_host::app::input {

using RenderModeSetting = render_mode::RenderMode;

}  // namespace skarvendel_host::app::input
