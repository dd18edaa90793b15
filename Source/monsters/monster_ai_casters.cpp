/*
 * Runs the monsters that fight with missiles and spells. `RangedAi` shoots whenever its line is
 * clear, `RangedSpecialAi` and `MegaAi` mix shots with circling the enemy, and `CounselorAi` moves
 * between goals, fading out before it moves and back in when done. `GetAiMissile` supplies the
 * missile for the two shared routines. Circling uses `goalData1` as a step counter and `goalData2`
 * as the side to go round, so both carry over from think to think. The last three routines close
 * with a short delay when nothing else has started.
 */
#include "monsters/monster_ai.hpp"

#include <array>

#include "monsters/monster_ai_support.hpp"
#include "monsters/monster_combat.hpp"

namespace morvellian {

using namespace monster_ai;

namespace {

int MissileOf(MissileID id)
{
	return static_cast<int>(id);
}

/// The counselor's bolt by intelligence 0..3; a higher intelligence (mod data) shoots the last one.
int CounselorBolt(int intelligence)
{
	static constexpr std::array<MissileID, 4> Bolts { MissileID::Firebolt, MissileID::ChargedBolt, MissileID::LightningControl, MissileID::Fireball };
	return MissileOf(Bolts[static_cast<std::size_t>(std::clamp(intelligence, 0, 3))]);
}

/// A counselor comes back into sight: it plays its special animation backwards from the last frame.
void CounselorFadeIn(Monster &monster, int direction)
{
	monster.goal = MonsterGoal::Normal;
	// Must come before the frame is set at the end, because that line reads the frame count of the
	// animation chosen here.
	NewMonsterAnimation(monster, MonsterGraphic::Special, direction);
	// The flag is widened before it is inverted, so that clearing it leaves the other bits of
	// `flags` alone.
	monster.flags &= ~uint32_t { MFLAG_HIDDEN };
	monster.flags |= MFLAG_LOCK_ANIMATION;
	// The monster changes state on its own tile, so neither the future nor the old position may
	// point to a neighbour.
	monster.position.future = monster.position.old = monster.position.tile;
	monster.mode = MonsterMode::FadeIn;
	// Frames count from 0, so an animation of 8 frames starts at 7.
	monster.anim.frame = static_cast<int8_t>(monster.anim.frameCount - 1);
}

// Uses the same animation as the fade in, but leaves the frame alone. The caller sets the goal,
// which decides what the counselor does after it has faded.
void CounselorFadeOut(Monster &monster, int direction)
{
	NewMonsterAnimation(monster, MonsterGraphic::Special, direction);
	monster.position.future = monster.position.old = monster.position.tile;
	monster.mode = MonsterMode::FadeOut;
}

bool MissileLineToEnemyClear(const Monster &monster)
{
	return IsMissileLineClear(monster.tile(), ToPoint(monster.enemyTile));
}

} // namespace

int GetAiMissile(MonsterAiId ai)
{
	switch (ai) {
	case MonsterAiId::Magma: return MissileOf(MissileID::MagmaBall);
	case MonsterAiId::Succubus:
	case MonsterAiId::VadavazSuccubus: return MissileOf(MissileID::BloodStar);
	case MonsterAiId::Storm: return MissileOf(MissileID::ThinLightningControl);
	case MonsterAiId::Acid:
	case MonsterAiId::AcidUnique: return MissileOf(MissileID::Acid);
	case MonsterAiId::Vhorak: return MissileOf(MissileID::VhorakApocalypse);
	case MonsterAiId::FireBat: return MissileOf(MissileID::Firebolt);
	case MonsterAiId::Torchant: return MissileOf(MissileID::Fireball);
	case MonsterAiId::Lich: return MissileOf(MissileID::OrangeFlare);
	case MonsterAiId::ArchLich: return MissileOf(MissileID::YellowFlare);
	case MonsterAiId::Psychorb: return MissileOf(MissileID::BlueFlare);
	case MonsterAiId::Necromorb: return MissileOf(MissileID::RedFlare);
	case MonsterAiId::BoneDemon: return MissileOf(MissileID::BlueFlare2);
	// `GoatRanged`, for one, has no case of its own and ends up here.
	default: return MissileOf(MissileID::Arrow);
	}
}

void RangedAi(Monster &monster)
{
	if (!Idle(monster))
		return;
	// There are two levels of interest. A fully alert monster, or one set on another monster, may
	// shoot; one that is merely awake walks towards `position.last`.
	if (FullyAlert(monster) || monster.hasFlag(MFLAG_TARGETS_MONSTER)) {
		const int md = DirectionTo(monster.tile(), ToPoint(monster.enemyTile));
		OpenDoors(monster);
		monster.facing = static_cast<uint8_t>(md);
		// A shot is normally followed by a pause. If the count comes out as 0, `MonsterDelay` does
		// nothing and the monster may shoot again at once.
		if (PreviousModeIs(monster, MonsterMode::RangedAttack))
			MonsterDelay(monster, R(20));
		else if (Distance(monster) < 4 && R(100) < 10 * Intelligence(monster) + 70)
			WalkMonsterTowardEnemy(monster, Turn(md, 4));
		// The pause or the step back may have changed the mode. Without this second test a shot
		// could be started on top of it.
		if (!Idle(monster))
			return;
		if (MissileLineToEnemyClear(monster)) {
			const int missile = GetAiMissile(monster.aiId());
			if (monster.aiId() == MonsterAiId::AcidUnique)
				StartMonsterSpecialRangedAttack(monster, missile, 0);
			else
				StartMonsterRangedAttack(monster, missile, 0);
			return;
		}
		Refresh(monster, md);
	} else if (Awake(monster)) {
		WalkMonsterTowardEnemy(monster, DirectionTo(monster.tile(), ToPoint(monster.position.last)));
	}
}

void RangedSpecialAi(Monster &monster)
{
	if (!Idle(monster) || !Awake(monster))
		return;
	const MonsterAiId ai = monster.aiId();
	const int md = DirectionTo(monster.tile(), ToPoint(monster.position.last));
	if (ai == MonsterAiId::Magma || ai == MonsterAiId::Storm || ai == MonsterAiId::BoneDemon)
		OpenDoors(monster);
	const int missile = GetAiMissile(ai);
	const int v = R(10000);
	// Passed along with the shot as its last argument; only `Vhorak` has a value other than 0.
	const int special = ai == MonsterAiId::Vhorak ? 40 : 0;
	// The acid spitters shoot at half the chances.
	const int scale = ai == MonsterAiId::Acid ? 250 : 500;
	const int intelligence = Intelligence(monster);
	const int dist = Distance(monster);
	// At intelligence 1 and a scale of 500, a value under 1000 shoots at any distance, and from 3
	// tiles on the Normal goal allows up to 1499. For the acid spitters the same limits are 500
	// and 750.
	if (dist >= 2 && FullyAlert(monster) && SameRoom(monster)) {
		bool circling = monster.goal == MonsterGoal::Move;
		// Circling begins only from 3 tiles on, but once begun it goes on at 2. The counter and
		// the side are set only at the start, so that a circle in progress keeps its direction.
		if (!circling && dist >= 3 && OneIn(ai == MonsterAiId::Acid ? 8 : 4)) {
			monster.goalData1 = 0;
			monster.goalData2 = static_cast<int8_t>(R(2));
			circling = true;
		}
		if (circling) {
			monster.goal = MonsterGoal::Move;
			const int old = monster.goalData1++;
			// The longer the distance, the longer the circle: at 4 tiles the counter must have
			// reached 8. If the way to the enemy is blocked by then, the monster keeps circling
			// until it opens.
			if (old >= 2 * dist && IsDirectionOpenForMonster(monster, md))
				monster.goal = MonsterGoal::Normal;
			else if (v < scale * intelligence + scale && MissileLineToEnemyClear(monster))
				StartMonsterSpecialRangedAttack(monster, missile, special);
			else
				WalkMonsterAround(monster, md, monster.goalData2);
		}
	} else {
		monster.goal = MonsterGoal::Normal;
	}
	// Also entered in the same think that ended a circle. After a shot or step made while
	// circling, the goal is still Move, so no second action starts here.
	if (monster.goal == MonsterGoal::Normal) {
		if (((dist >= 3 && v < scale * intelligence + 2 * scale) || v < scale * intelligence + scale) && MissileLineToEnemyClear(monster)) {
			StartMonsterSpecialRangedAttack(monster, missile, special);
		} else if (dist >= 2) {
			(void)R(100);
			WalkMonsterTowardEnemy(monster, md);
		} else if (v < 1000 * intelligence + 6000) {
			monster.facing = static_cast<uint8_t>(md);
			StartMonsterAttack(monster);
		}
	}
	// Catches each path above that started nothing, such as a blocked line beside the enemy or a
	// failed walk.
	if (Idle(monster))
		MonsterDelay(monster, R(10) + 5);
}

void CounselorAi(Monster &monster)
{
	const std::optional<AwakeThink> think = StartAwakeThink(monster);
	if (!think)
		return;
	const auto [md, v, intelligence, dist] = *think;
	switch (monster.goal) {
	case MonsterGoal::Retreat: {
		// The counter is read before it is raised, so values 0 to 3 give four moves away from the
		// enemy and the fifth think fades back in.
		const int old = monster.goalData1++;
		if (old > 3)
			CounselorFadeIn(monster, md);
		else
			WalkMonsterTowardEnemy(monster, Turn(md, 4));
		break;
	}
	case MonsterGoal::Move: {
		// Kept as a lambda so that it runs last in the condition below: the counter goes up only
		// while the counselor is at a distance, fully alert and in the same room.
		const auto circledLongEnough = [&] {
			const int old = monster.goalData1++;
			return old >= 2 * dist && IsDirectionOpenForMonster(monster, md);
		};
		if (dist < 2 || !FullyAlert(monster) || !SameRoom(monster) || circledLongEnough())
			CounselorFadeIn(monster, md);
		else
			WalkMonsterAround(monster, md, monster.goalData2);
		break;
	}
	case MonsterGoal::Normal:
		if (dist < 2) {
			monster.facing = static_cast<uint8_t>(md);
			// Under half life the counselor flees rather than strikes. The goal and counter are
			// set before the fade so that the Retreat case finds them ready.
			if (monster.life < monster.maxLife / 2) {
				monster.goal = MonsterGoal::Retreat;
				monster.goalData1 = 0;
				CounselorFadeOut(monster, md);
			} else if (PreviousModeIs(monster, MonsterMode::Delay) || R(100) < 2 * intelligence + 20) {
				// The attack itself gets -1 in place of a missile, and the two halves of the flash
				// are spawned separately on the counselor's own tile.
				StartMonsterRangedAttack(monster, -1, 0);
				MonsterServices &services = GetMonsterServices();
				services.SpawnMonsterMissile(monster, monster.tile(), { 0, 0 }, monster.facing, MissileOf(MissileID::FlashBottom), 4);
				services.SpawnMonsterMissile(monster, monster.tile(), { 0, 0 }, monster.facing, MissileOf(MissileID::FlashTop), 4);
			} else {
				MonsterDelay(monster, R(10) + 10 - 2 * intelligence);
			}
		} else if (v < 5 * intelligence + 50 && MissileLineToEnemyClear(monster)) {
			// With equal minimum and maximum damage the random argument is 1, not 0.
			StartMonsterRangedAttack(monster, CounselorBolt(intelligence), monster.minDamage + R(monster.maxDamage - monster.minDamage + 1));
		} else if (R(100) < 30) {
			// Only the counter is reset; the side of the circle stays as `goalData2` has it.
			monster.goal = MonsterGoal::Move;
			monster.goalData1 = 0;
			CounselorFadeOut(monster, md);
		} else {
			MonsterDelay(monster, R(10) + 10 - 2 * intelligence);
		}
		break;
	default: break;
	}
	if (Idle(monster))
		MonsterDelay(monster, R(10) + 5);
}

void MegaAi(Monster &monster)
{
	// From 5 tiles on it simply behaves like a melee skeleton. That routine makes its own idle and
	// awake tests, so they are not needed before the call.
	if (Distance(monster) >= 5) {
		SkeletonMeleeAi(monster);
		return;
	}
	const std::optional<AwakeThink> think = StartAwakeThink(monster);
	if (!think)
		return;
	const auto [md, v, intelligence, dist] = *think;
	if (dist >= 2 && FullyAlert(monster) && SameRoom(monster)) {
		if (monster.goal == MonsterGoal::Move || dist >= 3) {
			if (monster.goal != MonsterGoal::Move) {
				monster.goalData1 = 0;
				monster.goalData2 = static_cast<int8_t>(R(2));
			}
			monster.goal = MonsterGoal::Move;
			// The mark 4 records that it has been circling. When the goal returns to Normal, the
			// mark alone is enough to allow the inferno, whatever `v` is, provided the path is
			// clear.
			monster.goalData3 = 4;
			const int old = monster.goalData1++;
			// At 3 tiles the counter must reach 6 before the circle can end, and the way towards
			// the enemy must be open.
			if (old >= 2 * dist && IsDirectionOpenForMonster(monster, md))
				monster.goal = MonsterGoal::Normal;
			else if (v < 5 * intelligence + 80)
				WalkMonsterAround(monster, md, monster.goalData2);
		}
	} else {
		monster.goal = MonsterGoal::Normal;
	}
	if (monster.goal == MonsterGoal::Normal) {
		const int inferno = MissileOf(MissileID::InfernoControl);
		if (((dist >= 3 && v < 5 * intelligence + 10) || v < 5 * intelligence + 5 || monster.goalData3 == 4)
		    && IsMissilePathClear(monster.tile(), ToPoint(monster.enemyTile))) {
			StartMonsterSpecialRangedAttack(monster, inferno, 0);
		} else {
			// A new value is drawn for the close or walking choice, since `v` has already been
			// used for the inferno. At intelligence 1 the adjacent limit is 50, and the inferno
			// and the plain attack then share the outcome.
			const int w = R(100);
			if (dist < 2) {
				if (w < 10 * intelligence + 40) {
					monster.facing = static_cast<uint8_t>(md);
					if (OneIn(2))
						StartMonsterSpecialRangedAttack(monster, inferno, 0);
					else
						StartMonsterAttack(monster);
				}
			} else if (w < 10 * intelligence + 50 || (WasWalking(monster) && w < 10 * intelligence + 80)) {
				WalkMonsterTowardEnemy(monster, md);
			}
		}
		// Clears the mark even if no inferno was started, so one circle gives a single forced
		// attempt.
		monster.goalData3 = 1;
	}
	if (Idle(monster))
		MonsterDelay(monster, R(10) + 5);
}

} // namespace morvellian
