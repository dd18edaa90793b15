// Feeds arbitrary bytes to the PNG and KTX2 image decoders; they must fail cleanly, never crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/asset/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto img = engine::decode_ktx2(bytes)) {
    // A decoded image holds exactly its levels.
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < img->mip_level_count; ++i)
      total += engine::level_size(img->format, std::max<std::uint32_t>(img->size.width >> i, 1),
                                  std::max<std::uint32_t>(img->size.height >> i, 1));
    if (total != img->data->size()) __builtin_trap();
  }
  (void)engine::decode_png(bytes);
  return 0;
}
