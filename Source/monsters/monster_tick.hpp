#pragma once
// The monster tick: once per game tick every live monster follows its leader's alertness, regenerates,
// notices the players who see it, tracks its enemy, thinks (its AI routine) and acts (its mode) until
// the mode no longer ends within the tick, and advances its animation. Also here: the choice of enemy,
// the starting and re-selection of animations, and the monster sounds.
//
// `MonsterAiTable` holds one routine per AI id ("Zombie" 0 ... "BoneDemon" 39), filled with the built-in
// routines (monsters/monster_ai.hpp); an id without a routine ("Invalid", "FireMan", or one whose routine
// is not built or not installed) thinks nothing. The think-and-act loop
// of one monster runs at most `MaxThinkRepeats` times per tick; hitting the cap is logged once.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "view/lighting.hpp"

namespace morvellian {

using MonsterAiRoutine = void (*)(Monster &monster);
extern std::array<MonsterAiRoutine, MonsterAiCount> MonsterAiTable;
inline constexpr int MaxThinkRepeats = 16;

/// The per-tick update of every live monster.
void ProcessMonsters();
/// Advances the monster's mode by one tick; true when the mode ended.
bool UpdateMonsterMode(Monster &monster);
/// Picks the nearest enemy, preferring those in the monster's own room; none sets `NO_ENEMY`.
void FindMonsterEnemy(Monster &monster);

/// Starts the kind's animation in the direction (the sheet's list of that direction); the monster faces
/// it, and `LOCK_ANIMATION` and `ALLOW_SPECIAL` are cleared.
void NewMonsterAnimation(Monster &monster, MonsterGraphic kind, int direction, AnimationFlags flags = AnimationFlags::None,
    int8_t skippedFrames = 0, int8_t distributeBeforeFrame = 0);
/// Swaps in the kind's frames for the direction without restarting the animation.
void SetMonsterAnimFrames(Monster &monster, MonsterGraphic kind, int direction);
/// The frames of the monster's mode after its record was restored (a unique first loads its colours).
std::expected<void, std::string> SyncMonsterAnimation(Monster &monster);
/// Plays one of the two variants of the kind: one game random draw, in a single-player game only once the
/// level entry is over; silent during the entry.
/// Embedded, the sound goes to the host through the installed sink.
void PlayMonsterSound(Monster &monster, MonsterSound kind);
using HostMonsterSoundSink = void (*)(int32_t monsterType, int32_t soundKind, int32_t variant, int32_t tileX, int32_t tileY);
/// Installed by the host interface; returns the previous sink.
HostMonsterSoundSink SetHostMonsterSoundSink(HostMonsterSoundSink sink);
/// The monster's tile lies inside some player's vision. Inline, as the talker test below: every monster
/// asks on every tick, and an enemy search asks of every live monster.
[[nodiscard]] inline bool IsMonsterSeen(const Monster &monster)
{
	const Point tile = monster.tile();
	return InWorldGrid(tile.x, tile.y) && (DungeonFlagMap[tile.x][tile.y] & TileVisible) != 0;
}
/// The AI is one of the talking quest monsters'.
[[nodiscard]] inline bool HasTalkerAi(const Monster &monster)
{
	switch (monster.aiId()) {
	case MonsterAiId::Vodirev:
	case MonsterAiId::Duve:
	case MonsterAiId::Dezozidov:
	case MonsterAiId::Vadavaz:
	case MonsterAiId::VadavazSuccubus:
	case MonsterAiId::Zivuravar:
	case MonsterAiId::Warlord: return true;
	default: return false;
	}
}

} // namespace morvellian
