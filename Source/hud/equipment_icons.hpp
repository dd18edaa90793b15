#pragma once
// The warnings beside the main panel for the local hero's worn helm, armour and the items in both hands
// that are about to break: an icon of the item's kind, gold from 5 durability down, red from 2 down.
#include <optional>

#include "engine/surface.hpp"
#include "items/item.hpp"

namespace morvellian {

/// The frame of "items\duricons" that warns of the item (as worn in that slot), none while its durability
/// is above 5 or it has none.
[[nodiscard]] std::optional<int> DurabilityIconFrame(const Item &item, bool armourSlot, bool helmSlot);

/// Draws the icons right to left from the panel's right end (left of the right side panel where it
/// covers them).
void DrawEquipmentStatusIcons(const Surface &out);
/// Drops the icons' art (loaded on first use).
void FreeEquipmentStatusIcons();

} // namespace morvellian
