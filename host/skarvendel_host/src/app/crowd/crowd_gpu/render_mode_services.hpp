#pragma once
// What the crowd gameplay takes from the render mode and the ray tracing: the host's render mode and the
// requested ray-tracing settings, whose flags keep the crowd off outside the rasterised 3D view.
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/rt_config.hpp"

namespace skarvendel_host::app::crowd_gpu {

using HostRenderMode = render_mode::RenderMode;
using RaytraceSettings = raytrace::RtConfig;

}  // namespace skarvendel_host::app::crowd_gpu
