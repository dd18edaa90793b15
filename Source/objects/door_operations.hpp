#pragma once
// Operating doors (by players and by monsters walking against them) and levers.
#include "objects/object.hpp"

namespace morvellian {

struct Monster;

/// Closes an open or blocked door (it stays open and blocked, sending nothing, while something stands in
/// the doorway) or opens a closed one; the players' sight is recomputed and, with `send`, the change sent.
void OperateDoor(DungeonObject &door, bool send);
/// Opens the closed doors on the eight tiles around the monster.
void MonsterOpenDoors(Monster &monster);
/// A selectable lever, skull lever or crypt lever: pulled, its region rebuilt; on level 24 the crypt's
/// quest is done.
void OperateLever(DungeonObject &lever, bool send);
/// The flame lever switches its group of flame holes off and on again.
void OperateFlameLever(DungeonObject &lever);

} // namespace morvellian
