#pragma once
// What the item generation, names and info texts take from the world's data tables: the spell table.
#include <span>

#include "world/spell_data.hpp"

namespace morvellian {

/// The spell table, one row per spell id, the Null spell first.
inline std::span<const SpellData> SpellTable()
{
	return SpellDataTable;
}

} // namespace morvellian
