/*
 * Turns a brightness into a power-law exponent and applies it to 8-bit pixels through a lookup
 * table, so pow runs 256 times per call whatever the image size.
 */
#include "nerith_look/brightness.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace nerith_look {

float brightness_exponent(float brightness) {
  // A NaN brightness is no brightness: exponent 1.
  const float x = std::isnan(brightness) ? 0.0f : std::max(brightness, -1.0f);
  // Both branches meet at 0.5 for a brightness of 1, so the curve has no jump there.
  return x > 1 ? 0.5f : std::exp2f(-x);
}

void apply_brightness_rgba(std::span<std::uint8_t> rgba, float brightness) {
  if (!(std::fabs(brightness) >= 0.0001f)) return;  // also a NaN brightness
  const float p = brightness_exponent(brightness);
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    // With p = 0.5, byte 64 becomes sqrt(64 / 255) * 255 = 127.7, stored as 128.
    const float t = std::pow(static_cast<float>(i) / 255.0f, p);
    table[i] = static_cast<std::uint8_t>(std::clamp(std::lround(t * 255.0f), 0L, 255L));
  }
  const std::size_t whole = rgba.size() - rgba.size() % 4;
  for (std::size_t i = 0; i < whole; i += 4)
    for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = table[rgba[i + c]];
}

}  // namespace nerith_look
