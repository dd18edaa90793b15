#pragma once
// Tall converted structures and the architecture the occlusion fade may make transparent.
//   Structure           the ground rectangle a placed model covers and its top; `fade_added` once tagged
//   FadeArchitecture    on walls and structures the fade makes transparent while they hide the hero
//   structure_from_bounds(bounds, x, z, yaw degrees, scale)
//   cathedral_approach_box(contract, place)   the ground before the cathedral's door kept free of cards
//   StreamedScene       a converted model's scene path ("v2a://..."), its levels of detail and whether it
//                       was asked for
// The occlusion fade (app/look/occlusion_fade) finds the marked architecture and fades it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/assets/v2a_env/env_manifest.hpp"

namespace skarvendel_host::app::v2a_env {

struct Structure {
  float min_x = 0, min_z = 0, max_x = 0, max_z = 0, top = 0;
  bool fade_added = false;
  friend bool operator==(const Structure&, const Structure&) = default;
};

struct StreamedScene {
  std::string path;
  std::vector<EnvLod> lods;  // empty unless the model's contract has two or more
  bool loaded = false;       // its scene was asked for
};

struct FadeArchitecture {
  std::uint8_t value = 0;
};

// The ground rectangle in front of a cathedral's door where no card model is planted.
struct ApproachBox {
  std::array<float, 2> centre{}, across{}, outward{};
  float half_width = 0, half_depth = 0;
  friend bool operator==(const ApproachBox&, const ApproachBox&) = default;
};
// None unless the place's model has the entry socket and a door aperture of positive width and a level
// direction.
std::optional<ApproachBox> cathedral_approach_box(const EnvFile& contract, const Place& place);

// An oriented ground rectangle: centre, two unit axes and the half extents along them.
struct GroundRect {
  std::array<float, 2> centre{}, axis_a{}, axis_b{};
  float half_a = 0, half_b = 0;
};
// Two rectangles overlap when none of their four axes separates them.
bool rects_overlap(const GroundRect& a, const GroundRect& b);

Structure structure_from_bounds(const Vec3& bounds_min, const Vec3& bounds_max, float x, float z, float yaw_degrees,
                                float scale);

}  // namespace skarvendel_host::app::v2a_env
