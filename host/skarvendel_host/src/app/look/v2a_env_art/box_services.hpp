#pragma once
// What the environment-detail asset set takes from the scenery's box shapes: the boxes of a column of
// stacked blocks, whole or broken, and of an arched frame.
#include <vector>

#include "app/look/v2a_env_art/detail_assets.hpp"

namespace skarvendel_host::app::v2a_env_art {

inline std::vector<BoxEntry> column_boxes(bool broken) { return build_pier_boxes(broken); }

inline std::vector<BoxEntry> arch_boxes(float half_width, float spring_height, float rise, float depth) {
  return build_arch_boxes(half_width, spring_height, rise, depth);
}

}  // namespace skarvendel_host::app::v2a_env_art
