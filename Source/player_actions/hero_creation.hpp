#pragma once
// A new hero: the record of a level-1 hero of a class with its attributes, life and mana from the class
// tables and its starting loadout (the class skill, a known spell, up to five items equipped, belted or
// carried, and a gold pile). The caller names the hero and activates its slot.
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

/// Resets the record and makes it a new hero of the class (below `GetNumPlayerClasses`). Seeds the game
/// random generator from the clock for the items and with 0 at the end; a caller inside a game keeps its
/// random state around the call.
void CreatePlayer(Player &player, uint8_t playerClass);
/// The class's skill, spell, items and gold into an emptied inventory.
void GiveStartingLoadout(Player &player);

} // namespace morvellian
