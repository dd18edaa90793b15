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

// 16 RGBA texels of one 4x4 block; texel i at column i % 4, row i / 4.
using Texels = std::array<std::array<std::uint8_t, 4>, 16>;

class Block {
 public:
  enum Kind : std::uint8_t { Bc1, Bc3, Bc4, Bc5 };
  constexpr Block(Kind k) : kind_(k) {}
  constexpr operator Kind() const { return kind_; }
  // Bytes per 4x4 block: 8 or 16.
  constexpr std::size_t bytes() const { return kind_ == Bc1 || kind_ == Bc4 ? 8 : 16; }
  // Decodes one block of bytes() bytes.
  Texels decode(std::span<const std::uint8_t> block) const;

 private:
  Kind kind_;
};

// The eight entries of a channel block's palette for endpoints a and b.
std::array<std::uint8_t, 8> bc4_palette(std::uint8_t a, std::uint8_t b);
// The 16 values of a channel block.
std::array<std::uint8_t, 16> decode_channel_block(std::span<const std::uint8_t> block);
// A colour block; transparency allowed selects three-colour mode when c0 <= c1.
Texels decode_colour_block(std::span<const std::uint8_t> block, bool allow_transparency);

// Bytes of a w x h level in an encoding; nothing when the product overflows.
std::optional<std::size_t> level_bytes(Block block, std::uint32_t width, std::uint32_t height);
Result<Image> decode_blocks(Block block, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> data);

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
