/*
 * Gives four single-axis shifts for each ground point, whether or not the footprint is near it;
 * choosing among them is left to the caller.
 */
#include "app/world/town_art/clearance.hpp"

namespace skarvendel_host::app::town_art {

std::vector<engine::Vec2> footprint_clearance_shifts(const Footprint& f, float margin,
                                                     std::span<const engine::Vec2> points) {
  std::vector<engine::Vec2> out;
  out.reserve(points.size() * 4);
  for (const engine::Vec2& p : points) {
    // With max_x 2, margin 0.5 and p.x 3 the shift is 0.5, which puts the right edge at 2.5.
    out.push_back({p.x - margin - f.max_x, 0});
    out.push_back({p.x + margin - f.min_x, 0});
    out.push_back({0, p.y - margin - f.max_y});
    out.push_back({0, p.y + margin - f.min_y});
  }
  return out;
}

}  // namespace skarvendel_host::app::town_art
