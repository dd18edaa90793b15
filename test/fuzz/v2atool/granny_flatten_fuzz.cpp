// Fuzzes the Granny flattener with whole input files.
#include <cstddef>
#include <cstdint>

#include "v2atool/granny_flatten.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  // A few input bytes may declare gigabytes of expanded data; keep the run within the fuzzer's memory.
  auto layout = v2atool::granny_layout(input);
  if (layout) {
    if (layout->blob_size > (64u << 20)) return 0;
    for (const auto& s : layout->sections) {
      if (std::uint64_t{s.fixup_count} * 12 > (64u << 20)) return 0;
    }
  }
  (void)v2atool::flatten_granny(input);
  return 0;
}
