#pragma once
// What the crowd's background bake takes from the crowd clip bake: the boxes that hold each drawable part
// in every baked frame.
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "app/crowd/crowd_gpu/bake.hpp"

namespace skarvendel_host::app::crowd_gpu {

inline std::expected<std::vector<bake::PartBox>, std::string_view> bake_primitive_bounds(
    const bake::BakedCrowd& baked, std::span<const bake::CrowdPartShape> parts) {
  return bake::bake_part_bounds(baked, parts);
}

}  // namespace skarvendel_host::app::crowd_gpu
