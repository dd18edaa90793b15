#pragma once
// What the HD floor item drawing takes from the floor items: the drop-animation name of an item, under
// the name the HD item code uses for it.
#include <string_view>

#include "floor/floor_items.hpp"

namespace morvellian {

/// The lower-case name of the item's drop animation, empty for a cursor graphic without one.
inline std::string_view ItemDropAnimationName(const Item &item)
{
	return FloorItemAnimationName(item);
}

} // namespace morvellian
