/*
 * Decides what six kinds of monster do on one think: feeding on corpses, fleeing and rallying,
 * summoning, turning to stone, fading in and out, and fighting at an owner's side. A routine reads
 * the monster's mode, alertness and goal, may change the goal, and then starts an action such as a
 * step or an attack. Plans that outlast one think live in goal and goalData1 to goalData3, whose
 * meaning depends on the goal. An action takes the monster out of Stand mode, so the later Idle
 * tests keep a second one from starting in the same think.
 */
#include "monsters/monster_ai.hpp"

#include "engine/lifecycle.hpp"
#include "levels/level_pieces.hpp"
#include "levels/level_services.hpp"
#include "monsters/level_monster_types.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_ai_support.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/summons.hpp"
#include "players/player.hpp"

namespace morvellian {

using namespace monster_ai;

namespace {

bool InMap(Point tile)
{
	return InMonsterMap(tile);
}

/// The monster standing on the tile (a positive monster-map cell), or null.
Monster *StandingMonsterAt(Point tile)
{
	// StartCharge writes a negative cell for a charging monster, so the rally and the golem's
	// alarm pass over it; 0 is an empty tile.
	if (!InMap(tile) || MonsterMap[tile.x][tile.y] <= 0)
		return nullptr;
	return &Monsters[static_cast<std::size_t>(MonsterMap[tile.x][tile.y] - 1)];
}

/// The scavenger's search for a corpse within 4 tiles that it can walk to in a straight line; the scan
/// runs backwards when `descending`. Remembers the corpse as its tile + 1 in goalData1 and goalData2.
void FindCorpse(Monster &monster, bool descending)
{
	const Point tile = monster.tile();
	// The first match ends the scan, so the corpse found need not be the nearest: one order starts
	// at offset (-4, -4), the other at (4, 4). Without a match goalData1 keeps its 0, which
	// ScavengerAi reads as no corpse remembered.
	for (int i = 0; i < 9; ++i) {
		const int dy = descending ? 4 - i : i - 4;
		for (int j = 0; j < 9; ++j) {
			const int dx = descending ? 4 - j : j - 4;
			const Point corpse { tile.x + dx, tile.y + dy };
			if (!InWorldGrid(corpse.x, corpse.y) || CorpseMap[corpse.x][corpse.y] == 0)
				continue;
			if (!LineClear([](Point step) { return IsTileNotSolid(step); }, tile, corpse))
				continue;
			// The added 1 keeps column 0 apart from "none": a corpse on tile (0, 12) is stored as
			// 1 and 13, and ScavengerAi subtracts the 1 again.
			monster.goalData1 = static_cast<int16_t>(corpse.x + 1);
			monster.goalData2 = static_cast<int8_t>(corpse.y + 1);
			return;
		}
	}
}

/// The sneak's distance tests compare unsigned values: an intelligence above the constant makes the bound
/// a very large number.
bool BelowUnsigned(int dist, int bound)
{
	// With a distance of 7 and a bound of -1 this compares 7 with 4294967295 and is true, where a
	// signed test would be false.
	return static_cast<uint32_t>(dist) < static_cast<uint32_t>(bound);
}

} // namespace

// Below half its life the monster leaves its pack and spends up to ten thinks looking for a corpse
// and feeding on it; on a think that starts neither a step nor a meal it fights like a melee
// skeleton.
void ScavengerAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	if (monster.life < monster.maxLife / 2 && monster.goal != MonsterGoal::Healing) {
		if (monster.leaderBond != LeaderBond::None) {
			// Only a leashed follower is counted down here, and the leader has to be looked up
			// before the bond is cleared.
			if (monster.leaderBond == LeaderBond::Leashed) {
				if (Monster *leader = GetMonsterLeader(monster))
					leader->packCount--;
			}
			monster.leaderBond = LeaderBond::None;
		}
		monster.goal = MonsterGoal::Healing;
		// The budget of ten is set only on entering the goal. Once it is used up the goal stays
		// Healing, so the test above does not refill it until something sets another goal, as
		// StartMonsterHit does for some types.
		monster.goalData3 = 10;
	}
	if (monster.goal == MonsterGoal::Healing && monster.goalData3 > 0) {
		monster.goalData3--;
		const Point tile = monster.tile();
		if (InWorldGrid(tile.x, tile.y) && CorpseMap[tile.x][tile.y] != 0) {
			NewMonsterAnimation(monster, MonsterGraphic::Special, monster.facing);
			monster.mode = MonsterMode::SpecialMeleeAttack;
			monster.position.future = monster.position.old = monster.position.tile;
			bool healed = false;
			if (AshmournActive) {
				// Each meal restores an eighth of the maximum: with maxLife 6400 and life 3100,
				// five meals give 3900, 4700, 5500, 6300 and then the capped 6400. The corpse is
				// used up when life is full or the budget runs out.
				monster.life = std::min(monster.maxLife, monster.life + monster.maxLife / 8);
				if (monster.goalData3 < 1 || monster.life == monster.maxLife) {
					CorpseMap[tile.x][tile.y] = 0;
					NoteCorpseMapWritten();
				}
				healed = monster.life >= monster.maxLife;
			} else {
				// Life counts in 1/64 points, so this is one point a meal. Feeding ends at three
				// quarters of the maximum, 4800 for a maxLife of 6400, and the corpse stays.
				monster.life += 64;
				healed = monster.life >= monster.maxLife / 2 + monster.maxLife / 4;
			}
			if (healed) {
				monster.goal = MonsterGoal::Normal;
				monster.goalData1 = 0;
				monster.goalData2 = 0;
			}
		} else {
			if (monster.goalData1 == 0)
				FindCorpse(monster, OneIn(2));
			if (monster.goalData1 != 0) {
				const Point target { monster.goalData1 - 1, monster.goalData2 - 1 };
				monster.facing = static_cast<uint8_t>(DirectionTo(tile, target));
				WalkMonsterToward(monster, monster.facing, target);
			}
		}
	}
	if (!Idle(monster) || !Awake(monster))
		return;
	SkeletonMeleeAi(monster);
}

