#pragma once
// The monster AI routines of the fighters that mostly walk and strike, and the table that the monster
// tick dispatches through. A routine looks at the monster's enemy, its own state and random numbers and
// starts at most one action (a walk, an attack, a charge, a delay); the actions themselves are the
// movement's and the combat's.
//
// `BuiltInMonsterAi` is the table of the routines built so far by AI id; the casters, the eaters and
// summoners and the talking quest monsters have no routine yet, so their slots stay empty and those
// monsters think nothing ("FireMan" never has one).
#include <array>

#include "monsters/monster.hpp"
#include "monsters/monster_tick.hpp"

namespace morvellian {

[[nodiscard]] std::array<MonsterAiRoutine, MonsterAiCount> BuiltInMonsterAi();
/// Puts the built-in routines back into `MonsterAiTable`.
void ResetMonsterAiTable();

void ZombieAi(Monster &monster);
void FatAi(Monster &monster);
void SkeletonMeleeAi(Monster &monster);
void SkeletonRangedAi(Monster &monster);
void RhinoAi(Monster &monster);
void GoatMeleeAi(Monster &monster);
void BatAi(Monster &monster);
void ButcherAi(Monster &monster);
void SnakeAi(Monster &monster);
void HorkDemonAi(Monster &monster);

/// Waits `ticks` in the Delay mode (nothing for 0 or less, or for "Vadavaz").
void MonsterDelay(Monster &monster, int ticks);

} // namespace morvellian
