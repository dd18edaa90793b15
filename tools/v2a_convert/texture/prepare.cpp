#include "texture/prepare.hpp"

#include <algorithm>
#include <cmath>

namespace v2a_convert::texture {
namespace {

std::uint8_t unit_to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round((v * 0.5f + 0.5f) * 255.0f), 0.0f, 255.0f));
}

}  // namespace

void rebuild_normals(Image& image) {
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const float x = image.rgba[i + 3] / 127.5f - 1.0f;
    const float y = image.rgba[i + 1] / 127.5f - 1.0f;
    const float z = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
    image.rgba[i] = unit_to_byte(x);
    image.rgba[i + 1] = unit_to_byte(y);
    image.rgba[i + 2] = unit_to_byte(z);
    image.rgba[i + 3] = 255;
  }
}

void set_opaque(Image& image) {
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
}

}  // namespace v2a_convert::texture