// Fallen flee when one of their kind dies near them (MakeNearbyFallenFlee sets that up) and attack
// after a rally. They act while the stand animation runs; on its last frame there is one chance in
// four of a rally.
void FallenAi(Monster &monster)
{
	// This countdown comes before the idle test, so a rally also runs out while the monster is
	// busy walking or striking.
	if (monster.goal == MonsterGoal::Attack) {
		if (monster.goalData1 > 0)
			monster.goalData1--;
		else
			monster.goal = MonsterGoal::Normal;
	}
	if (!Idle(monster) || !Awake(monster))
		return;
	if (monster.goal == MonsterGoal::Retreat) {
		const int old = monster.goalData1--;
		if (old == 0) {
			monster.goal = MonsterGoal::Normal;
			// goalData2 holds the direction away from the dead companion, so the half turn makes
			// the monster face that place again.
			StartMonsterStand(monster, Turn(monster.goalData2, 4));
		}
	}
	if (monster.anim.frame < monster.anim.frameCount - 1) {
		switch (monster.goal) {
		case MonsterGoal::Retreat:
			monster.facing = static_cast<uint8_t>(Turn(monster.goalData2, 0));
			WalkMonsterTowardEnemy(monster, monster.facing);
			break;
		case MonsterGoal::Attack:
			if (Distance(monster) < 2)
				StartMonsterAttack(monster);
			else
				WalkMonsterTowardEnemy(monster, DirectionTo(monster.tile(), ToPoint(monster.enemyTile)));
			break;
		default: SkeletonMeleeAi(monster); break;
		}
		return;
	}
	if (!OneIn(4))
		return;
	StartMonsterSpecialStand(monster, monster.facing);
	// Intelligence scales the whole rally: at 2 the monster regains up to 6/64 of a point, reaches
	// 8 tiles each way and sets goalData1 to 165.
	const int intelligence = Intelligence(monster);
	monster.life = std::min(monster.maxLife, monster.life + 2 * intelligence + 2);
	// The rally: every standing fallen within the square, itself included, attacks.
	const int reach = 2 * intelligence + 4;
	const Point centre = monster.tile();
	for (int y = -reach; y <= reach; ++y) {
		for (int x = -reach; x <= reach; ++x) {
			Monster *other = StandingMonsterAt({ centre.x + x, centre.y + y });
			if (other == nullptr || other->aiId() != MonsterAiId::Fallen)
				continue;
			other->goal = MonsterGoal::Attack;
			other->goalData1 = static_cast<int16_t>(30 * intelligence + 105);
		}
	}
}

