#pragma once
// The unique monsters that speak before they fight: a player addresses one, its text scrolls and its
// quest moves on (the banner, the veil, the cursed book, the errand and the betrayer). Also the lines
// the information box shows for the monster under the cursor: its class and kills, and from 15 and 30
// kills of its type its resistances and life range.
#include <cstdint>
#include <string_view>

#include "monsters/monster.hpp"

namespace morvellian {

/// A player addresses a talking unique; quest items handed in are taken from the player's inventory.
void TalkToMonster(Player &player, Monster &monster);
/// Per tick in the Talk mode: the monster stands and waits, and once its speech has ended its text
/// starts and its quest moves on. The banner's keeper speaking before his quest's second stage is fatal.
void MonsterTalk(Monster &monster);

/// The translated class name ("Undead", "Demon", "Animal"); any other class is fatal.
[[nodiscard]] std::string_view GetMonsterClassName(const MonsterTypeRecord &type);
/// The info box's colour for the monster under the cursor: gold for a unique monster, else white.
void SetMonsterInfoColour(const Monster &monster);
/// The info box's lines for a monster type (by type id): class and kills, then by the kill count the life
/// range and the resistances.
void AddMonsterTypeInfoLines(int typeId);
/// The info box's lines for a unique monster: its class, and whether it resists or is immune to anything.
void AddUniqueMonsterInfoLines(const Monster &monster);

} // namespace morvellian
