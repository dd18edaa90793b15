#pragma once
// IEEE total order of floats, beside the modules so that any module may sort or rank by it.
#include <bit>
#include <cstdint>

namespace skarvendel_host::app {

// The float's bits with the magnitude bits of negatives flipped, so that the integers compare like the
// numbers (NaNs at the ends by their sign, -0 before +0).
inline std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace skarvendel_host::app