// Circles a distant enemy in the same room, and otherwise summons, approaches or strikes. The draw
// v made by StartAwakeThink serves both the summon test and the attack test.
void SkeletonKingAi(Monster &monster)
{
	const std::optional<AwakeThink> think = StartAwakeThink(monster);
	if (!think)
		return;
	const auto [md, v, intelligence, dist] = *think;
	if (dist >= 2 && FullyAlert(monster) && SameRoom(monster))
		Circle(
		    monster, md, [&] { return dist >= 3 && OneIn(4); }, true);
	else
		monster.goal = MonsterGoal::Normal;
	if (monster.goal == MonsterGoal::Normal) {
		// At intelligence 3 and a distance of 3 or more, a v below 47 summons; nearer, only a v
		// below 6 does. The skeleton needs a free tile straight ahead and room in the monster
		// table, or the think passes without an action.
		if (!GetLevelServices().LacksFullQuests() && ((dist >= 3 && v < 4 * intelligence + 35) || v < 6)
		    && IsMissilePathClear(monster.tile(), ToPoint(monster.enemyTile))) {
			const Point ahead { monster.position.tile.x + DirectionOffset(md).x, monster.position.tile.y + DirectionOffset(md).y };
			if (IsTileAvailableForMonster(monster, ahead) && ActiveMonsterCount < MaxMonsters) {
				if (const std::optional<size_t> slot = PickSkeletonSlot())
					SummonMonster(ahead, md, *slot);
				StartMonsterSpecialStand(monster, md);
			}
		} else if (dist >= 2) {
			const int w = R(100);
			// A step is likelier right after another step: at intelligence 3 it is 28 in 100 from
			// standing and 78 in 100 after walking.
			if (w >= intelligence + 25 && !(WasWalking(monster) && w < intelligence + 75))
				MonsterDelay(monster, R(10) + 10);
			else
				WalkMonsterTowardEnemy(monster, md);
		} else if (v < intelligence + 20) {
			monster.facing = static_cast<uint8_t>(md);
			StartMonsterAttack(monster);
		}
	}
	Refresh(monster, md);
}

// Sleeps as a statue until its enemy is near, and below half its life runs off to heal as stone
// again. In the remaining cases the goat melee routine takes over.
void GargoyleAi(Monster &monster)
{
	const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	const int dist = Distance(monster);
	const int intelligence = Intelligence(monster);
	if (Awake(monster) && monster.hasFlag(MFLAG_ALLOW_SPECIAL)) {
		FindMonsterEnemy(monster);
		// dist was measured before FindMonsterEnemy ran, so a newly chosen enemy counts from the
		// next think on.
		if (dist < intelligence + 2)
			monster.flags &= ~uint32_t { MFLAG_ALLOW_SPECIAL };
		return;
	}
	if (!Idle(monster) || !Awake(monster))
		return;
	if (monster.life < monster.maxLife / 2)
		monster.goal = MonsterGoal::Retreat;
	if (monster.goal == MonsterGoal::Retreat) {
		if (dist >= intelligence + 2) {
			monster.goal = MonsterGoal::Normal;
			SetMonsterAnimFrames(monster, MonsterGraphic::Special, monster.facing);
			monster.flags |= MFLAG_LOCK_ANIMATION;
			// The Special graphic is set to its last frame, with the animation locked, while the
			// mode is Heal.
			monster.anim.frame = static_cast<int8_t>(monster.type().anims[static_cast<std::size_t>(MonsterGraphic::Special)].frameCount - 1);
			monster.mode = MonsterMode::Heal;
			// The divisor lies between 64 and 128, so a maxLife of 6400 gives a value from 50 to
			// 100.
			monster.modeData1 = static_cast<int16_t>(monster.maxLife / (16 * (R(5) + 4)));
		} else if (!WalkMonsterTowardEnemy(monster, Turn(md, 4))) {
			// With the way blocked it drops the retreat and may fight in this same think; the next
			// think below half life sets the goal again.
			monster.goal = MonsterGoal::Normal;
		}
	}
	if (Idle(monster) && Awake(monster))
		GoatMeleeAi(monster);
}

