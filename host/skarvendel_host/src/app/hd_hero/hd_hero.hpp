#pragma once
// The local hero drawn from its 3D model in the HD 2D view: the 640 x 640 render of the model
// (premultiplied RGBA) is shrunk by a whole factor to the sprite scale of the HD 2D view before it
// replaces the hero's HD sprite.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace skarvendel_host::app::hd_hero {

inline constexpr std::uint32_t kRenderSize = 640;

// The shrink factor of the sprite entry's sizes: first / max(second, 1), truncated, at most 8; 1 when
// that is 0 or there is no entry.
std::uint32_t hd_hero_factor(std::optional<std::pair<float, float>> entry_sizes);

// The shrunk image, width max(slot width, 640) / g by max(slot height, 640) / g, all zero but its first
// 640 / g rows and columns: each pixel the g x g block's premultiplied sums turned into straight alpha
// (colour min(255, (sum c x 255 + sum a / 2) / sum a), alpha (sum a + g x g / 2) / (g x g)); a block
// without alpha stays (0, 0, 0, 0). The source is 640 x 640 x 4 bytes; empty when it is not.
struct HeroSprite {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};
HeroSprite downsample_hd_hero(std::span<const std::uint8_t> source, std::uint32_t g, std::uint32_t slot_width,
                              std::uint32_t slot_height);

}  // namespace skarvendel_host::app::hd_hero
