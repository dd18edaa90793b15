// Channel preparation of decoded textures before they are encoded for the renderer. The sequel's
// normal maps keep the tangent-space X in alpha and Y in green; rebuild_normals turns every texel into a
// whole unit normal in red, green and blue with an opaque alpha. set_opaque makes every alpha 255.
#pragma once

#include <cstdint>

#include "texture/texture.hpp"

namespace v2a_convert::texture {

// x = A / 127.5 - 1, y = G / 127.5 - 1, z = sqrt(max(0, 1 - x^2 - y^2)) in single precision, each stored
// as round((v * 0.5 + 0.5) * 255), halves away from zero, clamped; A becomes 255.
void rebuild_normals(Image& image);
void set_opaque(Image& image);

}  // namespace v2a_convert::texture
