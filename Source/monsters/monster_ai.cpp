/*
 * Decides what the walking and striking monsters do when they think, and builds the table that
 * maps AI ids to routines. A think usually stops at once unless the monster is idle and awake,
 * then takes the direction and distance to its target and compares random values with limits that
 * shift with intelligence. From that it starts an attack, a walk, a charge, a missile or a delay,
 * carried out by the movement and combat code. What a monster remembers between thinks is held in
 * its own fields, chiefly `goal`, `goalData1`, `goalData2` and `modeData2`, so the routines keep
 * no state of their own.
 */
#include "monsters/monster_ai.hpp"

#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster_ai_support.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_services.hpp"

namespace morvellian {

using namespace monster_ai;

void MonsterDelay(Monster &monster, int ticks)
{
	// Callers subtract intelligence from the count, so it can fall below zero: 10 - 2 * 6 is
	// already -2 before the random part is added. The monster then keeps its mode, and a caller
	// that needs to know whether a delay began must test the mode again.
	if (ticks <= 0 || monster.aiId() == MonsterAiId::Vadavaz)
		return;
	// The walking rules of other routines compare this same field with 20, so it is not private to
	// the Delay mode.
	monster.modeData2 = static_cast<int16_t>(ticks);
	monster.mode = MonsterMode::Delay;
}

void ZombieAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	const Point tile = monster.tile();
	// The bounds test has to stand before the map lookup, which would otherwise index outside the
	// grid. Unlike the other routines here, a zombie is gated by whether its own tile is visible,
	// not by `Awake`.
	if (!InWorldGrid(tile.x, tile.y) || (DungeonFlagMap[tile.x][tile.y] & TileVisible) == 0)
		return;
	const int intelligence = Intelligence(monster);
	// Intelligence widens both the chance to act and the range of notice: at 2 the limit is 14,
	// and an enemy is followed while it is less than 8 tiles away.
	if (R(100) < 2 * intelligence + 10) {
		const int dist = Distance(monster);
		if (dist < 2) {
			StartMonsterAttack(monster);
		} else if (dist < 2 * intelligence + 4) {
			WalkMonsterTowardEnemy(monster, DirectionTo(tile, ToPoint(monster.enemyTile)));
		} else {
			// Beyond that range the zombie wanders. It keeps its facing unless the second test
			// gives it a new direction.
			int direction = monster.facing;
			if (R(100) < 2 * intelligence + 20)
				direction = R(8);
			TryMonsterStep(monster, direction);
		}
	}
	Refresh(monster);
}

void FatAi(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	monster.facing = static_cast<uint8_t>(md);
	// One value serves every test below, so the ranges follow each other. At intelligence 1 a
	// value under 19 is a normal attack, 19 to 23 a special one, and anything higher does nothing
	// this time.
	const int v = R(100);
	const int intelligence = Intelligence(monster);
	if (Distance(monster) < 2) {
		if (v < 4 * intelligence + 15)
			StartMonsterAttack(monster);
		else if (v < 4 * intelligence + 20)
			StartMonsterSpecialAttack(monster);
	} else if ((monster.modeData2 > 20 && v < 4 * intelligence + 20) || (WasWalking(monster) && v < 4 * intelligence + 70)) {
		// A monster that has just walked keeps going far more readily: at intelligence 1 the limit
		// is 74, against 24 for one that has stood with `modeData2` above 20.
		WalkMonsterTowardEnemy(monster, md);
	}
	Refresh(monster, md);
}

void SkeletonMeleeAi(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return;
	// The heading comes from `position.last`, while the ranged skeleton aims at `enemyTile`. The
	// two can differ, so they are not interchangeable.
	const int md = DirectionTo(monster.tile(), ToPoint(monster.position.last));
	monster.facing = static_cast<uint8_t>(md);
	const int intelligence = Intelligence(monster);
	// A finished delay guarantees action at the next think: an attack when adjacent, otherwise a
	// walk. Without this a monster could delay again and again on bad values.
	const bool afterDelay = PreviousModeIs(monster, MonsterMode::Delay);
	if (Distance(monster) < 2) {
		if (afterDelay || R(100) < 2 * intelligence + 20)
			StartMonsterAttack(monster);
		else
			MonsterDelay(monster, R(10) + 10 - 2 * intelligence);
	} else if (afterDelay || R(100) >= 35 - 4 * intelligence) {
		// The test is inverted, so a higher intelligence lowers the bar: at 2 the value must be at
		// least 27, at 5 at least 15.
		WalkMonsterTowardEnemy(monster, md);
	} else {
		MonsterDelay(monster, R(10) + 15 - 2 * intelligence);
	}
	Refresh(monster, md);
}

