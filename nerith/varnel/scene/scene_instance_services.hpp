#pragma once
// What the scene extraction takes from the scene binder: its render-world record of ray-traced instances,
// whose instance map and transform arrays the moved instances are written into.
#include "varnel/scene/binder/instances.hpp"

namespace varnel::scene::extract {

// The ray-traced instances: the instance map by render entity and the current and previous transforms by
// instance slot.
using RaytracingSceneInstances = binder::instances::SceneInstances;

}  // namespace varnel::scene::extract
