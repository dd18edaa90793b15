// Image work of the interface conversion: the sequel's SpA1 sprite files read into frame atlases (one
// RGBA image with its frames side by side), atlases repacked into a grid of equal cells when a side
// exceeds a limit, rectangles cut out of images, and the PNG coding of interface images (decoded back
// to 8-bit RGBA, written fast with the Sub filter). Every failure is one error text.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "error.hpp"
#include "texture/texture.hpp"

namespace v2a_convert::ui {

template <class T>
using Result = std::expected<T, Error>;
using texture::Image;

// One frame: its rectangle in texture coordinates (0 at the left or top edge, 1 at the right or
// bottom) and in pixels, and its number in sprite order.
struct AtlasFrame {
  double u_min = 0, v_min = 0, u_max = 0, v_max = 0;
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  std::uint64_t index = 0;
  bool operator==(const AtlasFrame&) const = default;
};

struct Atlas {
  Image image;
  std::vector<AtlasFrame> frames;
};

struct PixelRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

inline constexpr std::uint32_t ATLAS_LIMIT = 4096;
inline constexpr std::uint32_t ATLAS_COLUMNS = 8;
// What decode_png_rgba may take for its decoded image.
inline constexpr std::size_t PNG_DECODE_LIMIT = std::size_t{64} << 20;

Result<Atlas> read_spa1_sprite(std::span<const std::uint8_t> bytes);
// An atlas whose sides fit the limit comes back unchanged; otherwise its frames are laid out in equal
// cells of the largest frame size, left to right and top to bottom, each at the top-left of its cell.
Result<Atlas> fit_atlas(const Atlas& atlas, std::uint32_t limit, std::uint32_t preferred_columns);
Result<Image> crop_image(const Image& image, PixelRect rect);
// "expected RGBA8 PNG" when the normalised image has no alpha channel or is grey.
Result<Image> decode_png_rgba(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> encode_interface_png(const Image& image);

}  // namespace v2a_convert::ui
