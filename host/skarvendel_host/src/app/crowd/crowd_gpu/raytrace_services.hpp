#pragma once
// What the crowd gameplay takes from the ray tracing: the requested ray-tracing settings, whose flags keep the
// crowd off outside the rasterised 3D view.
#include "app/frame/rt_config.hpp"

namespace skarvendel_host::app::crowd_gpu {

using RaytraceSettings = raytrace::RtConfig;

}  // namespace skarvendel_host::app::crowd_gpu
