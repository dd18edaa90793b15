#pragma once
// What the portals take from the display modes: the render mode, outside the 3D world view of which the
// apertures stay hidden.
namespace skarvendel_host::app::render_mode {
struct RenderMode;
}

namespace skarvendel_host::app::portal {

// The host's render mode resource: 0 while the host draws the 3D world, 1 the classic view, 2 the HD 2D view.
using ActiveRenderMode = render_mode::RenderMode;

}  // namespace skarvendel_host::app::portal
