#pragma once
// What the host interface takes from the store screens: whether the screen scrolls, the gold a purchase may
// spend, and choosing a line as the store's enter action does.
#include <cstdint>

#include "store_screen/store_screen.hpp"

namespace morvellian {

/// The current store screen has a scroll bar (an item list).
[[nodiscard]] inline bool StoreHasScrollbar()
{
	return StoreHasItemList();
}

/// The local player's gold plus the shared stash's gold.
[[nodiscard]] inline int32_t StoreSpendableGold()
{
	return StoreGoldTotal();
}

/// Selects the line and performs it as the store's enter action; false when no store is open, the quest
/// text is shown, the line is out of range or cannot be chosen.
inline bool StoreSelectLine(int index)
{
	return ActivateStoreLineAt(index);
}

} // namespace morvellian
