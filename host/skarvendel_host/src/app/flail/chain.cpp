/*
 * Measures the gaps between neighbouring points of a chain: first 1 and last 3 give two lengths,
 * equal indices give none.
 */
#include "app/flail/chain.hpp"

namespace skarvendel_host::app::flail {

std::vector<float> chain_segment_lengths(std::span<const engine::Vec3> chain, std::size_t first, std::size_t last) {
  if (last >= chain.size() || last < first) return {};
  std::vector<float> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) out.push_back((chain[i + 1] - chain[i]).length());
  return out;
}

}  // namespace skarvendel_host::app::flail
