#pragma once
// The local player's record in a "game" file: the hero's mode, movement, position, animation, spells and
// hotkeys, name, class, attributes, life and mana, experience, gold, resistances, visited levels, all 56
// items, the item bonuses, the game difficulty and the cathedral portal's tag, in the classic layout
// (21,680 bytes classic, 21,920 expansion). Derived values written for the layout's sake are skipped on
// reading and rebuilt.
#include "players/player.hpp"
#include "saves/save_stream.hpp"

namespace morvellian {

void WritePlayerRecord(SaveFileWriter &writer, const Player &player);
/// In the form of `ExpansionSaveFlag` and `LevelCount`; never fails: invalid items are emptied and
/// missing data reads as 0.
void ReadPlayerRecord(SaveFileReader &reader, Player &player);
/// For the grid cells from the last to the first: a positive cell whose inventory item is empty removes
/// that item.
void RemoveEmptyInventoryCells(Player &player);

} // namespace morvellian
