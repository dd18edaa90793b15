#pragma once
// What the commands and the level deltas take from the world: the objects other players operate and break,
// the monsters they hit, kill and summon, the golems they cast, the level-24 wall and its guardian, the
// portal records, the quest states, and on level entry the monsters' enemies, the packs of killed monsters,
// the golems' steps and the traps of opened objects.
#include <cstddef>
#include <cstdint>

#include "missiles/town_portals.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_population.hpp"
#include "monsters/summons.hpp"
#include "object_actions/object_actions.hpp"
#include "objects/object.hpp"
#include "objects/object_state.hpp"
#include "objects/set_piece_objects.hpp"
#include "quests/quests.hpp"

namespace morvellian {

/// The object's index in the object table.
[[nodiscard]] inline int GetObjectIndex(const DungeonObject &object)
{
	return ObjectIndexOf(object);
}

/// The permanent cathedral portal option is on for this game.
[[nodiscard]] inline bool IsCathedralPortalEnabled()
{
	return IsPermanentPortalEnabled();
}

/// The monster's hit reaction toward the player, who is remembered as the attacker.
inline void MonsterStartHit(Monster &monster, Player &player, int damage)
{
	StartMonsterHitByPlayer(monster, player, damage);
}

/// The level-24 wall opened at its stored event tile.
inline void OpenLevel24Wall()
{
	OpenDarazoDoor();
}

/// On dungeon level 24 the guardian's hit points halved.
inline void WeakenLevel24Guardian()
{
	WeakenDaRazo();
}

/// Opens the player's portal record; a level other than 0 also records the dungeon side.
inline void OpenPortalRecord(int player, Point tile, int level, int levelType, bool setLevel)
{
	ActivatePortal(player, tile, level, levelType, setLevel);
}

/// A breakable object broken as by that player.
inline void SyncBreakObject(Player &player, DungeonObject &object)
{
	BreakObjectRemotely(player, object);
}

/// A door opened or closed, or an object operated, by another player (command 39, 40 or 41).
inline void SyncOperateObjectForPlayer(Player &player, uint8_t command, DungeonObject &object)
{
	ApplyRemoteObjectOperation(player, command, object);
}

/// The player's bit set in the monster's set of players who hit it.
inline void MarkMonsterHitBy(Monster &monster, const Player &player)
{
	TagMonsterHitBy(monster, player);
}

/// The player's golem made near the tile in the player's own monster record (or the next free one) and
/// announced to the others.
inline void CreateGolem(const Player &player, Point tile, int spellLevel)
{
	SummonGolem(player, tile, spellLevel);
}

/// A monster another machine summoned, made in the given record from the seed; golems get their owner and
/// spell level. False when the type slot, the record or the owner is out of range.
inline bool SpawnMonsterFromNet(Point tile, int direction, std::size_t typeSlot, std::size_t index, uint32_t seed, int golemOwner, int golemSpellLevel)
{
	return ActivateSummonedMonster(tile, direction, typeSlot, index, seed, golemOwner, golemSpellLevel);
}

/// A living monster moved onto the tile when no monster holds it, then killed by the player.
inline void SyncMonsterDeath(Monster &monster, Point tile, Player &player)
{
	SyncMonsterDeathAt(monster, tile, player);
}

/// A received quest state applied.
inline void ApplyQuestSync(int quest, uint8_t state, bool logged, uint8_t progress1, uint8_t progress2, int16_t message)
{
	ApplyQuestMessage(quest, state, logged, progress1, progress2, message);
}

/// A recorded spawned monster (a golem) made again in its record.
inline void RespawnMonsterFromDelta(std::size_t typeSlot, std::size_t index, uint32_t seed, int golemOwner, int golemSpellLevel)
{
	PrepareRemoteGolem(typeSlot, index, seed, golemOwner, golemSpellLevel);
}

/// The monster's target as one byte: monster indices below 200, players above.
[[nodiscard]] inline int EncodeMonsterEnemy(const Monster &monster)
{
	return GetMonsterEnemyId(monster);
}

/// A dead monster taken out of its pack: minions leashed to it go free, its leader counts one minion less.
inline void UpdateMonsterRelations(Monster &monster)
{
	UnlinkMonsterFromPack(monster);
}

/// One AI step of a golem.
inline void GolemAiStep(Monster &monster)
{
	GolemAi(monster);
}

/// Spends the trap whose guarded object the deltas already opened; true when it was spent.
inline bool ResyncObjectState(DungeonObject &trap)
{
	return RefreshTrapState(trap);
}

} // namespace morvellian
