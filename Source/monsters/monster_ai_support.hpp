#pragma once
// What the monster AI routines share: the draws, the distance and room tests, the mode and alertness
// tests, opening doors, refreshing the stand frames, the walkable line to the enemy, the charge and the
// circling step. Only the AI routines' own files include it.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "monsters/level_layout_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "view/lighting.hpp"
#include "world/spell_data.hpp"

namespace morvellian::monster_ai {

inline constexpr int MissileArrow = static_cast<int>(MissileID::Arrow);
inline constexpr int MissileLightning = static_cast<int>(MissileID::Lightning);
inline constexpr int MissileRhino = static_cast<int>(MissileID::Rhino);
inline constexpr int MissileHorkSpawn = static_cast<int>(MissileID::HorkSpawn);

inline int R(int n)
{
	return GameRandomBelow(n);
}

inline bool OneIn(int n)
{
	return GameRandomOneIn(n);
}

inline int Turn(int direction, int by)
{
	return ((direction + by) % 8 + 8) % 8;
}

inline int Intelligence(const Monster &monster)
{
	return monster.intelligence;
}

inline int Distance(const Monster &monster)
{
	return std::max(std::abs(monster.position.tile.x - monster.enemyTile.x), std::abs(monster.position.tile.y - monster.enemyTile.y));
}

inline bool SameRoom(const Monster &monster)
{
	const Point a = monster.tile();
	const Point b = ToPoint(monster.enemyTile);
	return InWorldGrid(a.x, a.y) && InWorldGrid(b.x, b.y) && RegionMap[a.x][a.y] == RegionMap[b.x][b.y];
}

inline bool Idle(const Monster &monster)
{
	return monster.mode == MonsterMode::Stand;
}

inline bool Awake(const Monster &monster)
{
	return monster.alertTicks != 0;
}

inline bool FullyAlert(const Monster &monster)
{
	return monster.alertTicks == 255;
}

inline bool WasWalking(const Monster &monster)
{
	return monster.modeData1 >= 1 && monster.modeData1 <= 3 && monster.modeData2 == 0;
}

inline bool PreviousModeIs(const Monster &monster, MonsterMode mode)
{
	return monster.modeData1 == static_cast<int16_t>(mode);
}

inline void OpenDoors(Monster &monster)
{
	if (!FullyAlert(monster))
		GetMonsterServices().MonsterOpenDoors(monster);
}

inline void Refresh(Monster &monster, int direction)
{
	if (monster.mode != MonsterMode::Stand && monster.mode != MonsterMode::Talk)
		return;
	monster.facing = static_cast<uint8_t>(direction);
	SetMonsterAnimFrames(monster, MonsterGraphic::Stand, direction);
}

inline void Refresh(Monster &monster)
{
	Refresh(monster, monster.facing);
}

/// What the routines that think only while idle and awake start from: the direction to the tile where the
/// monster last knew its enemy, one draw below 100 (after the closed doors beside it are opened), its
/// intelligence and its distance to the enemy.
struct AwakeThink {
	int md;
	int v;
	int intelligence;
	int dist;
};

inline std::optional<AwakeThink> StartAwakeThink(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return std::nullopt;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.position.last));
	OpenDoors(monster);
	const int v = R(100);
	return AwakeThink { md, v, Intelligence(monster), Distance(monster) };
}

inline bool EnemyLineWalkable(const Monster &monster)
{
	return LineClear([&](Point tile) { return IsTileAvailableForMonster(monster, tile); }, monster.tile(), ToPoint(monster.enemyTile));
}

/// The charge missile toward the enemy; true when it was created.
inline bool StartCharge(Monster &monster, int direction, bool attackSound, bool specialSound)
{
	const Point tile = monster.tile();
	if (!GetMonsterServices().SpawnMonsterMissile(monster, tile, ToPoint(monster.enemyTile), direction, MissileRhino, 0))
		return false;
	if (attackSound)
		PlayMonsterSound(monster, MonsterSound::Attack);
	if (specialSound)
		PlayMonsterSound(monster, MonsterSound::Special);
	MonsterMap[tile.x][tile.y] = static_cast<int16_t>(-static_cast<int>(MonsterIndexOf(monster)) - 1);
	monster.mode = MonsterMode::Charge;
	return true;
}

/// The circling step of the routines that walk around their enemy; `startRule` is asked only when the
/// monster is not circling yet (it may draw random numbers).
template <typename StartRule>
inline void Circle(Monster &monster, int direction, StartRule startRule, bool needsOpenDirection)
{
	if (monster.goal != MonsterGoal::Move) {
		if (!startRule())
			return;
		monster.goalData1 = 0;
		monster.goalData2 = static_cast<int8_t>(R(2));
	}
	monster.goal = MonsterGoal::Move;
	const int old = monster.goalData1;
	monster.goalData1++;
	const int dist = Distance(monster);
	if (old >= 2 * dist && (!needsOpenDirection || IsDirectionOpenForMonster(monster, direction))) {
		monster.goal = MonsterGoal::Normal;
	} else if (!SameRoom(monster)) {
		monster.goal = MonsterGoal::Normal;
	} else if (!WalkMonsterAround(monster, direction, monster.goalData2)) {
		MonsterDelay(monster, R(10) + 10);
	}
}

} // namespace morvellian::monster_ai
