#pragma once
// What the item origin checks take from the items and the game's state: the base item records and the
// flag of the expansion's rules, under the names the checks use. Each entry refers straight to the owner.
#include "engine/lifecycle.hpp"
#include "items/item_data.hpp"

namespace morvellian {

/// The base item records, addressed by an item's base index.
inline auto &BaseItemTable = ItemTable;

/// True while the expansion's rules are in force.
inline bool ExpansionModeFlag()
{
	return AshmournActive;
}

} // namespace morvellian
