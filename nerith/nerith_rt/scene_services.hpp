#pragma once
// What the skinning pass takes from the ray-traced scene, under the names the pass uses for it.

#include "varnel/scene/systems.hpp"

namespace nerith_rt {

// The scene's system of the resource preparation that lays out this frame's top-level instances and their
// bind group; the skinning jobs are queued before it. A reference, so that ordering against it names the
// system the scene registers.
inline constexpr auto& prepare_tlas_instances = varnel::scene::binder::prepare_scene_bindings;

}  // namespace nerith_rt
