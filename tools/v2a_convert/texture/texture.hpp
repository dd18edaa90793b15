// Decoding of the sequel's texture container ("<DE(" magic): a chain of mip levels, raw RGBA or BC1,
// BC3, BC4 and BC5 blocks. decode returns one level as RGBA8. The parsing is strict: lengths, offsets
// and level sizes must add up, and nothing is read outside the given bytes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "block_textures/block.hpp"
#include "error.hpp"

namespace v2a_convert::texture {

template <class T>
using Result = std::expected<T, Error>;

// A decoded picture: tightly packed RGBA8 rows from the top.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Image&) const = default;
};

// The block decoders are shared with the render layer (platform/block_textures).
using bc::bc4_palette;
using bc::Block;
using bc::decode_channel_block;
using bc::decode_colour_block;
using bc::level_bytes;
using bc::Texels;

Result<Image> decode_blocks(Block block, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> data);

// Format codes of the container.
inline constexpr std::uint16_t FORMAT_RAW = 31;

// The parsed container; borrows the bytes.
class Texture {
 public:
  static Result<Texture> parse(std::span<const std::uint8_t> data);
  // The encoding of the format code: nothing for raw, a Block, or the unknown-format error.
  Result<std::optional<Block>> block() const;
  // Dimensions of level m: max(1, size >> m), 1 for m of 32 or more.
  std::pair<std::uint32_t, std::uint32_t> size(std::uint32_t level) const;
  // The checked bytes of level m.
  Result<std::span<const std::uint8_t>> level(std::uint32_t level) const;

  std::uint16_t format() const { return format_; }
  std::uint8_t mip_count() const { return mip_count_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::span<const std::uint8_t> data_;
  std::uint16_t format_ = 0;
  std::uint8_t mip_count_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// Decodes level m of a container to RGBA8.
Result<Image> decode(std::span<const std::uint8_t> data, std::uint32_t level);

}  // namespace v2a_convert::texture
