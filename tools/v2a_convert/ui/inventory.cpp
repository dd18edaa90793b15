/*
 * Paints stone over the sockets listed in the panel geometry, working on a copy of the background.
 * The geometry is checked first, then one stone sample is cropped from between two equipment
 * sockets, and finally each disabled socket's patch is filled by stretching that sample.
 * Rectangles are x, y, width, height in pixels of the background. A failure at any socket returns
 * an error and no image.
 */
#include "ui/inventory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace v2a_convert::ui {
namespace {

using value::Value;

constexpr std::uint32_t SOCKET_MARGIN = 14;
constexpr double STONE_INSET = 20;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Truncation toward zero into 0 .. 2^32 - 1; NaN gives 0.
std::uint32_t u32(double v) {
  // The negated comparison also catches NaN, which v <= 0 would let through to a cast that is
  // undefined for it.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The patch's left or top edge: the truncated coordinate less the margin, at least 0; a coordinate
// beyond 32 bits stays beyond the image.
std::uint64_t patch_start(double v) {
  // A coordinate of 100.7 gives 86, and 5 gives 0.
  const double t = std::trunc(v) - SOCKET_MARGIN;
  if (!(t > 0)) return 0;
  return std::min<double>(t, 4294967295.0);
}

std::uint8_t round_channel(double v) {
  const double r = std::round(v);  // half away from zero
  return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

}  // namespace

Result<Rect> rect_from_array(const Value& value) {
  const value::Array* a = value.as_array();
  if (a == nullptr || a->size() != 4) return fail("invalid rectangle");
  Rect out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = (*a)[i].as_f64();
    if (!n || !std::isfinite(*n)) return fail("invalid rectangle");
    out[i] = *n;
  }
  return out;
}

Result<Image> build_classic_inventory_background(const Image& background, const Value& geometry) {
  const std::uint32_t W = background.width, H = background.height;
  const value::Array* size = geometry["size"].as_array();
  if (size == nullptr) return fail("missing inventory size");
  // The rectangles are pixel positions, so they only hold for an image of exactly this size. The
  // is_number tests must precede the dereferences.
  if (size->size() != 2 || !(*size)[0].is_number() || !(*size)[1].is_number() || *(*size)[0].as_f64() != W ||
      *(*size)[1].as_f64() != H) {
    return fail("inventory background size mismatch");
  }
  const value::Array* equipment = geometry["equipment_rects"].as_array();
  if (equipment == nullptr) return fail("missing equipment");
  const value::Array* disabled = geometry["disabled_slot_rects"].as_array();
  if (disabled == nullptr) return fail("missing disabled slots");
  // extract_panel_geometry leaves out disabled slots that the layout lacks, so fewer than three
  // can arrive and are refused here.
  if (equipment->size() != 7 || disabled->size() != 3) return fail("unsupported inventory geometry");
  // Indices 4 and 6 rely on the order of EQUIPMENT in layout.cpp: slot_right_arm and slot_torso.
  // Reordering that list would move the stone sample.
  auto right_arm = rect_from_array((*equipment)[4]);
  if (!right_arm) return std::unexpected(right_arm.error());
  auto torso = rect_from_array((*equipment)[6]);
  if (!torso) return std::unexpected(torso.error());
  const Rect& A = *right_arm;
  const Rect& B = *torso;

  // With the arm at 100, 200, 60, 120 and the torso at 300, 180, 100, 150, x runs from 180 to 280
  // and y from 200 to 320.
  const std::uint32_t x0 = u32(A[0] + A[2] + STONE_INSET), x1 = u32(B[0] - STONE_INSET);
  const std::uint32_t y0 = u32(std::max(A[1], B[1])), y1 = u32(std::min(A[1] + A[3], B[1] + B[3]));
  // Must come before the subtractions below, which would wrap for reversed edges.
  if (!(x0 < x1) || !(y0 < y1)) return fail("no native stone region");
  auto stone = crop_image(background, {x0, y0, x1 - x0, y1 - y0});
  if (!stone) return std::unexpected(stone.error());
  const std::uint32_t sw = stone->width, sh = stone->height;
  auto s = [&](std::uint32_t x, std::uint32_t y, std::size_t c) -> double {
    return stone->rgba[(std::size_t{y} * sw + x) * 4 + c];
  };

  // The stone is a separate crop, so painting one socket cannot alter the samples used for the
  // next.
  Image out = background;
  for (const Value& socket : *disabled) {
    auto r = rect_from_array(socket);
    if (!r) return std::unexpected(r.error());
    const std::uint64_t left = patch_start((*r)[0]), top = patch_start((*r)[1]);
    const std::uint64_t pw = std::uint64_t{u32((*r)[2])} + 2 * SOCKET_MARGIN;
    const std::uint64_t ph = std::uint64_t{u32((*r)[3])} + 2 * SOCKET_MARGIN;
    // This bound keeps every pixel written below inside the image.
    if (left + pw > W || top + ph > H) return fail("socket outside inventory");
    for (std::uint64_t j = 0; j < ph; ++j) {
      // Maps pixel centres to pixel centres. For 100 stone rows over a patch of 200, j = 1 samples
      // row 0.25, while j = 0 gives -0.25 and is clamped to 0.
      const double sy = std::clamp((static_cast<double>(j) + 0.5) * sh / static_cast<double>(ph) - 0.5, 0.0,
                                   static_cast<double>(sh - 1));
      // On the last stone row both neighbours are the same row, so nothing past the crop is read.
      const std::uint32_t gy0 = u32(std::floor(sy)), gy1 = std::min(gy0 + 1, sh - 1);
      const double fy = sy - gy0;
      for (std::uint64_t i = 0; i < pw; ++i) {
        const double sx = std::clamp((static_cast<double>(i) + 0.5) * sw / static_cast<double>(pw) - 0.5, 0.0,
                                     static_cast<double>(sw - 1));
        const std::uint32_t gx0 = u32(std::floor(sx)), gx1 = std::min(gx0 + 1, sw - 1);
        const double fx = sx - gx0;
        std::uint8_t* pixel = out.rgba.data() + ((top + j) * W + left + i) * 4;
        for (std::size_t c = 0; c < 4; ++c) {
          // Blends horizontally on two rows, then vertically between them; alpha is treated like
          // the colour channels.
          const double v = (s(gx0, gy0, c) * (1 - fx) + s(gx1, gy0, c) * fx) * (1 - fy) +
                           (s(gx0, gy1, c) * (1 - fx) + s(gx1, gy1, c) * fx) * fy;
          pixel[c] = round_channel(v);
        }
      }
    }
  }
  return out;
}

}  // namespace v2a_convert::ui
