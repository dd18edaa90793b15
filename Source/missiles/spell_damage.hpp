#pragma once
// The damage (or healing) range the spell panels show for a spell at a spell level, from the local hero's
// level, magic and class. The damage actually dealt is the missiles' own.
#include <utility>

#include "world/spell_data.hpp"

namespace morvellian {

/// (minimum, maximum); (-1, -1) for a spell that deals no damage (and without a local hero).
[[nodiscard]] std::pair<int, int> GetSpellDamageRange(SpellID spell, int spellLevel);

} // namespace morvellian
