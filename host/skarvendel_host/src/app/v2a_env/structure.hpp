#pragma once
// Tall converted structures and the architecture the occlusion fade may make transparent.
//   Structure           the ground rectangle a placed model covers and its top; `fade_added` once tagged
//   FadeArchitecture    on walls and structures the fade makes transparent while they hide the hero
//   structure_from_bounds(bounds, x, z, yaw degrees, scale)
// Still least: nothing fades architecture yet; the marker is where the fade will find it.
#include <cstdint>

#include "app/v2a_env/env_manifest.hpp"

namespace skarvendel_host::app::v2a_env {

struct Structure {
  float min_x = 0, min_z = 0, max_x = 0, max_z = 0, top = 0;
  bool fade_added = false;
  friend bool operator==(const Structure&, const Structure&) = default;
};

struct FadeArchitecture {
  std::uint8_t value = 0;
};

Structure structure_from_bounds(const Vec3& bounds_min, const Vec3& bounds_max, float x, float z, float yaw_degrees,
                                float scale);

}  // namespace skarvendel_host::app::v2a_env
