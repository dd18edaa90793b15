#pragma once
// The fixed arrangements of objects that quests and special levels put on a new level: the seals of level
// 16, the slain hero, the mushroom patch, the story books and the crypt's books and lever, the butcher's
// torture room, the poisoned water's candles, the banner's chest, the book levers of the blind, blood and
// warlord quests with their set pieces' objects, and the betrayer's stand.
//
// The searches that the Parts leave unbounded give up after a bound that a level with free floor never
// reaches (so such a level gets exactly the draws the Part describes); the step then places nothing.
#include "objects/object.hpp"
#include "objects/object_placement.hpp"
#include "objects/set_piece_objects.hpp"

namespace morvellian {

/// The arrangement of one step of the placement.
void PlaceQuestObjectStep(QuestObjectStep step);
/// A book lever at a free 5 x 5 area (the blood book at its set-piece tile) with its map-change region, the
/// next lever id and its text; nothing when no area is free.
DungeonObject *AddBookLever(int type, LeverRegion region, int16_t text);
/// A crypt book of the variant (0..8) at the tile, set up as its variant says (no type set-up, no light).
DungeonObject *AddCryptBook(int type, int variant, Point tile);
/// The text of a book of the level-24 variants 6..8 (and of the quest book levers) by the local player's
/// class.
[[nodiscard]] int16_t ClassBookText(int variant);

} // namespace morvellian
