#pragma once
// What the atmosphere takes from the display modes: the render mode, outside the 3D world view of which the
// haze and the particles stay off.
namespace skarvendel_host::app::render_mode {
struct RenderMode;
}

namespace skarvendel_host::app::atmosphere {

// The host's render mode resource: 0 while the host draws the 3D world, 1 the classic view, 2 the HD 2D view.
using ActiveRenderMode = render_mode::RenderMode;

}  // namespace skarvendel_host::app::atmosphere