// Stays hidden at a distance, appears close to its enemy, and backs away after a hit. One draw v
// decides both the approach and the attack.
void SneakAi(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return;
	const int intelligence = Intelligence(monster);
	const int dist = Distance(monster);
	if (PreviousModeIs(monster, MonsterMode::HitRecovery)) {
		monster.goal = MonsterGoal::Retreat;
		// goalData1 counts steps, both in retreat and in approach; above 8 the count and the goal
		// are reset.
		monster.goalData1 = 0;
	} else if (!BelowUnsigned(dist, 8 - intelligence) || monster.goalData1 > 8) {
		monster.goal = MonsterGoal::Normal;
		monster.goalData1 = 0;
	}
	int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
	if (monster.goal == MonsterGoal::Retreat && !monster.hasFlag(MFLAG_NO_ENEMY)) {
		Point enemy;
		if (monster.hasFlag(MFLAG_TARGETS_MONSTER))
			enemy = Monsters[monster.enemy].tile();
		else if (monster.enemy < PlayerTable.size())
			enemy = ToPoint(PlayerTable[monster.enemy].position.last);
		else
			enemy = ToPoint(monster.enemyTile);
		const int away = DirectionTo(monster.tile(), enemy);
		// MT_UNSEEN slips away at a slant, three eighths of a turn to either side, while the
		// others go straight back.
		if (monster.type().typeId == MT_UNSEEN)
			md = Turn(away, R(2) == 0 ? -3 : 3);
		else
			md = Turn(away, 4);
	}
	monster.facing = static_cast<uint8_t>(md);
	const int v = R(100);
	const bool hidden = monster.hasFlag(MFLAG_HIDDEN);
	// The two bounds leave a gap that prevents flickering: at intelligence 0 it appears at
	// distance 4 or less, hides at 6 or more, and at 5 stays as it is.
	if (BelowUnsigned(dist, 5 - intelligence) && hidden) {
		NewMonsterAnimation(monster, MonsterGraphic::Special, md);
		monster.flags &= ~uint32_t { MFLAG_HIDDEN };
		monster.position.future = monster.position.old = monster.position.tile;
		monster.mode = MonsterMode::FadeIn;
	} else if (!BelowUnsigned(dist, 6 - intelligence) && !hidden) {
		NewMonsterAnimation(monster, MonsterGraphic::Special, md);
		monster.flags |= MFLAG_LOCK_ANIMATION;
		monster.position.future = monster.position.old = monster.position.tile;
		monster.mode = MonsterMode::FadeOut;
		monster.anim.frame = static_cast<int8_t>(monster.anim.frameCount - 1);
	} else if (monster.goal == MonsterGoal::Retreat) {
		monster.goalData1++;
		WalkMonsterTowardEnemy(monster, md);
	} else if (dist >= 2) {
		if ((monster.modeData2 > 20 && v < 4 * intelligence + 14) || (WasWalking(monster) && v < 4 * intelligence + 64)) {
			monster.goalData1++;
			WalkMonsterTowardEnemy(monster, md);
		}
	}
	if (!Idle(monster))
		return;
	if (dist < 2 && v < 4 * intelligence + 10) {
		StartMonsterAttack(monster);
		return;
	}
	SetMonsterAnimFrames(monster, MonsterGraphic::Stand, monster.facing);
}

// Attacks an adjacent enemy, else walks toward it, else wanders in the direction its owner faces.
// Nothing happens on the holding tile, in death or during a special stand.
void GolemAi(Monster &monster)
{
	if (monster.position.tile == GolemHoldingTile || monster.mode == MonsterMode::Death || monster.mode == MonsterMode::SpecialStand)
		return;
	const MonsterMode mode = GetMonsterMode(monster);
	if (mode == MonsterMode::WalkNorth || mode == MonsterMode::WalkSouth || mode == MonsterMode::WalkSideways)
		return;
	if (!monster.hasFlag(MFLAG_TARGETS_MONSTER))
		FindMonsterEnemy(monster);
	if (monster.mode == MonsterMode::MeleeAttack)
		return;
	if (!monster.hasFlag(MFLAG_NO_ENEMY) && monster.enemy < MaxMonsters) {
		Monster &enemy = Monsters[monster.enemy];
		const Point tile = monster.tile();
		monster.facing = static_cast<uint8_t>(DirectionTo(tile, enemy.tile()));
		// The enemy's future tile is tested, so one that is just stepping up can already be
		// struck.
		if (std::abs(tile.x - enemy.position.future.x) < 2 && std::abs(tile.y - enemy.position.future.y) < 2) {
			monster.enemyTile = enemy.position.tile;
			// Striking a sleeping enemy wakes it and the standing monsters within two tiles of the
			// golem.
			if (enemy.alertTicks == 0) {
				enemy.alertTicks = 255;
				enemy.position.last = monster.position.tile;
				for (int y = -2; y <= 2; ++y) {
					for (int x = -2; x <= 2; ++x) {
						if (Monster *near = StandingMonsterAt({ tile.x + x, tile.y + y }))
							near->alertTicks = 255;
					}
				}
			}
			StartMonsterAttack(monster);
			return;
		}
		if (MonsterPathWalk(monster))
			return;
	}
	monster.stepCount++;
	// The count rises to 8 and then cycles from 5 to 8, so it neither overflows nor falls back to
	// its low values.
	if (monster.stepCount > 8)
		monster.stepCount = 5;
	const int owner = monster.goalData3;
	// An owner index outside the player table falls back to the golem's own facing.
	const int ownerFacing = owner >= 0 && static_cast<std::size_t>(owner) < PlayerTable.size() ? PlayerTable[static_cast<std::size_t>(owner)]._pDir : monster.facing;
	if (WalkMonsterTowardEnemy(monster, ownerFacing))
		return;
	for (int i = 0; i < 8; ++i) {
		const int direction = Turn(monster.facing, i);
		if (IsDirectionOpenForMonster(monster, direction)) {
			StartMonsterWalk(monster, direction);
			return;
		}
	}
}

} // namespace morvellian
