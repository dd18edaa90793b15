#pragma once
// The inventory panel and the belt as the core draws them: the panel's background art (by the local
// player's class), the displayed player's worn items with a two-handed left-hand weapon shown again in the
// right hand, the grid's items and the belt restored from the main panel's art with its items and their
// keys. The slot tint and the hovered item's outline are the item grids' shared drawing (slot_drawing).
#include <expected>
#include <string>

#include "engine/surface.hpp"
#include "inventory/slot_drawing.hpp"
#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Loads the panel background "data\inv\" + the local player's class's inventory picture (320 pixels a
/// frame); the text says what could not be loaded.
std::expected<void, std::string> LoadInventoryArt();
void FreeInventoryArt();

/// The open inventory panel of the displayed player.
void DrawInventory(const Surface &out);
/// The belt on the main panel; nothing while the chat line is open.
void DrawBelt(const Surface &out);

} // namespace morvellian
