#pragma once
// A colour-grading lookup table image: N^3 entries as N slices of N x N side by side (width N * N,
// height N, blue picks the slice), entry (r, g, b) = `f` of those indices, 8-bit linear texels.

#include <array>
#include <cstdint>

#include "engine/asset/image.hpp"

template <class F>
engine::Image lut_image(std::uint32_t n, F f) {
  engine::Image lut = engine::Image::new_fill(n * n, n, engine::Rgba8{0, 0, 0, 255}, engine::TextureFormat::Rgba8Unorm);
  for (std::uint32_t b = 0; b < n; ++b)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t r = 0; r < n; ++r) {
        const std::array<std::uint8_t, 3> v = f(r, g, b);
        auto* p = &(*lut.data)[(std::size_t{g} * n * n + b * n + r) * 4];
        p[0] = v[0];
        p[1] = v[1];
        p[2] = v[2];
      }
  lut.sampler = engine::ImageSampler::linear();
  return lut;
}
