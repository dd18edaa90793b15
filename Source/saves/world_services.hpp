#pragma once
// What the save records take from the world: the check that a loaded monster's type rows exist, and the
// missile sprites, which saves do not store and which are looked up again after loading.
#include <cstdint>

#include "missiles/missile_processing.hpp"
#include "monsters/monster_references.hpp"

namespace morvellian {

/// The monster's level type names a loaded monster type, and a unique monster's row exists and is of it.
[[nodiscard]] inline bool IsUniqueMonsterValid(const Monster &monster)
{
	return IsLoadedMonsterValid(monster);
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
