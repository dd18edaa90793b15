/*
 * Picks a whole shrink factor and averages the hero render block by block, weighting colour by
 * alpha so that transparent pixels don't darken the edges.
 */
#include "app/hd_hero/hd_hero.hpp"

#include <algorithm>
#include <cmath>

namespace skarvendel_host::app::hd_hero {

std::uint32_t hd_hero_factor(std::optional<std::pair<float, float>> entry_sizes) {
  if (!entry_sizes) return 1;
  const float q = entry_sizes->first / std::max(entry_sizes->second, 1.0f);
  // Both range tests precede the cast, which is undefined for NaN or huge values; 5.9 gives 5.
  if (!(q >= 1.0f)) return 1;  // below 1, or not a number
  return q >= 8.0f ? 8u : static_cast<std::uint32_t>(q);
}

HeroSprite downsample_hd_hero(std::span<const std::uint8_t> source, std::uint32_t g, std::uint32_t slot_width,
                              std::uint32_t slot_height) {
  HeroSprite out;
  if (source.size() != std::size_t{kRenderSize} * kRenderSize * 4) return out;
  g = std::clamp(g, 1u, 8u);
  // At least `n` pixels each way, so the writes below stay inside the image. With g = 3, n is 213
  // and the render's last row and column are dropped.
  out.width = std::max(slot_width, kRenderSize) / g;
  out.height = std::max(slot_height, kRenderSize) / g;
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  const std::uint32_t n = kRenderSize / g, area = g * g;
  for (std::uint32_t oy = 0; oy < n; ++oy)
    for (std::uint32_t ox = 0; ox < n; ++ox) {
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t y = oy * g; y < oy * g + g; ++y)
        for (std::uint32_t x = ox * g; x < ox * g + g; ++x)
          for (int c = 0; c < 4; ++c) sum[c] += source[(std::size_t{y} * kRenderSize + x) * 4 + c];
      // Also keeps the division below from dividing by zero.
      if (sum[3] == 0) continue;
      std::uint8_t* px = out.rgba.data() + (std::size_t{oy} * out.width + ox) * 4;
      // Half the divisor is added to round to nearest. Four pixels of colour 64 and alpha 128 sum
      // to 256 and 512, giving colour 128 and alpha 128.
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (sum[c] * 255 + sum[3] / 2) / sum[3]));
      px[3] = static_cast<std::uint8_t>((sum[3] + area / 2) / area);
    }
  return out;
}

}  // namespace skarvendel_host::app::hd_hero
