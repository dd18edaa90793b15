#pragma once
// What the Survivors sector window takes from the floor items, under the name the sector code uses for it.
#include "floor/floor_items.hpp"

namespace morvellian {

/// Removes entry n of the active floor-item list.
inline void DeleteFloorItemEntry(int n)
{
	ReleaseActiveFloorItem(n);
}

} // namespace morvellian
