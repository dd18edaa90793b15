#pragma once
// Monsters that appear while a level runs: player golems in the four reserved records, the skeleton
// king's skeletons, a spawning missile's monster, a monster copying itself. The summoning machine reads
// the game random state, activates the record from it and announces record, state and place
// (`SummonMessage`); every other machine activates the same record from the same state, so the monster
// comes out alike everywhere.
#include <cstddef>
#include <cstdint>

#include "monsters/monster.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Makes the record a golem of the player for the spell level: its armour, life from the player's mana,
/// damage and hit chance; then it looks for an enemy.
void SetupGolem(Monster &golem, const Player &player, int spellLevel);
/// Activates record `index` as a monster of the type slot from the random state, on the first free tile
/// within 18 rings of `tile` (the tile itself when none is free), rising for golems and skeletons. A slot
/// the level lacks, a record outside the table or a golem owner outside the player table changes
/// nothing and gives false.
bool ActivateSummonedMonster(Point tile, int direction, std::size_t typeSlot, std::size_t index, uint32_t randomState, int player,
    int spellLevel);
/// A monster of the slot summoned at the tile by the machine that runs the level (no one else summons;
/// nothing when 200 monsters are live), announced to the others; in a lockstep game every peer summons
/// it and none announces it.
void SummonMonster(Point tile, int direction, std::size_t typeSlot);
/// The player's golem: its own parked or dead record, else any parked or dead golem record, else a new
/// one; announced to the others (in a lockstep game, where every peer summons it, to nobody).
void SummonGolem(const Player &player, Point tile, int spellLevel);
/// A golem another machine announces for the player, made ready in its record at the holding tile.
void PrepareRemoteGolem(std::size_t typeSlot, std::size_t index, uint32_t randomState, int player, int spellLevel);

} // namespace morvellian
