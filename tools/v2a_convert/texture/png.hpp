// PNG coding of decoded images over libpng. Three encoders: encode_png writes 8-bit RGBA and
// encode_png_grey 8-bit grey, both with the encoder's default compression and adaptive row filters; encode_png_fast writes 8-bit RGBA with the
// fastest compression, the Sub filter on every row, no interlacing and no optional chunks. decode_png
// reads the first image of a PNG with palettes and low bit depths expanded, a transparency chunk turned
// into alpha and 16-bit samples reduced to 8 bits, within limits that are checked before pixel memory
// is taken.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texture/texture.hpp"

namespace v2a_convert::texture {

// Fail with "Invalid image dimensions" when the bytes do not match the size, or the encoder's message.
Result<std::vector<std::uint8_t>> encode_png(const Image& image);
Result<std::vector<std::uint8_t>> encode_png_fast(const Image& image);
// 8-bit greyscale (colour type 0) with the encoder's default compression; `grey` holds width x height
// samples, rows from the top.
Result<std::vector<std::uint8_t>> encode_png_grey(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> grey);

struct PngLimits {
  std::uint32_t max_edge = 16384;
  std::size_t max_chunk = std::size_t{8} << 20;
  std::size_t max_pixel_bytes = std::size_t{1} << 28;
};

// 8-bit samples, rows from the top without gaps; 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA)
// channels.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;
  std::vector<std::uint8_t> pixels;
};

// The decoder's message when the bytes are not a readable PNG or exceed the limits.
Result<DecodedPng> decode_png(std::span<const std::uint8_t> bytes, const PngLimits& limits);

}  // namespace v2a_convert::texture
