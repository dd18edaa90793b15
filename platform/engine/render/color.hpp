#pragma once
// Colours, stored as linear RGBA floats. Color::srgb() and srgb_u8() take sRGB-encoded components (as
// colour pickers give them) and convert; Color::linear_rgba() takes linear ones as they are.

#include <array>
#include <cmath>
#include <cstdint>

namespace engine::inline render {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;  // linear

  static float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
  static float linear_to_srgb(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  }
  static Color linear_rgba(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }
  static Color srgba(float r, float g, float b, float a) {
    return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
  }
  static Color srgb(float r, float g, float b) { return srgba(r, g, b, 1.0f); }
  static Color srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return srgba(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
  }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color none() { return {0, 0, 0, 0}; }
  std::array<float, 4> to_linear_array() const { return {r, g, b, a}; }
  std::array<float, 4> to_srgba_array() const { return {linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), a}; }
  Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace engine::inline render
