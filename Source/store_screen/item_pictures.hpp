#pragma once
// Item pictures drawn plain or through the red translation of unusable items, and the store's reduced item
// pictures: every item picture wider or taller than 28 pixels scaled to half its size, which the store's
// list screens show beside their entries.
#include <optional>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Draws a picture plain, or through the red translation of unusable items (plain while no palette has
/// been loaded).
void DrawItemPicture(const Surface &out, Point bottomLeft, ClxSprite sprite, bool red);
/// The store's reduced item pictures: every item picture wider or taller than 28 pixels scaled to half
/// its size (2 x 2 pixels blended into one), plain and through the red translation. Built once from the
/// item services' cursor frames; released with the store's list screens.
void BuildHalfSizeItemImages();
void ReleaseHalfSizeItemImages();
/// The reduced picture of the item picture `index` (counted from cursor id 12); none for a picture of at
/// most 28 x 28 pixels or while the images are not built.
[[nodiscard]] std::optional<ClxSprite> HalfSizeItemImage(int index);
[[nodiscard]] std::optional<ClxSprite> HalfSizeItemImageRed(int index);

} // namespace morvellian
