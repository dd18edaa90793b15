/*
 * Decodes a reduced picture once into linear texels, then answers point queries in normalized
 * output coordinates. Reads go through the edge-clamping texel lookup, which the bilinear read
 * builds on; the sharpened read combines five bilinear taps, limits them to the nearby texels and
 * then sharpens. Results stay linear, so a caller encodes them before comparing with 8-bit pixels.
 */
#pragma once
// The CPU form of the render scale's upscale composite: the reduced image in linear light, sampled as the
// shader's sampler does (clamped to the edge), read back bilinearly or through the clamped five-tap
// Catmull-Rom reconstruction and its sharpening against the four neighbours one output pixel away.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace skarvendel_host::test {

inline float srgb_decode(std::uint8_t v) {
  const float c = v / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
// Returns an unrounded level from 0 to 255, so a comparison with a byte keeps the fraction.
inline float srgb_encode(float l) {
  l = std::clamp(l, 0.0f, 1.0f);
  const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return c * 255.0f;
}

using Rgb = std::array<float, 3>;

struct UpscaleSource {
  int width = 0, height = 0;          // the reduced image
  int out_width = 0, out_height = 0;  // the output it fills
  std::vector<Rgb> texels;

  // From 8-bit sRGB pixels of `channels` bytes each (3 or 4).
  static UpscaleSource from_srgb(const std::uint8_t* pixels, int width, int height, int channels, int out_width,
                                 int out_height) {
    UpscaleSource s;
    s.width = width, s.height = height, s.out_width = out_width, s.out_height = out_height;
    s.texels.resize(std::size_t(width) * height);
    for (std::size_t i = 0; i < s.texels.size(); ++i)
      s.texels[i] = {srgb_decode(pixels[i * channels]), srgb_decode(pixels[i * channels + 1]),
                     srgb_decode(pixels[i * channels + 2])};
    return s;
  }

  // Coordinates may lie outside the image, as the filters' do at the borders; the image must be at
  // least 1 x 1.
  Rgb texel(int x, int y) const {
    x = std::clamp(x, 0, width - 1), y = std::clamp(y, 0, height - 1);
    return texels[std::size_t(y) * width + x];
  }
  Rgb bilinear(float u, float v) const {
    // Texel centres lie at half coordinates: with width 4, u = 0.5 gives px = 1.5, an even mix of
    // texels 1 and 2. Near the left edge px is negative, and floor, unlike a plain cast, keeps fx
    // within 0 to 1.
    const float px = u * width - 0.5f, py = v * height - 0.5f;
    const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
    const float fx = px - x0, fy = py - y0;
    Rgb out{};
    for (int c = 0; c < 3; ++c) {
      const float top = texel(x0, y0)[c] * (1 - fx) + texel(x0 + 1, y0)[c] * fx;
      const float bottom = texel(x0, y0 + 1)[c] * (1 - fx) + texel(x0 + 1, y0 + 1)[c] * fx;
      out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
  }
  Rgb sharpened(float u, float v, float sharpness) const {
    const float S[2] = {float(width), float(height)};
    const float uv[2] = {u, v};
    float c[2], w0[2], w12[2], w3[2], t0[2], t12[2], t3[2];
    for (int a = 0; a < 2; ++a) {
      const float p = uv[a] * S[a];
      c[a] = std::floor(p - 0.5f) + 0.5f;
      const float f = p - c[a], f2 = f * f, f3 = f2 * f;
      w0[a] = -0.5f * f3 + f2 - 0.5f * f;
      const float w1 = 1.5f * f3 - 2.5f * f2 + 1.0f, w2 = -1.5f * f3 + 2.0f * f2 + 0.5f * f;
      w3[a] = 0.5f * f3 - 0.5f * f2;
      w12[a] = w1 + w2;
      // One bilinear tap between the two middle texels stands for both, placed by their weights.
      // At f = 0.5, w1 = w2 = 0.5625, so the tap lies halfway with weight 1.125.
      t0[a] = (c[a] - 1) / S[a], t12[a] = (c[a] + w2 / w12[a]) / S[a], t3[a] = (c[a] + 2) / S[a];
    }
    const float wa = w12[0] * w0[1], wb = w0[0] * w12[1], wm = w12[0] * w12[1], wr = w3[0] * w12[1],
                wd = w12[0] * w3[1];
    const Rgb A = bilinear(t12[0], t0[1]), B = bilinear(t0[0], t12[1]), M = bilinear(t12[0], t12[1]),
              R = bilinear(t3[0], t12[1]), D = bilinear(t12[0], t3[1]);
    const int bx = int(std::floor(c[0] - 0.5f)), by = int(std::floor(c[1] - 0.5f));
    Rgb e{};
    for (int k = 0; k < 3; ++k) {
      float lo = 1e9f, hi = -1e9f;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
          lo = std::min(lo, texel(bx + x, by + y)[k]), hi = std::max(hi, texel(bx + x, by + y)[k]);
      const float sum = A[k] * wa + B[k] * wb + M[k] * wm + R[k] * wr + D[k] * wd;
      // The four corner taps are left out, so the weights need normalizing: at f = 0.5 on both
      // axes they sum to 0.984375. The clamp to the surrounding 2 x 2 texels removes the overshoot
      // of the negative weights.
      e[k] = std::clamp(sum / (wa + wb + wm + wr + wd), lo, hi);
    }
    const float tx = 1.0f / out_width, ty = 1.0f / out_height;
    const Rgb up = bilinear(u, v - ty), left = bilinear(u - tx, v), right = bilinear(u + tx, v),
              down = bilinear(u, v + ty);
    float lobe = -1e9f;
    for (int k = 0; k < 3; ++k) {
      const float mn = std::min({up[k], left[k], right[k], down[k]});
      const float mx = std::max({up[k], left[k], right[k], down[k]});
      const float hit_min = std::min(mn, e[k]) / (4 * mx + 0.00001f);
      const float hit_max = (1 - std::max(mx, e[k])) / (4 * std::min(mn, e[k]) - 4 - 0.00001f);
      // The lobe is zero or negative; the largest over the channels is the weakest sharpening, so
      // no channel is pushed out of range.
      lobe = std::max(lobe, std::max(-hit_min, hit_max));
    }
    // With sharpness up to 1, the bound keeps the divisor 4 * lobe + 1 at 0.25 or more; sharpness
    // 0 returns the reconstruction unchanged.
    lobe = std::clamp(lobe, -0.1875f, 0.0f) * sharpness;
    Rgb out{};
    for (int k = 0; k < 3; ++k)
      out[k] = std::clamp((lobe * (up[k] + left[k] + right[k] + down[k]) + e[k]) / (4 * lobe + 1), 0.0f, 1.0f);
    return out;
  }
};

}  // namespace skarvendel_host::test
