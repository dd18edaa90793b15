#pragma once
// What the class tables take from the text tables: the spell names of the starting skills and spells.
#include <expected>
#include <string_view>

#include "world/spell_data.hpp"

namespace morvellian {

/// The spell whose name is exactly `name` ("Null" 0, "Firebolt" 1, ...).
inline std::expected<SpellID, std::string_view> ParseSpellName(std::string_view name)
{
	return ParseSpellId(name);
}

} // namespace morvellian
