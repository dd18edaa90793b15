#pragma once
// The terrain's stand-in in the ray-traced scene: the level art application spawns one per blended ground
// layer ("V2A terrain bounce proxy", the layer's plain mesh and material); the terrain module gives it its
// ray-tracing mesh while ray tracing is active (sync_terrain_rt_proxies).
#include "engine/engine.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

struct TerrainRtProxy {
  engine::Handle<engine::Mesh> mesh;
};

}  // namespace skarvendel_host::app::v2a_env::terrain
