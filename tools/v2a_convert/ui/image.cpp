/*
 * Reads sprite bytes into atlases and repacks, crops and codes RGBA images. Pixels are tightly
 * packed rows of 4 bytes, so a pixel starts at byte (y * width + x) * 4 throughout.
 * read_spa1_sprite yields a single row of frames that fit_atlas accepts directly, since frame i
 * carries index i in both. The functions share no state and return new images, leaving their input
 * unchanged.
 */
#include "ui/image.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "texture/png.hpp"

namespace v2a_convert::ui {
namespace {

// Pixel data starts right after these bytes; the last header field read, the channel count at 36,
// ends exactly at 40.
constexpr std::size_t HEADER = 40;
// A pixel count below 2^62 can be multiplied by 4 bytes per pixel without wrapping 64 bits.
constexpr std::uint64_t PIXEL_CEILING = std::uint64_t{1} << 62;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Little-endian: bytes 34 12 give 0x1234. Neither this nor u32_at checks the range, so the caller
// must first know that the whole header is present.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Rounds up without forming a + b - 1, which could wrap; b must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

Result<Atlas> read_spa1_sprite(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < HEADER || std::memcmp(bytes.data(), "SpA1", 4) != 0) return fail("not a complete SpA1 sprite");
  const std::uint16_t format = u16_at(bytes, 4);
  const std::uint32_t channels = u32_at(bytes, 36);
  if (format != texture::FORMAT_RAW || channels != 4) {
    return fail(fmt::format("unsupported SpA1 format {}, channels {}", format, channels));
  }
  const std::uint32_t width = u32_at(bytes, 8), height = u32_at(bytes, 12), count = u32_at(bytes, 20);
  // A count above the width would leave some frames zero pixels wide, and a zero count would
  // divide by zero below.
  if (u16_at(bytes, 6) == 0 || height == 0 || count == 0 || count > width) {
    return fail("invalid SpA1 dimensions/frame count");
  }
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels >= PIXEL_CEILING) return fail("sprite dimensions overflow");
  const std::uint64_t payload = u32_at(bytes, 32);
  // The size test at the top keeps the subtraction from wrapping. Demanding equality refuses
  // truncated files as well as trailing bytes.
  if (bytes.size() - HEADER != payload || payload != pixels * 4) return fail("SpA1 RGBA payload size mismatch");

  Atlas atlas;
  atlas.image.width = width;
  atlas.image.height = height;
  atlas.image.rgba.assign(bytes.begin() + HEADER, bytes.end());
  atlas.frames.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Both edges are rounded down from exact fractions, so frames meet without gaps and the last
    // ends at the width: 10 pixels in 3 frames give edges 0, 3, 6, 10 and widths 3, 3, 4.
    const std::uint64_t x = i * width / count, next = (i + 1) * width / count;
    AtlasFrame f;
    f.x = static_cast<std::uint32_t>(x);
    f.w = static_cast<std::uint32_t>(next - x);
    f.h = height;
    f.u_min = static_cast<double>(i) / count;
    f.u_max = static_cast<double>(i + 1) / count;
    f.v_max = 1;
    f.index = i;
    atlas.frames.push_back(f);
  }
  return atlas;
}

