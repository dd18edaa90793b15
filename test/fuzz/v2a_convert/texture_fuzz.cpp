// Decodes arbitrary bytes as a sequel texture container (every level), takes the compressed path for each
// usage, and reads them as a KTX2 file.
#include <cstddef>
#include <cstdint>

#include "texture/ktx2_output.hpp"
#include "texture/texture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tex = v2a_convert::texture;
  std::span<const std::uint8_t> bytes{data, size};
  for (std::uint32_t level = 0; level < 8; ++level) (void)tex::decode(bytes, level);
  for (const char* usage : {"albedo", "normal", "orm"}) {
    auto out = tex::gpu_texture(bytes, usage, size % 3 == 0 ? 0 : 16);
    if (out && *out) (void)tex::decode_ktx2(**out);
  }
  (void)tex::decode_ktx2(bytes);
  return 0;
}
