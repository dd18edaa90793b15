#pragma once
// What the water takes from the display modes: the render mode, outside the 3D world view of which it
// selects no chunk.
namespace skarvendel_host::app::render_mode {
struct RenderMode;
}

namespace skarvendel_host::app::water {

// The host's render mode resource: 0 while the host draws the 3D world, 1 the classic view, 2 the HD 2D view.
using ActiveRenderMode = render_mode::RenderMode;

}  // namespace skarvendel_host::app::water