void SkeletonRangedAi(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	monster.facing = static_cast<uint8_t>(md);
	const int v = R(100);
	const int intelligence = Intelligence(monster);
	if (Distance(monster) < 4) {
		// The archer backs off when the enemy is closer than 4 tiles. Four of the eight directions
		// away from `md` is straight back.
		if (((monster.modeData2 > 20 && v < 2 * intelligence + 13) || (WasWalking(monster) && v < 2 * intelligence + 63))
		    && TryMonsterStep(monster, Turn(md, 4))) {
			// Only a step that really began ends the think. If the way back is blocked, control
			// falls through and the archer may still shoot.
			Refresh(monster, md);
			return;
		}
	}
	if (R(100) < 2 * intelligence + 3 && IsMissileLineClear(monster.tile(), ToPoint(monster.enemyTile)))
		StartMonsterRangedAttack(monster, MissileArrow, 4);
	Refresh(monster, md);
}

void RhinoAi(Monster &monster)
{
	const std::optional<AwakeThink> think = StartAwakeThink(monster);
	if (!think)
		return;
	const auto [md, v, intelligence, dist] = *think;
	// Next to the enemy any circling is dropped, so that the strike below can be reached. Further
	// away `Circle` runs first, and the block after it acts only if the goal is Normal by then.
	if (dist < 2)
		monster.goal = MonsterGoal::Normal;
	else
		Circle(
		    monster, md, [&] { return dist >= 5 && !OneIn(4); }, false);
	if (monster.goal == MonsterGoal::Normal) {
		// All three conditions must hold for a charge. When the line is not walkable, a distant
		// monster falls to the next branch and walks or waits instead.
		if (dist >= 5 && v < 2 * intelligence + 43 && EnemyLineWalkable(monster)) {
			StartCharge(monster, md, false, monster.data().hasSpecialSound);
		} else if (dist >= 2) {
			const int w = R(100);
			// At intelligence 1 a value under 35 walks, 35 to 84 walks only if the monster was
			// already walking, and 85 or more waits.
			if (w >= 2 * intelligence + 33 && !(WasWalking(monster) && w < 2 * intelligence + 83))
				MonsterDelay(monster, R(10) + 10);
			else
				WalkMonsterTowardEnemy(monster, md);
		} else if (v < 2 * intelligence + 28) {
			// `Refresh` gets no direction in this routine, so the monster is turned to its enemy
			// here, before the blow.
			monster.facing = static_cast<uint8_t>(md);
			StartMonsterAttack(monster);
		}
	}
	Refresh(monster);
}

void GoatMeleeAi(Monster &monster)
{
	const std::optional<AwakeThink> think = StartAwakeThink(monster);
	if (!think)
		return;
	const auto [md, v, intelligence, dist] = *think;
	// Circling needs a fully alert monster in the enemy's room. Losing either one returns it to
	// the plain approach.
	if (dist < 2 || !FullyAlert(monster) || !SameRoom(monster))
		monster.goal = MonsterGoal::Normal;
	else
		Circle(
		    monster, md, [&] { return dist > 3 && OneIn(4); }, true);
	if (monster.goal == MonsterGoal::Normal) {
		if (dist >= 2) {
			if ((monster.modeData2 > 20 && v < 2 * intelligence + 28) || (WasWalking(monster) && v < 2 * intelligence + 78))
				WalkMonsterTowardEnemy(monster, md);
		} else if (v < 2 * intelligence + 23) {
			monster.facing = static_cast<uint8_t>(md);
			const MonsterAiId ai = monster.aiId();
			// Only these two ids use the special attack, and only when hurt. The halving drops the
			// remainder, so with a maximum of 101 a life of 49 qualifies and 50 does not.
			if ((ai == MonsterAiId::GoatMelee || ai == MonsterAiId::Vodirev) && monster.life < monster.maxLife / 2 && !OneIn(2))
				StartMonsterSpecialAttack(monster);
			else
				StartMonsterAttack(monster);
		}
	}
	Refresh(monster, md);
}

