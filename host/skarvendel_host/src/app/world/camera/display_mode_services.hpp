#pragma once
// What the camera's capture sidecar takes from the display modes: the ray-tracing request it records.
namespace skarvendel_host::app::raytrace {
struct RtConfig;
}

namespace skarvendel_host::app::camera {

// The ray-tracing request: the quality index (0 low ... 3 ultra) and whether ray tracing is asked for.
using RtModeRequest = raytrace::RtConfig;

}  // namespace skarvendel_host::app::camera
