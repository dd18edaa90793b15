#pragma once
// What the store trades take from the world's data tables: the spell table of the staff recharge costs.
#include <span>

#include "world/spell_data.hpp"

namespace morvellian {

/// The spell table, one row per spell id, the Null spell first.
inline std::span<const SpellData> SpellTable()
{
	return SpellDataTable;
}

} // namespace morvellian
