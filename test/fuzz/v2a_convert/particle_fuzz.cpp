// Arbitrary bytes as a particle effect file: the resource names found in it.
#include <cstddef>
#include <cstdint>

#include "vfx/town_portal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)v2a_convert::vfx::embedded_resources({data, size});
  return 0;
}
