/*
 * Turns integer frame rectangles into float corner pairs, one for each frame in the same order, so
 * a frame's index also finds its rectangle.
 */
#include "app/interface/v2a_ui/frame_rects.hpp"

#include <algorithm>

namespace skarvendel_host::app::v2a_ui {

std::vector<engine::Rect> frame_rects(std::span<const SpriteFrame> frames) {
  std::vector<engine::Rect> out;
  out.reserve(frames.size());
  for (const SpriteFrame& f : frames) {
    const auto [x, y, w, h] = f.rect;
    const auto x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const auto x1 = static_cast<float>(static_cast<std::uint32_t>(x + w));
    const auto y1 = static_cast<float>(static_cast<std::uint32_t>(y + h));
    // A sum that wraps can put the far corner before the start; ordering both axes keeps the
    // minimum at or below the maximum.
    out.push_back({{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}});
  }
  return out;
}

std::vector<engine::Rect> image_frame_rects(const SpriteDescription& image) {
  if (image.frames.empty())
    return {{{0.0f, 0.0f}, {static_cast<float>(image.width), static_cast<float>(image.height)}}};
  return frame_rects(image.frames);
}

}  // namespace skarvendel_host::app::v2a_ui
