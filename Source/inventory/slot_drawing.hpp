#pragma once
// What every item grid draws under and over an item: the slot background tinted by the item's quality,
// and the item's picture with its outline when it is the hovered one. The inventory panel, the belt, the
// stash and the visual store share them.
#include "engine/surface.hpp"
#include "items/item.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Lowers the grey ramp (palette indices 240 and up) of the rectangle whose bottom-left is `bottomLeft`:
/// by 63 for a magic item, 47 for a unique, 79 otherwise, and 31 for every item while another player's
/// inventory is shown. Negative coordinates count as 0; an empty size draws nothing. The installed host
/// render hooks are then told the rectangle (hook 7) and the index 240 now reads as.
void DrawSlotBackground(const Surface &out, Point bottomLeft, int width, int height, item_quality magical);

/// The item's picture at the point (its bottom-left), outlined first when it is the hovered item.
void DrawSlotItem(const Surface &out, const Item &item, Point bottomLeft, ClxSprite sprite, bool hovered);

} // namespace morvellian
