// Channel preparation of decoded textures before they are encoded for the renderer. The sequel's
// normal maps keep the tangent-space X in alpha and Y in green; rebuild_normals turns every texel into a
// whole unit normal in red, green and blue with an opaque alpha. set_opaque makes every alpha 255.
// recolor_masked_hues dyes a unit's albedo: texels in the green-to-cyan and the purple hue bands (with
// enough saturation and value) move towards the target colour, keeping their brightness relative to the
// mean of the masked texels; an image with too little of those hues comes back unchanged.
#pragma once

#include <cstdint>
#include <expected>

#include "error.hpp"

#include "texture/texture.hpp"

namespace v2a_convert::texture {

// x = A / 127.5 - 1, y = G / 127.5 - 1, z = sqrt(max(0, 1 - x^2 - y^2)) in single precision, each stored
// as round((v * 0.5 + 0.5) * 255), halves away from zero, clamped; A becomes 255.
void rebuild_normals(Image& image);
void set_opaque(Image& image);

// "Invalid image dimensions" for an empty image, 2^62 texels or more, or bytes that do not hold the size.
std::expected<Image, Error> recolor_masked_hues(const Image& image, std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace v2a_convert::texture
