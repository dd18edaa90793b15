// PNG encoding of decoded images: 8-bit RGBA, the encoder's default compression and adaptive row filters.
#pragma once

#include <cstdint>
#include <vector>

#include "texture/texture.hpp"

namespace v2a_convert::texture {

// Fails with "Invalid image dimensions" when the bytes do not match the size, or the encoder's message.
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

}  // namespace v2a_convert::texture
