// Fuzzes the BitKnit decoder: the first three bytes give the expected output size, the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "v2atool/bitknit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t out_size = (data[0] | (data[1] << 8) | (data[2] << 16)) & 0xFFFFF;  // below 1 MiB
  std::vector<std::uint8_t> out(out_size);
  v2atool::BitknitState state;
  (void)v2atool::bitknit_decode(state, {data + 3, size - 3}, out);
  return 0;
}
