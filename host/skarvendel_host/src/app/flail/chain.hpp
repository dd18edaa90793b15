#pragma once
// The flail's chain: the rest lengths of its segments.
//   chain_segment_lengths  the distance from point first + i to point first + i + 1 for i in 0..last-first-1;
//                          empty when last passes the chain or lies before first
#include <cstddef>
#include <span>
#include <vector>

#include "engine/math/math.hpp"

namespace skarvendel_host::app::flail {

std::vector<float> chain_segment_lengths(std::span<const engine::Vec3> chain, std::size_t first, std::size_t last);

}  // namespace skarvendel_host::app::flail
