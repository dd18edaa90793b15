#pragma once
// The relief's distance detail: each relief entity shows only within 20 tiles of the camera focus while a
// game level is shown and the environment is on, and swaps to its coarser mesh beyond 10.75 tiles (back
// within 9.25); the visible relief is counted in ReliefSceneStats. The terrain's ray-tracing proxies carry
// their mesh into the ray-traced scene only while ray tracing is active.
//   update_relief_lods(world)        the per-frame system (after the level art application)
//   sync_terrain_rt_proxies(world)   gives each TerrainRtProxy its RaytracingMesh3d while ray tracing is
//                                    active and takes it away otherwise (an existing one is not compared)
#include <cstdint>

#include "app/look/v2a_env_art/terrain_rt_proxy.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

struct ReliefSceneStats {
  std::uint64_t patches = 0;    // distinct raised-ground patches among the visible relief
  std::uint64_t visible = 0;    // visible relief entities
  std::uint64_t far_shown = 0;  // of those, how many show their coarser mesh
  std::uint32_t triangles = 0;  // triangles of the meshes the visible relief shows
  friend bool operator==(const ReliefSceneStats&, const ReliefSceneStats&) = default;
};

void update_relief_lods(ecs::World& world);

void sync_terrain_rt_proxies(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_env::terrain
