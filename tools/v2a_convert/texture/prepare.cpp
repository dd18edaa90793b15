/*
 * Rewrites RGBA texels by plain arithmetic, in place for normals and alpha and into a copy for
 * dyeing. recolor_masked_hues needs two passes: the first finds each texel's mask and luma and
 * sums them, the second scales the target colour by luma relative to the masked mean.
 */
#include "texture/prepare.hpp"

#include <algorithm>
#include <cmath>

namespace v2a_convert::texture {
namespace {

// Maps -1 to 0, 0 to 128 (127.5 rounds up) and 1 to 255.
std::uint8_t unit_to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round((v * 0.5f + 0.5f) * 255.0f), 0.0f, 255.0f));
}

}  // namespace

void rebuild_normals(Image& image) {
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    // Everything is read before anything is written, because alpha and green are both overwritten
    // below. A = 255 and G = 128 give x = 1 and z = 0, stored as 255, 128, 128, 255.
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

std::expected<Image, Error> recolor_masked_hues(const Image& image, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint64_t texels = std::uint64_t{image.width} * image.height;
  if (image.width == 0 || image.height == 0 || texels >= (std::uint64_t{1} << 62) || image.rgba.size() != texels * 4)
    return std::unexpected(Error("Invalid image dimensions"));
  const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  std::vector<float> masks(static_cast<std::size_t>(texels));
  std::vector<float> lumas(static_cast<std::size_t>(texels));
  float weight = 0, weighted_luma = 0;
  for (std::size_t t = 0; t < masks.size(); ++t) {
    const float cr = image.rgba[t * 4] / 255.0f, cg = image.rgba[t * 4 + 1] / 255.0f,
                cb = image.rgba[t * 4 + 2] / 255.0f;
    const float max = std::max({cr, cg, cb}), min = std::min({cr, cg, cb}), delta = max - min;
    float h = 0;
    // A grey texel has no hue and would divide by zero; it keeps h = 0, outside both bands.
    if (delta > 1e-6f) {
      if (max == cr)
        h = (cg - cb) / delta;
      else if (max == cg)
        h = (cb - cr) / delta + 2;
      else
        h = (cr - cg) / delta + 4;
      h = std::fmod(h / 6, 1.0f);
      // fmod keeps the sign, so reds leaning to blue arrive negative: -0.5 / 6 becomes 0.917, or
      // 330 degrees.
      if (h < 0) h += 1;
    }
    const float hue = h * 360;
    const float s = max > 1e-6f ? delta / max : 0;
    const float value_weight = clamp01((max - 0.08f) / 0.08f);
    // Each factor is a ramp, which keeps the dye from ending in a hard edge. This band starts at
    // hue 80, is full from 92 to 188 and ends at 200; saturation fades in from 0.28 to 0.43.
    const float band_a = clamp01((hue - 80) / 12) * clamp01((200 - hue) / 12) * clamp01((s - 0.28f) / 0.15f);
    const float band_b = clamp01((hue - 275) / 12) * clamp01((330 - hue) / 12) * clamp01((s - 0.40f) / 0.15f);
    const float mask = value_weight * std::min(1.0f, std::max(0.0f, band_a + band_b));
    const float luma = 0.2126f * cr + 0.7152f * cg + 0.0722f * cb;
    masks[t] = mask;
    lumas[t] = luma;
    weight += mask;
    weighted_luma += luma * mask;
  }
  // The sum counts partly masked texels by their share, so 32 texels at 0.5 are just enough.
  if (weight < 16.0f) return image;
  const float mean = std::max(weighted_luma / weight, 0.001f);
  const float target[3] = {r / 255.0f, g / 255.0f, b / 255.0f};
  Image out = image;
  for (std::size_t t = 0; t < masks.size(); ++t) {
    // A texel with half the mean luma gets k = 0.5, so a target of 200 becomes about 100; the cap
    // stops bright texels at 2.5 times the target.
    const float k = std::clamp(lumas[t] / mean, 0.0f, 2.5f);
    for (std::size_t c = 0; c < 3; ++c) {
      const float old = image.rgba[t * 4 + c] / 255.0f;
      const float dyed = clamp01(target[c] * k);
      // With a mask of 0 this gives the old byte back, as the added 0.5 makes the truncating cast
      // round.
      const float byte = std::clamp(((dyed - old) * masks[t] + old) * 255.0f + 0.5f, 0.0f, 255.0f);
      out.rgba[t * 4 + c] = static_cast<std::uint8_t>(byte);
    }
  }
  return out;
}

}  // namespace v2a_convert::texture