Result<Atlas> fit_atlas(const Atlas& atlas, std::uint32_t limit, std::uint32_t preferred_columns) {
  const Image& source = atlas.image;
  if (source.width <= limit && source.height <= limit) return atlas;
  const std::uint64_t count = atlas.frames.size();
  if (count >= (std::uint64_t{1} << 32)) return fail("too many frames");
  if (count == 0) return fail("oversized image has no frames");
  std::uint64_t cell_w = 0, cell_h = 0;
  for (const AtlasFrame& f : atlas.frames) {
    cell_w = std::max<std::uint64_t>(cell_w, f.w);
    cell_h = std::max<std::uint64_t>(cell_h, f.h);
  }
  if (cell_w == 0 || cell_h == 0) return fail("empty frame");
  const std::uint64_t rows_max = limit / cell_h;
  const std::uint64_t cols_max = std::min<std::uint64_t>(limit / cell_w, count);
  // This also proves rows_max is at least 1 before it is used as a divisor.
  if (cell_h > limit || cols_max * rows_max < count) return fail("atlas cannot fit losslessly");
  // The preferred count yields when it would need too many rows: 100 frames of 200 by 600 with
  // limit 4096 and 8 preferred allow 6 rows, so 17 columns are used, giving 3400 by 3600. The test
  // above keeps the result within cols_max.
  const std::uint64_t columns =
      std::max(std::min<std::uint64_t>(cols_max, preferred_columns), ceil_div(count, rows_max));
  const std::uint64_t rows = ceil_div(count, columns);
  const std::uint64_t new_w = columns * cell_w, new_h = rows * cell_h;
  if (new_w * new_h >= PIXEL_CEILING) return fail("atlas too large");
  const std::uint64_t source_pixels = std::uint64_t{source.width} * source.height;
  if (source_pixels >= PIXEL_CEILING) return fail("source too large");
  if (source.rgba.size() != source_pixels * 4) return fail("invalid source image");

  Atlas out;
  out.image.width = static_cast<std::uint32_t>(new_w);
  out.image.height = static_cast<std::uint32_t>(new_h);
  // Zero fill leaves the unused part of a cell transparent.
  out.image.rgba.assign(static_cast<std::size_t>(new_w * new_h * 4), 0);
  out.frames.reserve(atlas.frames.size());
  for (std::uint64_t i = 0; i < count; ++i) {
    const AtlasFrame& f = atlas.frames[i];
    const bool inside = f.index == i && f.w != 0 && f.h != 0 && std::uint64_t{f.x} + f.w <= source.width &&
                        std::uint64_t{f.y} + f.h <= source.height;
    if (!inside) return fail("frame outside source image");
    const std::uint64_t x0 = cell_w * (i % columns), y0 = cell_h * (i / columns);
    for (std::uint32_t r = 0; r < f.h; ++r) {
      const std::size_t from = (static_cast<std::size_t>(f.y + r) * source.width + f.x) * 4;
      const std::size_t to = (static_cast<std::size_t>(y0 + r) * new_w + x0) * 4;
      std::memcpy(out.image.rgba.data() + to, source.rgba.data() + from, std::size_t{f.w} * 4);
    }
    AtlasFrame placed = f;
    placed.x = static_cast<std::uint32_t>(x0);
    placed.y = static_cast<std::uint32_t>(y0);
    // The coordinates span the frame's own size, not its cell, so padding stays outside them.
    placed.u_min = static_cast<double>(x0) / static_cast<double>(new_w);
    placed.v_min = static_cast<double>(y0) / static_cast<double>(new_h);
    placed.u_max = static_cast<double>(x0 + f.w) / static_cast<double>(new_w);
    placed.v_max = static_cast<double>(y0 + f.h) / static_cast<double>(new_h);
    out.frames.push_back(placed);
  }
  return out;
}

Result<Image> crop_image(const Image& image, PixelRect rect) {
  // The sums are 64-bit so that a large offset plus size cannot wrap and pass the test.
  const std::uint64_t right = std::uint64_t{rect.x} + rect.w, bottom = std::uint64_t{rect.y} + rect.h;
  if (rect.w == 0 || rect.h == 0 || right > image.width || bottom > image.height) return fail("crop outside image");
  if (image.rgba.size() != std::uint64_t{image.width} * image.height * 4) return fail("Invalid image dimensions");
  Image out;
  out.width = rect.w;
  out.height = rect.h;
  out.rgba.resize(std::size_t{rect.w} * rect.h * 4);
  for (std::uint32_t r = 0; r < rect.h; ++r) {
    const std::size_t from = (static_cast<std::size_t>(rect.y + r) * image.width + rect.x) * 4;
    std::memcpy(out.rgba.data() + std::size_t{r} * rect.w * 4, image.rgba.data() + from, std::size_t{rect.w} * 4);
  }
  return out;
}

Result<Image> decode_png_rgba(std::span<const std::uint8_t> bytes) {
  texture::PngLimits limits;
  // Edges may far exceed ATLAS_LIMIT; the byte limit of 64 MiB equals 4096 * 4096 * 4.
  limits.max_edge = 1'000'000;
  limits.max_chunk = PNG_DECODE_LIMIT;
  limits.max_pixel_bytes = PNG_DECODE_LIMIT;
  auto decoded = texture::decode_png(bytes, limits);
  if (!decoded) return std::unexpected(decoded.error());
  if (decoded->channels != 4) return fail("expected RGBA8 PNG");
  return Image{decoded->width, decoded->height, std::move(decoded->pixels)};
}

Result<std::vector<std::uint8_t>> encode_interface_png(const Image& image) { return texture::encode_png_fast(image); }

}  // namespace v2a_convert::ui
