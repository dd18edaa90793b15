#pragma once
// The monster AI routines and the table that the monster tick dispatches through. A routine looks at the
// monster's enemy, its own state and random numbers and starts at most one action (a walk, an attack, a
// charge, a missile, a fade, a delay); the actions themselves are the movement's and the combat's.
//
// The fighters that mostly walk and strike are in monster_ai.cpp, the casters in monster_ai_casters.cpp,
// the eaters, rallies, summoners, shape-changers and golems in monster_ai_special.cpp and the talking
// quest monsters in monster_talkers.cpp. `BuiltInMonsterAi` is the table of the routines by AI id; only
// "FireMan" has none, so such a monster thinks nothing.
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

/// The missile of an AI id's ranged routines ("Arrow" for the ids without one of their own).
[[nodiscard]] int GetAiMissile(MonsterAiId ai);
void RangedAi(Monster &monster);
void RangedSpecialAi(Monster &monster);
void CounselorAi(Monster &monster);
void MegaAi(Monster &monster);

void ScavengerAi(Monster &monster);
void FallenAi(Monster &monster);
void SkeletonKingAi(Monster &monster);
void GargoyleAi(Monster &monster);
void SneakAi(Monster &monster);
void GolemAi(Monster &monster);

void VodirevAi(Monster &monster);
void DezozidovAi(Monster &monster);
void DuveAi(Monster &monster);
void ZivuravarAi(Monster &monster);
void WarlordAi(Monster &monster);
void VadavazAi(Monster &monster);
void VadavazSuccubusAi(Monster &monster);

/// Waits `ticks` in the Delay mode (nothing for 0 or less, or for "Vadavaz").
void MonsterDelay(Monster &monster, int ticks);

} // namespace morvellian
