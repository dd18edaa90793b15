#pragma once
// What the town-art switch takes from the render mode: the host's current mode, the art showing only in
// the 3D view.
#include "app/frame/render_mode/render_mode.hpp"

namespace skarvendel_host::app::town_art_switch {

using RenderModeState = render_mode::RenderMode;

}  // namespace skarvendel_host::app::town_art_switch