void BatAi(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.position.last));
	monster.facing = static_cast<uint8_t>(md);
	const int v = R(100);
	const int intelligence = Intelligence(monster);
	// The retreat set after a bite lasts two thinks, counted by `goalData1`: first a move straight
	// away, then one slanted to either side of the enemy's direction, after which the goal is
	// Normal again.
	if (monster.goal == MonsterGoal::Retreat) {
		if (monster.goalData1 == 0) {
			WalkMonsterTowardEnemy(monster, Turn(md, 4));
			monster.goalData1++;
		} else {
			WalkMonsterTowardEnemy(monster, R(2) == 0 ? Turn(md, 1) : Turn(md, -1));
			monster.goal = MonsterGoal::Normal;
		}
		return;
	}
	const int dist = Distance(monster);
	const int16_t type = monster.type().typeId;
	// Shared by the gloom that does not charge and by bats two or more tiles away, so both follow
	// the same limits. It uses the `v` drawn above rather than a new value.
	auto walkRule = [&] {
		if ((monster.modeData2 > 20 && v < intelligence + 13) || (WasWalking(monster) && v < intelligence + 63))
			WalkMonsterTowardEnemy(monster, md);
	};
	if (type == MT_GLOOM && dist >= 5) {
		if (v < 4 * intelligence + 33 && EnemyLineWalkable(monster))
			StartCharge(monster, md, false, false);
		else
			walkRule();
	} else if (dist >= 2) {
		walkRule();
	} else if (v < 4 * intelligence + 8) {
		// The attack starts now, while the retreat goal takes effect at the next idle think.
		// `goalData1` must be cleared, or the retreat would skip its first move.
		StartMonsterAttack(monster);
		monster.goal = MonsterGoal::Retreat;
		monster.goalData1 = 0;
		if (type == MT_FAMILIAR) {
			const Point enemy = ToPoint(monster.enemyTile);
			const int damage = R(10) + 1;
			// A familiar adds a lightning missile to the bite, with its own damage value. It is
			// given the enemy's tile and the tile one further along x.
			GetMonsterServices().SpawnMonsterMissile(monster, enemy, { enemy.x + 1, enemy.y }, 0, MissileLightning, damage);
		}
	}
	Refresh(monster, md);
}

void ButcherAi(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return;
	const int md = DirectionTo(monster.tile(), ToPoint(monster.position.last));
	monster.facing = static_cast<uint8_t>(md);
	// There is no chance involved here: every think that gets this far tries to attack or to walk.
	if (Distance(monster) < 2)
		StartMonsterAttack(monster);
	else
		WalkMonsterTowardEnemy(monster, md);
	Refresh(monster, md);
}

void SnakeAi(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return;
	// Offsets added to the enemy's direction on successive steps, which makes the approach weave
	// from side to side. `goalData1` is the index and `goalData2` the last direction chosen.
	static constexpr int Wiggle[6] = { 1, 1, 0, -1, -1, 0 };
	const int md = DirectionTo(monster.tile(), ToPoint(monster.position.last));
	monster.facing = static_cast<uint8_t>(md);
	const int intelligence = Intelligence(monster);
	const int dist = Distance(monster);
	if (dist < 2) {
		if (PreviousModeIs(monster, MonsterMode::Delay) || PreviousModeIs(monster, MonsterMode::Charge) || R(100) < intelligence + 20)
			StartMonsterAttack(monster);
		else
			MonsterDelay(monster, R(10) + 10 - intelligence);
	} else if (dist == 2 && EnemyLineWalkable(monster) && !PreviousModeIs(monster, MonsterMode::Charge)) {
		// The charge needs a distance of exactly 2 and cannot follow another charge. Once a charge
		// brings the snake adjacent, the branch above lets it attack without a further test.
		StartCharge(monster, md, true, false);
	} else if (PreviousModeIs(monster, MonsterMode::Delay) || R(100) >= 35 - 2 * intelligence) {
		// The clamp keeps the array index valid whatever `goalData1` holds. After step 5 the
		// pattern starts again at 0.
		const int step = std::clamp<int>(monster.goalData1, 0, 5);
		int direction = Turn(md, Wiggle[step]);
		monster.goalData1 = static_cast<int16_t>(step >= 5 ? 0 : step + 1);
		const int previous = monster.goalData2;
		// Limits the turn to one eighth per step, going the shorter way round. From 7 to a wanted
		// 2, the difference is -5 + 8 = 3, so it turns by +1; from 1 to 6 it is 5, so it turns by
		// -1. A difference of exactly 4 is left alone, and the snake reverses at once.
		if (direction != previous) {
			int turn = direction - previous;
			if (direction < previous)
				turn += 8;
			if (turn < 4)
				direction = Turn(previous, 1);
			else if (turn > 4)
				direction = Turn(previous, -1);
		}
		// Stored before the step is tried, so it holds the intended direction even when the
		// fallback below walks another way.
		monster.goalData2 = static_cast<int8_t>(direction);
		if (!TryMonsterStep(monster, direction)) {
			const int k = monster.facing;
			const bool a = OneIn(2);
			// Fallback when the chosen way is blocked: the current facing first, then its two
			// neighbours, with `a` deciding which side is tried first. If it stays -1, nothing is
			// open and the snake stays put.
			int chosen = -1;
			if (IsDirectionOpenForMonster(monster, k))
				chosen = k;
			else if (IsDirectionOpenForMonster(monster, Turn(k, a ? 1 : -1)))
				chosen = Turn(k, a ? 1 : -1);
			else if (IsDirectionOpenForMonster(monster, Turn(k, a ? -1 : 1)))
				chosen = Turn(k, a ? -1 : 1);
			if (chosen < 0) {
				Refresh(monster);
				return;
			}
			StartMonsterWalk(monster, chosen);
		}
	} else {
		MonsterDelay(monster, R(10) + 15 - intelligence);
	}
	Refresh(monster);
}

