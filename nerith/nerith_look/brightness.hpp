#pragma once
// The display brightness curve: a power law on sRGB-encoded values, encoded' = encoded^p with
// p = 2^(-b) for the brightness b clamped to [-1, 1], so black and white stay and only the mid-tones
// move (b = 1 brightens with p = 0.5, b = -1 darkens with p = 2).
//   apply_brightness_rgba(pixels, 0.25f);  // 8-bit RGBA in place, alpha untouched
#include <cstdint>
#include <span>

namespace nerith_look {

// The exponent of a brightness: 2^(-max(b, -1)), 0.5 above 1; 1 for a NaN brightness.
float brightness_exponent(float brightness);

// Applies the curve to the colour bytes of every whole 4-byte pixel through a 256-entry table; a
// brightness within 0.0001 of 0 (or a NaN one) leaves the buffer as it is. Bytes of an incomplete last pixel stay.
void apply_brightness_rgba(std::span<std::uint8_t> rgba, float brightness);

}  // namespace nerith_look
