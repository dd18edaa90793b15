/*
 * Reads a texture container in steps: Texture::parse takes the header fields, level finds and
 * checks the bytes of one mip, and decode turns them into an Image, copying raw pixels and passing
 * blocks to decode_blocks. A Texture holds a view of the input, so the input has to outlive it and
 * the spans that level returns. Parsing accepts any format code; an unknown one is reported later,
 * by block or by level.
 */
#include "texture/texture.hpp"

#include <fmt/format.h>

#include <cstring>

namespace v2a_convert::texture {

namespace {
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Assembled byte by byte, so it works at any alignment and on any host byte order.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Expected byte count of a w x h level for a format code; errors for unknown codes and overflow.
Result<std::size_t> expected_level_bytes(std::uint16_t format, std::uint32_t w, std::uint32_t h) {
  std::optional<std::size_t> n;
  switch (format) {
    case FORMAT_RAW: {
      std::size_t v = 0;
      if (__builtin_mul_overflow(static_cast<std::size_t>(w), static_cast<std::size_t>(h), &v) ||
          __builtin_mul_overflow(v, std::size_t{4}, &v))
        return fail("image too large");
      return v;
    }
    case 57:
    case 58: n = level_bytes(Block::Bc1, w, h); break;
    case 61:
    case 62: n = level_bytes(Block::Bc3, w, h); break;
    case 63: n = level_bytes(Block::Bc4, w, h); break;
    case 65: n = level_bytes(Block::Bc5, w, h); break;
    default: return fail(fmt::format("unknown V2A texture format {}", format));
  }
  // An empty result from level_bytes is reported as a size that cannot be represented.
  if (!n) return fail("image too large");
  return *n;
}
}  // namespace

Result<Image> decode_blocks(Block block, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> data) {
  std::size_t pixels = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &pixels) ||
      __builtin_mul_overflow(pixels, std::size_t{4}, &pixels))
    return fail("image too large");
  // The size has to match exactly; both missing and surplus bytes are refused before the block
  // decoder sees the data.
  auto need = level_bytes(block, width, height);
  if (!need || *need != data.size()) return fail("block data does not match the image size");
  Image img{width, height, std::vector<std::uint8_t>(pixels, 0)};
  // An image with a zero edge has no blocks; walking the up to 2^30 empty rows of the other edge would
  // only cost time.
  if (pixels == 0) return img;
  bc::decode_level(block, width, height, data, img.rgba);
  return img;
}

Result<Texture> Texture::parse(std::span<const std::uint8_t> data) {
  // The magic is tested before the header length, so short data of another kind is called "not a
  // V2A texture" and only a cut container "truncated". Of the 16 header bytes, 4 and 5 hold the
  // format, 7 the mip count, 8 to 11 the width and 12 to 15 the height, all little-endian.
  if (data.size() < 4 || std::memcmp(data.data(), "<DE(", 4) != 0) return fail("not a V2A texture");
  if (data.size() < 16) return fail("truncated texture header");
  Texture t;
  t.data_ = data;
  t.format_ = static_cast<std::uint16_t>(data[4] | data[5] << 8);
  t.mip_count_ = data[7];
  t.width_ = le32(data.data() + 8);
  t.height_ = le32(data.data() + 12);
  return t;
}

Result<std::optional<Block>> Texture::block() const {
  switch (format_) {
    // An empty optional is a success that means raw pixels; callers have to keep it apart from the
    // error case.
    case FORMAT_RAW: return std::optional<Block>();
    case 57:
    case 58: return std::optional<Block>(Block::Bc1);
    case 61:
    case 62: return std::optional<Block>(Block::Bc3);
    case 63: return std::optional<Block>(Block::Bc4);
    case 65: return std::optional<Block>(Block::Bc5);
    default: return fail(fmt::format("unknown V2A texture format {}", format_));
  }
}

std::pair<std::uint32_t, std::uint32_t> Texture::size(std::uint32_t level) const {
  // Shifting a 32-bit value by 32 or more is undefined, so those levels are answered directly.
  // Below that, a 256 x 64 texture has 2 x 1 at level 7, where the height would shift to 0.
  if (level >= 32) return {1, 1};
  return {std::max<std::uint32_t>(1, width_ >> level), std::max<std::uint32_t>(1, height_ >> level)};
}

Result<std::span<const std::uint8_t>> Texture::level(std::uint32_t m) const {
  if (m >= mip_count_) return fail("mip index out of range");
  std::size_t f = 0;
  // The level table starts at byte 36 with 8 bytes per level: the stored size, then the offset.
  if (__builtin_mul_overflow(static_cast<std::size_t>(m), std::size_t{8}, &f) ||
      __builtin_add_overflow(f, std::size_t{36}, &f))
    return fail("invalid mip");
  if (f > data_.size() || data_.size() - f < 8) return fail("truncated texture header");
  std::size_t stored = le32(data_.data() + f);
  std::size_t relative = le32(data_.data() + f + 4);
  std::size_t start = 0, end = 0;
  // The offset counts from its own field, not from the start of the file. For level 1 the entry is
  // at 44 and the offset field at 48, so an offset of 100 means the data starts at 148.
  if (__builtin_add_overflow(f + 4, relative, &start)) return fail("invalid mip offset");
  if (__builtin_add_overflow(start, stored, &end)) return fail("invalid mip size");
  if (end > data_.size()) return fail("truncated mip");
  auto [w, h] = size(m);
  auto expected = expected_level_bytes(format_, w, h);
  if (!expected) return std::unexpected(expected.error());
  // The stored size must equal what format and dimensions call for, so decode can copy a raw level
  // as it is and still get a full Image.
  if (stored != *expected)
    return fail(fmt::format("mip {}: {} bytes, expected {} for format {}", m, stored, *expected, format_));
  return data_.subspan(start, stored);
}

Result<Image> decode(std::span<const std::uint8_t> data, std::uint32_t level) {
  auto t = Texture::parse(data);
  if (!t) return std::unexpected(t.error());
  auto bytes = t->level(level);
  if (!bytes) return std::unexpected(bytes.error());
  auto [w, h] = t->size(level);
  auto block = t->block();
  if (!block) return std::unexpected(block.error());
  if (!*block) return Image{w, h, std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
  return decode_blocks(**block, w, h, *bytes);
}

}  // namespace v2a_convert::texture
