// Decodes arbitrary bytes as a GRFL image: the root, and every object of the root's type at each
// pointer-sized offset of the blob's first bytes, so inner objects are reached too.
#include <cstddef>
#include <cstdint>

#include "granny/granny.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using v2a_convert::granny::Granny;
  // Each of the up to 18 decode calls below may spend the whole value budget, so it is kept small enough
  // that an input reaching it in every call still runs well inside the timeout; the limits under test are
  // the same.
  auto g = Granny::create({data, size}, 20'000);
  if (!g) return 0;
  (void)g->root();
  (void)g->root();
  auto blob = g->blob().size();
  for (std::uint64_t offset = 0; offset < blob && offset < 64; offset += 4)
    (void)g->object(g->root_type(), v2a_convert::granny::BASE + offset, 0);
  return 0;
}
