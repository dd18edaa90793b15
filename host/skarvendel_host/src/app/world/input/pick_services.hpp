#pragma once
// What the autoplay driver and the hover picking take from the pointer picking tests: the nearest living
// monster within a radius of the hero on the ground plane, and whether an opaque texel lies near a sprite
// hit in one row.
#include <cstdint>
#include <span>

#include "app/world/input/pick_tests.hpp"
#include "app/world/input/host_interface_services.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::input {

inline const HostEntityEntry* nearest_monster_within(std::span<const HostEntityEntry> entries, float hero_x,
                                                     float hero_z, float radius, bool skip_invisible) {
  return nearest_autoplay_target(entries, hero_x, hero_z, radius, skip_invisible);
}

// Any of the five texels hit.x - 2 .. hit.x + 2 in row hit.y + row_offset has alpha of at least 128.
inline bool sprite_alpha_near(HitPixel hit, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> rgba, std::int32_t row_offset) {
  return mask_row_hit(hit, width, height, rgba, row_offset);
}

}  // namespace skarvendel_host::app::input
