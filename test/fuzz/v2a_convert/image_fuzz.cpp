// Arbitrary bytes as an embedded albedo image for the alpha coverage test (KTX2 or PNG).
#include <cstddef>
#include <cstdint>

#include "static_model/alpha_coverage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)v2a_convert::static_model::alpha_coverage({data, size});
  return 0;
}
