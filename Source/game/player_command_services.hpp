#pragma once
// What the item commands take from the players: the staff spell readied after a body slot changed.
#include "players/player_spells.hpp"

namespace morvellian {

/// Readies the staff spell of the changed body slot.
inline void ReadySpellFromEquipment(Player &player, BodySlot slot, bool force)
{
	ReadyStaffSpell(player, slot, force);
}

} // namespace morvellian
