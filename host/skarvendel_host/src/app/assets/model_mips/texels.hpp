#pragma once
// Texel work on the CPU for model textures: RGBA mip chains, content keys that let identical textures
// share one image, and single-texel reads of plain and block-compressed (BC1, BC3, BC5) level 0 data; the
// blocks are decoded by the shared block decoder (block_textures/block.hpp), as the converter decodes them.
// Pure functions without state; they allocate only their results and run on any thread.
//   build_rgba_mip_chain(base, w, h)            -> every level down to 1 x 1, each texel (sum of 4 + 2) / 4
//   texture_content_key(data, w, h, format, s)  -> equal exactly when data, format, size and sampler are
//   sample_texel(image, x, y)                   -> the RGBA texel of level 0, or none
//   decode_bc1_texel(block, i, punch_through)   -> texel i of a BC1 colour block
//   decode_bc4_value(block, i)                  -> value i of a BC4 channel block
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/asset/image.hpp"

namespace skarvendel_host::app::model_mips {

struct MipChain {
  std::vector<std::uint8_t> data;  // level 0 first, then each smaller level
  std::uint32_t levels = 0;
};

// The base is one RGBA8 level of width x height texels; a base of another length, or an empty one,
// gives an empty chain with no levels.
MipChain build_rgba_mip_chain(std::span<const std::uint8_t> base, std::uint32_t width, std::uint32_t height);

struct ContentKey {
  std::uint64_t data_low = 0, data_high = 0;  // 128-bit hash of the texel bytes
  engine::TextureFormat format = engine::TextureFormat::Rgba8UnormSrgb;
  std::uint32_t width = 0, height = 0;
  std::uint64_t sampler = 0;  // hash of the sampler setting
  friend bool operator==(const ContentKey&, const ContentKey&) = default;
};
struct ContentKeyHash {
  std::size_t operator()(const ContentKey& k) const noexcept;
};

ContentKey texture_content_key(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                               engine::TextureFormat format, const engine::ImageSampler& sampler);

// The 128-bit data hash of content keys (its seed mixes in the length) and the sampler hash: SipHash-1-3
// with zero keys of a canonical text of the setting, distinct for the default and every explicit one.
std::pair<std::uint64_t, std::uint64_t> hash_texels(std::span<const std::uint8_t> data);
std::uint64_t hash_sampler(const engine::ImageSampler& sampler);

// The block decoders of sample_texel, over the first 8 bytes of `block` (fewer is a caller error) and a
// texel index 0-15: a BC1 colour block's texel, with the punch-through alpha of three-colour blocks when
// asked (BC1 itself, not the colour half of BC3), and a BC4 channel block's value.
engine::Rgba8 decode_bc1_texel(std::span<const std::uint8_t> block, unsigned index, bool punch_through);
std::uint8_t decode_bc4_value(std::span<const std::uint8_t> block, unsigned index);

std::optional<engine::Rgba8> sample_texel(const engine::Image& image, std::uint32_t x, std::uint32_t y);

}  // namespace skarvendel_host::app::model_mips
