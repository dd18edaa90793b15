#pragma once
// PNG files of chosen colour types, bit depths, palettes and transparency chunks, written with libpng for
// the decoders under test.
#include <png.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace v2a_convert_test {

// A PNG of one row of pixels, each pixel given as its samples (1 to 4 of them, 8 or 16 bits), with an
// optional palette and transparency chunk (palette alphas, or one transparent grey or RGB colour).
struct PngSpec {
  int colour_type;
  int bit_depth;
  std::vector<std::vector<std::uint16_t>> pixels;
  std::vector<png_color> palette;
  std::vector<png_byte> palette_alpha;
  std::optional<png_color_16> transparent_colour;
};

inline PngSpec png_spec(int colour_type, int bit_depth, std::vector<std::vector<std::uint16_t>> pixels,
                        std::vector<png_color> palette = {}, std::vector<png_byte> palette_alpha = {},
                        std::optional<png_color_16> transparent_colour = {}) {
  return {colour_type, bit_depth, std::move(pixels), std::move(palette), std::move(palette_alpha), transparent_colour};
}

std::vector<std::uint8_t> write_png(const PngSpec& spec);

}  // namespace v2a_convert_test
