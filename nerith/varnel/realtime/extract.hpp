#pragma once
// extract_lighting_cameras, in the render world's extract step: every active camera with
// VarnelLighting gets this frame's copy of its settings and the skip-deferred-lighting marker on its
// render entity (and in VarnelLightingViews, where its buffers are kept), and its main-world `reset` is
// cleared after the copy; every other camera loses its copy and its buffers. A lit camera without a
// render entity breaks the engine's mirroring of cameras: the extraction throws
// std::logic_error("Camera entity wasn't synced.").

#include <string_view>

#include "ecs/world.hpp"

namespace varnel::realtime {

inline constexpr std::string_view kCameraNotSyncedError = "Camera entity wasn't synced.";

void extract_lighting_cameras(ecs::World& render);

}  // namespace varnel::realtime
