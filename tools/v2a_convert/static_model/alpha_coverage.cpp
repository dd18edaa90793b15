/*
 * Decodes the image, counts its transparent pixels and compares that count with the limit. Both
 * decoders feed the same two helpers, which need only the pixel stride and the place of the alpha
 * sample in it. A decoder's error goes to the caller unchanged.
 */
#include "static_model/alpha_coverage.hpp"

#include "texture/ktx2_output.hpp"
#include "texture/png.hpp"

namespace v2a_convert::static_model {

namespace {

// Whole numbers keep the limit exact: 2 of 200 pixels gives 200 > 200 and is not covered, 3 of 200
// is.
bool covered(std::uint64_t count, std::uint64_t transparent) { return count > 0 && transparent * 100 > count; }

std::uint64_t transparent_pixels(std::span<const std::uint8_t> pixels, std::size_t stride, std::size_t alpha) {
  std::uint64_t n = 0;
  for (std::size_t at = 0; at + stride <= pixels.size(); at += stride) n += pixels[at + alpha] < 128;
  return n;
}

}  // namespace

std::expected<bool, Error> alpha_coverage(std::span<const std::uint8_t> bytes) {
  if (texture::is_ktx2(bytes)) {
    auto image = texture::decode_ktx2(bytes);
    if (!image) return std::unexpected(image.error());
    return covered(image->rgba.size() / 4, transparent_pixels(image->rgba, 4, 3));
  }
  auto decoded = texture::decode_png(bytes, texture::PngLimits{});
  if (!decoded) return std::unexpected(decoded.error());
  // Grey and alpha, or RGBA: the alpha sample ends each pixel.
  const std::size_t stride = decoded->channels;
  if (stride != 2 && stride != 4) return false;
  return covered(decoded->pixels.size() / stride, transparent_pixels(decoded->pixels, stride, stride - 1));
}

}  // namespace v2a_convert::static_model
