#pragma once
// The ground parallax switch: environment materials with a height map (EnvTextures::parallax_maps) get
// parallax occlusion only while SK_V2A_POM is exactly "1" and ray tracing is not active; with ray tracing
// on the ground keeps its normal maps only. A steady state changes no material.
//   apply_ground_parallax(world)   the per-frame system (after the level art application)
#include <cstddef>

#include "app/frame/rt_config.hpp"
#include "app/look/v2a_env_art/textures.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::v2a_env::terrain {

using raytrace::ray_tracing_active;
// SK_V2A_POM is exactly "1".
bool parallax_requested();
// Puts each recorded height map on its material (on) or takes it off (off); only materials that differ are
// touched. Returns how many changed.
std::size_t set_ground_parallax(const v2a_env_art::EnvTextures& textures, bool on,
                                engine::Assets<engine::StandardMaterial>& materials);

void apply_ground_parallax(ecs::World& world);

}  // namespace skarvendel_host::app::v2a_env::terrain
