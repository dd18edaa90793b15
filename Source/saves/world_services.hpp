#pragma once
// What the save records take from the world: the check that a loaded monster's type rows exist, a
// monster's hit chance as the classic record stores it, and the missile sprites, which saves do not store
// and which are looked up again after loading.
#include <cstdint>

#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_references.hpp"

namespace morvellian {

/// The monster's level type names a loaded monster type, and a unique monster's row exists and is of it.
[[nodiscard]] inline bool IsUniqueMonsterValid(const Monster &monster)
{
	return IsLoadedMonsterValid(monster);
}

/// A player's golem: its golem hit chance; else the type's hit chance, replaced by a unique monster's own
/// when it has one, raised for nightmare and hell.
[[nodiscard]] inline int GetMonsterToHit(const Monster &monster, int difficulty)
{
	return IsPlayerGolem(monster) ? monster.golemHitChance : MonsterHitChanceFrom(monster, monster.data().toHit, difficulty);
}

/// The sprite frames of every missile again, from its graphic and direction.
inline void ResolveMissileSprites()
{
	RefreshMissileSprites();
}

/// The graphic's sprite and animation fields on the missile; the animation starts again at frame 1.
inline void SetMissileAnimation(Missile &missile, uint8_t graphic)
{
	SetMissileSprite(missile, graphic);
}

} // namespace morvellian
