#pragma once
// What the level art application takes from the water surfaces: the river built from the level analysis'
// grids, and the river completed with the riverbank as the bed its water material shows.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/look/water/surface.hpp"

namespace skarvendel_host::app::v2a_env_art {

// The river over the water cells of the floor (`side` x `side` cells per grid), in the level's water colour
// and roughness.
inline water::WaterSurface build_river_surface(std::span<const std::uint8_t> water, std::span<const std::uint8_t> floor,
                                               std::span<const float> height, std::size_t side,
                                               const v2a_env::Vec4& colour, float roughness) {
  return water::WaterSurface::river(water, floor, height, side, colour[0], colour[1], colour[2], roughness);
}

// The river with its water material: the riverbank material as the bed, repeated every `repeat` world units.
inline water::WaterSurface build_water_material(water::WaterSurface river,
                                                engine::Handle<engine::StandardMaterial> bank, float repeat) {
  return water::WaterSurface::with_bed(std::move(river), std::move(bank), repeat);
}

}  // namespace skarvendel_host::app::v2a_env_art
