#pragma once
// What the camera and its capture sidecar take from the display modes: the render mode, under which the
// camera keeps its classic view, and the ray-tracing request the sidecar records.
namespace skarvendel_host::app::render_mode {
struct RenderMode;
}
namespace skarvendel_host::app::raytrace {
struct RtConfig;
}

namespace skarvendel_host::app::camera {

// The host's render mode resource: 0 while the host draws the 3D world, 1 the classic view, 2 the HD 2D view.
using ActiveRenderMode = render_mode::RenderMode;
// The ray-tracing request: the quality index (0 low ... 3 ultra) and whether ray tracing is asked for.
using RtModeRequest = raytrace::RtConfig;

}  // namespace skarvendel_host::app::camera
