#pragma once
// What the item records take from the item rebuilding: the expansion mark of a loaded magic item.
#include <string_view>

#include "item_generation/item_recreation.hpp"

namespace morvellian {

/// Sets `buff`'s expansion bit on a loaded magic item whose stored name only the expansion's rules make.
inline void UpdateExpansionAffixFlag(Item &item, std::string_view identifiedName)
{
	MarkExpansionItemByName(item, identifiedName);
}

} // namespace morvellian
