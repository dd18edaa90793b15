/*
 * Bounds-checks the slot numbers and table indices in a monster record before they are used as
 * subscripts, with the stricter checks built on the looser ones.
 */
#include "monsters/monster_references.hpp"

#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "players/player.hpp"

namespace morvellian {

bool IsValidEnemyIndex(std::size_t index)
{
	if (index < MaxMonsters)
		return true;
	// The early return above keeps this unsigned subtraction from wrapping; with 200 monster
	// slots, index 203 gives player slot 3.
	const std::size_t player = index - MaxMonsters;
	return player < PlayerTable.size() && PlayerTable[player]._pActive;
}

bool CanMonsterTargetEnemy(std::size_t monster, std::size_t enemy)
{
	if (monster >= MaxMonsters || monster == enemy)
		return false;
	if (enemy < MaxMonsters)
		return Monsters[enemy].life > 0;
	return IsValidEnemyIndex(enemy);
}

bool HasLoadedMonsterType(const Monster &monster)
{
	if (monster.typeSlot >= LevelMonsterTypeCount)
		return false;
	// The slot test must come first, since this line indexes with it.
	const int16_t typeId = LevelMonsterTypes[monster.typeSlot].typeId;
	// The sign is tested before the cast, because -1 as `size_t` would be a huge number.
	return typeId >= 0 && static_cast<std::size_t>(typeId) < MonsterTypeTable.size();
}

bool IsLoadedMonsterValid(const Monster &monster)
{
	if (!HasLoadedMonsterType(monster))
		return false;
	const int16_t typeId = LevelMonsterTypes[monster.typeSlot].typeId;
	if (!monster.isUnique())
		return true;
	// The size test guards the table read to its right, so the order of the two matters.
	return monster.uniqueId < UniqueMonsterTable.size() && UniqueMonsterTable[monster.uniqueId].type == typeId;
}

} // namespace morvellian
