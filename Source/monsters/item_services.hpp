#pragma once
// What the monsters take from the items' rules: the monster's level as the item drops reckon it, which
// the monster code also uses for experience, staggering and its own spells, under the name it uses.
#include "monsters/monster.hpp"

namespace morvellian {

/// The monster's level on that difficulty (0 to 2), as `MonsterItemLevel` gives it.
[[nodiscard]] inline int GetMonsterLevel(const Monster &monster, int difficulty)
{
	return MonsterItemLevel(monster, difficulty);
}

} // namespace morvellian
