#pragma once
// Decoders of 4x4 texel blocks in the BC1 to BC5 encodings, to 8-bit RGBA.
//   bc::Block(bc::Block::Bc3).decode(bytes)      -> the 16 texels of one block
//   bc::decode_level(block, w, h, data, rgba)    -> a whole level, rows tightly packed from the top
// BC2 (explicit 4-bit alpha over a BC1 colour block) has its own block function.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bc {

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
// A 16-byte BC2 block: 4-bit alpha per texel, then a four-colour block.
Texels decode_bc2_block(std::span<const std::uint8_t> block);

// Bytes of a w x h level of blocks of that size, or in an encoding; nothing when the product overflows.
std::optional<std::size_t> level_bytes_with(std::size_t block_bytes, std::uint32_t width, std::uint32_t height);
inline std::optional<std::size_t> level_bytes(Block block, std::uint32_t width, std::uint32_t height) {
  return level_bytes_with(block.bytes(), width, height);
}

// Decodes `data` (the blocks of a w x h level, row by row) into `rgba` (w * h * 4 bytes) with
// `decode_block` (any of the block functions above); false, writing nothing, when a size does not match.
template <class F>
bool decode_level(F&& decode_block, std::size_t block_bytes, std::uint32_t width, std::uint32_t height,
                  std::span<const std::uint8_t> data, std::span<std::uint8_t> rgba);
bool decode_level(Block block, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> data,
                  std::span<std::uint8_t> rgba);

namespace detail {
void place_block(const Texels& t, std::size_t bx, std::size_t by, std::uint32_t width, std::uint32_t height,
                 std::uint8_t* rgba);
}

template <class F>
bool decode_level(F&& decode_block, std::size_t block_bytes, std::uint32_t width, std::uint32_t height,
                  std::span<const std::uint8_t> data, std::span<std::uint8_t> rgba) {
  const auto need = level_bytes_with(block_bytes, width, height);
  if (!need || *need != data.size() || rgba.size() != std::size_t{width} * height * 4) return false;
  const std::size_t bw = (std::size_t{width} + 3) / 4, bh = (std::size_t{height} + 3) / 4;
  const std::uint8_t* src = data.data();
  for (std::size_t by = 0; by < bh; ++by)
    for (std::size_t bx = 0; bx < bw; ++bx, src += block_bytes)
      detail::place_block(decode_block(std::span<const std::uint8_t>(src, block_bytes)), bx, by, width, height,
                          rgba.data());
  return true;
}

}  // namespace bc
