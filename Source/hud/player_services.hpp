#pragma once
// What the panels take from the players and their panel state (spell costs, experience thresholds, the
// chat input line), under the names the panel code uses for them.
#include <cstdint>

#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "players/player_spells.hpp"

namespace morvellian {

/// The mana the spell costs the player at its current spell level, in 1/64 points.
inline int GetSpellManaCost(const Player &player, SpellID spell)
{
	return GetManaCost(player, spell);
}

/// The experience threshold of the character level (0 for level 0).
inline uint32_t ExperienceForLevel(int level)
{
	return GetExperienceThreshold(level);
}

/// Set while the chat input line is open.
inline bool &ChatInputOpen = OpenPanels.chatOpen;

} // namespace morvellian
