#pragma once
// The inventory panel and the belt as the core draws them: the panel's background art (by the local
// player's class), the displayed player's worn items with a two-handed left-hand weapon shown again in the
// right hand, the grid's items, the belt restored from the main panel's art with its items and their keys,
// and the tint of a slot's background by the quality of its item. The hovered item is outlined first.
#include <expected>
#include <string>

#include "engine/surface.hpp"
#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Loads the panel background "data\inv\" + the local player's class's inventory picture (320 pixels a
/// frame); the text says what could not be loaded.
std::expected<void, std::string> LoadInventoryArt();
void FreeInventoryArt();

/// Lowers the grey ramp (palette indices 240 and up) of the rectangle whose bottom-left is `bottomLeft`:
/// by 63 for a magic item, 47 for a unique, 79 otherwise, and 31 for every item while another player's
/// inventory is shown. Negative coordinates count as 0; an empty size draws nothing.
void DrawSlotBackground(const Surface &out, Point bottomLeft, int width, int height, item_quality magical);

/// The open inventory panel of the displayed player.
void DrawInventory(const Surface &out);
/// The belt on the main panel; nothing while the chat line is open.
void DrawBelt(const Surface &out);

} // namespace morvellian