void HorkDemonAi(Monster &monster)
{
	const std::optional<AwakeThink> think = StartAwakeThink(monster);
	if (!think)
		return;
	const auto [md, v, intelligence, dist] = *think;
	if (dist < 2)
		monster.goal = MonsterGoal::Normal;
	else
		Circle(
		    monster, md, [&] { return dist > 4 && !OneIn(4); }, false);
	if (monster.goal == MonsterGoal::Normal) {
		if (dist >= 3 && v < 2 * intelligence + 43) {
			// The spawn tile is taken from the current `facing`, not from the direction of the
			// enemy, because `facing` is not updated in this branch.
			const Point ahead { monster.position.tile.x + DirectionOffset(monster.facing).x, monster.position.tile.y + DirectionOffset(monster.facing).y };
			// The spawn needs a free tile and room under the monster limit. If either fails, this
			// branch still ends the choice, and the demon neither walks nor waits on this think.
			if (IsTileAvailableForMonster(monster, ahead) && ActiveMonsterCount < MaxMonsters)
				StartMonsterSpecialRangedAttack(monster, MissileHorkSpawn, 0);
		} else if (dist >= 2) {
			const int w = R(100);
			if (w < 2 * intelligence + 33 || (WasWalking(monster) && w < 2 * intelligence + 83))
				WalkMonsterTowardEnemy(monster, md);
			else
				MonsterDelay(monster, R(10) + 10);
		} else if (v < 2 * intelligence + 28) {
			monster.facing = static_cast<uint8_t>(md);
			StartMonsterAttack(monster);
		}
	}
	Refresh(monster);
}

std::array<MonsterAiRoutine, MonsterAiCount> BuiltInMonsterAi()
{
	// The braces clear every entry, so an id that is not set below has an empty routine rather
	// than a stray value.
	std::array<MonsterAiRoutine, MonsterAiCount> table {};
	// The id is used directly as an index without a bounds check, so each id passed must be below
	// `MonsterAiCount`.
	auto set = [&](MonsterAiId id, MonsterAiRoutine routine) { table[static_cast<size_t>(id)] = routine; };
	set(MonsterAiId::Zombie, ZombieAi);
	set(MonsterAiId::Fat, FatAi);
	set(MonsterAiId::SkeletonMelee, SkeletonMeleeAi);
	set(MonsterAiId::SkeletonRanged, SkeletonRangedAi);
	set(MonsterAiId::Rhino, RhinoAi);
	set(MonsterAiId::GoatMelee, GoatMeleeAi);
	set(MonsterAiId::Bat, BatAi);
	set(MonsterAiId::Butcher, ButcherAi);
	set(MonsterAiId::Snake, SnakeAi);
	set(MonsterAiId::HorkDemon, HorkDemonAi);
	// These ids share one routine and differ through `GetAiMissile`, which picks the missile by
	// id. Adding an id here without a case there gives it arrows.
	for (const MonsterAiId id : { MonsterAiId::GoatRanged, MonsterAiId::Succubus, MonsterAiId::AcidUnique, MonsterAiId::FireBat, MonsterAiId::Torchant,
	         MonsterAiId::Lich, MonsterAiId::ArchLich, MonsterAiId::Psychorb, MonsterAiId::Necromorb })
		set(id, RangedAi);
	for (const MonsterAiId id : { MonsterAiId::Magma, MonsterAiId::Storm, MonsterAiId::Acid, MonsterAiId::Vhorak, MonsterAiId::BoneDemon })
		set(id, RangedSpecialAi);
	set(MonsterAiId::Counselor, CounselorAi);
	set(MonsterAiId::Mega, MegaAi);
	set(MonsterAiId::Scavenger, ScavengerAi);
	set(MonsterAiId::Fallen, FallenAi);
	set(MonsterAiId::SkeletonKing, SkeletonKingAi);
	set(MonsterAiId::Gargoyle, GargoyleAi);
	set(MonsterAiId::Sneak, SneakAi);
	set(MonsterAiId::Golem, GolemAi);
	set(MonsterAiId::Vodirev, VodirevAi);
	set(MonsterAiId::Dezozidov, DezozidovAi);
	set(MonsterAiId::Duve, DuveAi);
	set(MonsterAiId::Zivuravar, ZivuravarAi);
	set(MonsterAiId::Warlord, WarlordAi);
	set(MonsterAiId::Vadavaz, VadavazAi);
	set(MonsterAiId::VadavazSuccubus, VadavazSuccubusAi);
	return table;
}

void ResetMonsterAiTable()
{
	// Replaces the whole table, so any entry changed since the last reset is lost.
	MonsterAiTable = BuiltInMonsterAi();
}

} // namespace morvellian
