#pragma once
// The interface art loader's float rectangles of an image's frames: (x, y, width, height) -> from (x, y)
// to (x + width, y + height), the sums taken on the 32-bit values and each corner ordered; an image
// without frames has the one rectangle of the whole image.
//   (16, 32, 8, 4) -> (16, 32)..(24, 36)
#include <cstdint>
#include <span>
#include <vector>

#include "app/interface/v2a_ui/ui_manifest.hpp"
#include "engine/render/ui.hpp"

namespace skarvendel_host::app::v2a_ui {

std::vector<engine::Rect> frame_rects(std::span<const SpriteFrame> frames);
// The image's frames, or its whole area when it lists none.
std::vector<engine::Rect> image_frame_rects(const SpriteDescription& image);

}  // namespace skarvendel_host::app::v2a_ui
