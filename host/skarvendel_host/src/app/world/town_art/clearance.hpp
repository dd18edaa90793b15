#pragma once
// The candidate shifts that move a town art footprint clear of points on the ground plane.
//   footprint_clearance_shifts  four shifts per point, in point order: left until the right edge is `margin`
//                               left of the point, right until the left edge is `margin` right of it, then
//                               the same down and up along y
#include <span>
#include <vector>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::town_art {

struct Footprint {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
std::vector<engine::Vec2> footprint_clearance_shifts(const Footprint& footprint, float margin,
                                                     std::span<const engine::Vec2> points);

}  // namespace skarvendel_host::app::town_art
