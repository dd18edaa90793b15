#pragma once
// The names the host's floors give the render mode resource (0 while the host draws the 3D world, 1 the
// classic view, 2 the HD 2D view): the crowd's host render mode, the interface's and the input's render mode
// setting, the look's and the camera's active render mode, the fades' render mode state.
namespace skarvendel_host::app::render_mode {

struct RenderMode;

using HostRenderMode = RenderMode;
using RenderModeSetting = RenderMode;
using ActiveRenderMode = RenderMode;
using RenderModeState = RenderMode;

}  // namespace skarvendel_host::app::render_mode
