#pragma once
// What the impostor sprites take from the render mode: the host's render mode, cards showing only in the
// 3D view.
#include "app/frame/render_mode/render_mode.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {

using HostRenderMode = render_mode::RenderMode;

}  // namespace skarvendel_host::app::v2a_impostor::runtime
