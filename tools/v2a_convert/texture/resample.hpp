// Scaling of decoded pictures with a separable Lanczos filter of radius 3: resample works on rows of
// interleaved 8-bit channels (RGBA or grey) to any target size; resize keeps the aspect and limits the
// longer edge, in integer arithmetic.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texture/texture.hpp"

namespace v2a_convert::texture {

// `pixels` holds exactly width x height x channels bytes; the result holds new_width x new_height x
// channels. Every size is at least 1.
std::vector<std::uint8_t> resample(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t channels, std::uint32_t new_width, std::uint32_t new_height);

// Shrinks an image so that its longer edge is at most limit: each edge becomes max(1, edge x limit /
// longer edge). A limit of 0 or an image within it comes back unchanged; "Invalid image dimensions"
// when the bytes do not hold the size.
Result<Image> resize(Image image, std::uint32_t limit);

// The size after scaling so that the longer edge is at most `limit`, with the ratio limit / longer edge
// taken in double precision and each edge floored and kept at least 1; an image within the limit keeps
// its size. The rule of the environment's PNG layers and height maps.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

}  // namespace v2a_convert::texture
