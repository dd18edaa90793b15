#pragma once
// What the player modes ask of spell casting and of usable items, in the least form they have until those
// rules are built: every queued spell with a spell id counts as castable (scrolls and staff charges
// included), and a cast at the action frame creates nothing and costs no mana.
#include <cstdint>

#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Whether the player may start casting the queued spell now.
[[nodiscard]] bool CanStartQueuedSpell(const Player &player);
/// Casts the executed spell from the tile to the target at its level.
void CastSpell(Player &player, SpellID spell, Point source, Point target, int spellLevel);

} // namespace morvellian
