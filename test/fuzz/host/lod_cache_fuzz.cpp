// Reads arbitrary bytes as a level cache file for a mesh whose vertex count is the first input byte. A
// file the reader takes must name only those vertices, hold whole triangles and finite errors, and
// write back to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <span>
#include <vector>

#include "app/assets/model_lod/lod_cache.hpp"

namespace model_lod = skarvendel_host::app::model_lod;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t vertices = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const auto levels = model_lod::decode_lod_cache(bytes, vertices);
  if (!levels) return 0;
  for (const model_lod::LodLevel& level : *levels) {
    if (!std::isfinite(level.error) || level.indices.size() % 3 != 0) std::abort();
    for (std::uint32_t i : level.indices)
      if (i >= vertices) std::abort();
  }
  const std::vector<std::uint8_t> again = model_lod::encode_lod_cache(*levels);
  if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
  return 0;
}
