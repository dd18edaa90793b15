#pragma once
// What the item generation's files share: the bound on repeated generation passes and the spells that a
// single-player game never gives out. Only the files of this area include it.
#include "engine/lifecycle.hpp"
#include "world/world_ids.hpp"

namespace morvellian::item_generation_support {

/// Passes after which a repeated generation gives up; each pass succeeds with a fair chance, so only a
/// request that cannot be met gets here.
inline constexpr int MaxGenerationAttempts = 10000;

inline bool SkippedInSinglePlayer(int spell)
{
	return !MultiplayerFlag && (spell == static_cast<int>(SpellID::Resurrect) || spell == static_cast<int>(SpellID::HealOther));
}

} // namespace morvellian::item_generation_support
