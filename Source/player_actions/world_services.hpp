#pragma once
// What the player actions take from the world's monsters: whether a strike can land, the stone gargoyle
// that a strike wakes, a death credited to a player and the monsters' side of the smooth movement option.
#include "monsters/monster.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

struct Player;

/// Alive, not talking and in no state that cannot be hit.
inline bool MonsterCanBeHit(const Monster &monster)
{
	return CanMonsterBeHit(monster);
}

/// A gargoyle in its stone pose wakes and absorbs the strike; false for any other monster.
inline bool MonsterTryLiftGargoyle(Monster &monster)
{
	return WakeGargoyle(monster);
}

/// Starts the monster's death credited to the player, announced to the other machines.
inline void MonsterKilledByPlayer(Monster &monster, Player &player)
{
	KillMonsterByPlayer(monster, player, true);
}

/// The monsters' walking offsets and drawing directions brought in step with the smooth movement option.
inline void ApplySmoothMovementToMonsters()
{
	ResetMonsterWalkDisplay();
}

} // namespace morvellian
