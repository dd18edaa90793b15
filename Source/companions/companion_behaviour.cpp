/*
 * Decides what a hired companion does next and starts it as a walk path, a strike or a stance.
 * CompanionThink is the entry: reflexes go first, then a step still in force, then the standing
 * order, and the first of these to act ends the call. The order path picks a target, tests it with
 * CanHit, and either strikes or walks to a better tile. State between calls lives in the
 * CompanionOrder record, whose target, serial, action and catch-up fields are shared by these
 * functions. Damage and monster life are compared in 64ths of a point.
 */
#include "companions/companion_behaviour.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "companions/companion_hiring.hpp"
#include "companions/companion_orders.hpp"
#include "companions/companion_reflexes.hpp"
#include "companions/companion_searches.hpp"
#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "engine/movement_geometry.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "monsters/monster_movement.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "text/translate.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr uint32_t CastMessagePauseMs = 30000;
// Catch-up tracking runs from this distance to the leader upwards; at 10 or less it is dropped.
constexpr int CatchUpGap = 11;
constexpr int MaxRegroupCandidates = 6;
// How near the leader a monster must be before a guarding melee companion leaves its post to close
// in.
constexpr int NearThreat = 3;

// The tile the monster is moving to, or its own when it stands. Shots are ranged and aimed at this
// tile, while melee reach uses the current tile.
Point FutureTileOf(const Monster &monster)
{
	return { monster.position.future.x, monster.position.future.y };
}

Direction FacingTo(Point from, Point to)
{
	return static_cast<Direction>(GetDirection(from.x, from.y, to.x, to.y));
}

void StandStill(Player &companion)
{
	StartStand(companion, static_cast<Direction>(companion._pDir));
}

void Say(std::string_view text)
{
	GetGameplayServices().AddPlayerMessageTimed(text, TextFlagColorWhitegold);
}

/// Keeps a shot or cast under way aimed at the target while it stays within reach and line of fire.
void KeepAiming(Player &companion, CompanionOrder &record)
{
	// The target is checked afresh on each call because it can die or move between the start of
	// the draw and the release.
	const int target = record.target;
	bool reachable = IsMonsterUsable(target);
	if (reachable) {
		const Monster &monster = Monsters[static_cast<size_t>(target)];
		const Point own = TileOf(companion);
		if (IsRangedCompanion(companion)) {
			const Point future = FutureTileOf(monster);
			// The lane test follows the same split as CanHit: a target the companion chose needs a
			// lane clear of players, an ordered focus uses the monster test. Keep both places in
			// step, or a shot CanHit allowed would be broken off here.
			reachable = TileDistance(own, future) <= CompanionRange(companion._pClass)
			    && (record.focus < 0 ? IsShotClearOfPlayers(companion, own, future) : IsShotClearOfMonsters(companion, own, future, target));
		} else {
			reachable = TileDistance(own, monster.tile()) < 2;
		}
	}
	if (reachable) {
		// Overwrites the aim point stored when the shot began, so that it follows a moving
		// monster.
		companion.position.temp = Monsters[static_cast<size_t>(target)].position.future;
		return;
	}
	// The shot is given up rather than released at a target out of reach; a later think can choose
	// again.
	StandStill(companion);
	record.action = "lane-blocked";
}

/// The focus monster is gone (dead, or its slot holds another monster now).
bool IsFocusLost(const CompanionOrder &record)
{
	// A negative focus means no monster was ordered, so nothing can be lost.
	if (record.focus < 0)
		return false;
	if (record.focus >= MaxMonsters || !IsMonsterInPlay(record.focus))
		return true;
	const Monster &monster = Monsters[static_cast<size_t>(record.focus)];
	// Life is counted in 64ths, so below 64 less than one whole point is left and the monster
	// counts as dead. The seed tells a new monster in a reused slot from the one that was ordered.
	return monster.life < 64 || monster.dropSeed != record.focusSeed;
}

// Cancels the walk or shot aimed at the old focus and falls back to the Follow order, so the
// companion does not stay bound to an order without a target.
void DropLostFocus(Player &companion, CompanionOrder &record)
{
	ClearPlayerWalkPath(companion);
	SetDestAction(companion, DestAction::None);
	if (IsPlayerWalking(companion) || IsShooting(companion))
		StandStill(companion);
	record.target = -1;
	record.focus = -1;
	record.kind = CompanionOrderKind::FollowOrder;
	// A step counts only while its serial equals the record's, so raising it puts any step given
	// under the old order out of force.
	++record.serial;
	record.action = "target-gone";
	Say(fmt::format(fmt::runtime(TranslateText("{}: target is down. Following you.")), CompanionName(companion)));
}

/// Steps 9 to 13 of a standing companion's thinking: its order.
void FollowOrder(Player &companion, CompanionOrder &record, const Player &leader)
{
	const Point own = TileOf(companion);
	const Point leaderTile = TileOf(leader);
	if (record.kind == CompanionOrderKind::MoveOrder && record.hasTile) {
		const Point tile { record.tileX, record.tileY };
		if (TileDistance(own, tile) > 1 ? WalkNear(companion, tile, 0, record) : WalkNear(companion, tile, 1, record))
			return;
	}
	// A guard returns to the leader before it looks for a fight. When no regroup path is found it
	// goes on and may still strike from where it is.
	if (record.kind == CompanionOrderKind::GuardOrder && TileDistance(own, leaderTile) > 2 && Regroup(companion, record, 2))
		return;

	// An ordered focus bypasses PickTarget altogether; only without one does the companion choose
	// for itself.
	int target = record.focus;
	if (target < 0) {
		if (record.kind == CompanionOrderKind::GuardOrder)
			target = PickTarget(companion, record, leaderTile, 5);
		else
			target = PickTarget(companion, record, own, IsRangedCompanion(companion) ? 10 : 7);
	}
	if (target >= 0) {
		record.target = target;
		const bool ordered = record.focus >= 0;
		if (CanHit(companion, target, ordered)) {
			// An Aim order stops short of the strike: the target is recorded and in reach, but
			// nothing is released here.
			if (record.kind == CompanionOrderKind::AimOrder)
				record.action = "aim-ready";
			else
				CompanionStrike(companion, record, target);
			return;
		}
		if (!IsRangedCompanion(companion)) {
			if (MeleeApproach(companion, record, target))
				return;
		} else if (record.kind == CompanionOrderKind::GuardOrder) {
			// A ranged guard without a shot only tries to stand in the way. It returns even when
			// that fails, so it never leaves the leader to hunt for a firing tile.
			if (const std::optional<Point> block = BlockTile(companion, target); block && WalkTo(companion, *block, record))
				record.action = "block";
			return;
		} else {
			if (record.kind != CompanionOrderKind::MoveOrder) {
				// The first position that can be walked to wins, so the order of the list is the
				// order of preference.
				for (const Point tile : ShotPositions(companion, target, ordered, 48)) {
					if (WalkTo(companion, tile, record))
						return;
				}
			}
			// Only an Attack order goes on to this fallback when none of the listed positions
			// could be reached.
			if (record.kind == CompanionOrderKind::AttackOrder) {
				if (const std::optional<Point> best = BestShotTile(companion, target, ordered); best && WalkTo(companion, *best, record))
					return;
			}
		}
	}
	if (record.kind == CompanionOrderKind::FollowOrder && TileDistance(own, leaderTile) > 4 && Regroup(companion, record, 2))
		return;
	record.action = "waiting";
}

// The cases are raw MonsterMode values, so renumbering that enum would silently change which
// monsters count as engaging.
bool IsEngagingMode(MonsterMode mode)
{
	switch (static_cast<int>(mode)) {
	case 4:
	case 7:
	case 10:
	case 12:
	case 14: return true;
	default: return false;
	}
}

/// How much the monster threatens the party: 0 it engages the leader, 1 another player, 2 nobody.
int ThreatOf(const Monster &monster, const Player &leader)
{
	// With either flag set, the enemy field must not be read as a player index, so this test comes
	// before the table lookup.
	if (monster.hasFlag(MFLAG_TARGETS_MONSTER) || monster.hasFlag(MFLAG_NO_ENEMY))
		return 2;
	if (monster.enemy >= PlayerTable.size())
		return 2;
	const Player &enemy = PlayerTable[monster.enemy];
	if (!enemy._pActive || !IsInTownOrAlive(enemy))
		return 2;
	// A monster counts as a threat when it is within two tiles of its enemy, or at any distance
	// while in an engaging mode.
	if (TileDistance(monster.tile(), TileOf(enemy)) >= 3 && !IsEngagingMode(monster.mode))
		return 2;
	return &enemy == &leader ? 0 : 1;
}

// The midpoint of the item damage range in whole points, rounded down: 3 to 6 gives 4. Callers
// multiply by 64 before comparing with monster life.
int32_t HalfDamage(const Player &player)
{
	return (player._pIMinDam + player._pIMaxDam) / 2;
}

/// The order record that drives the player, when a companion or hireling plays it.
const CompanionOrder *OrderRecordOf(const Player &player)
{
	// Single-player companions are found by slot, where 0 means the player is no companion;
	// multiplayer hirelings are found by id, where 0 likewise means none.
	if (!MultiplayerFlag) {
		const int slot = CompanionSlotOf(player);
		return slot != 0 ? &CompanionOrders[static_cast<size_t>(slot)] : nullptr;
	}
	const int32_t id = HirelingIdOf(player);
	const auto found = HirelingOrders.find(id);
	return id != 0 && found != HirelingOrders.end() ? &found->second : nullptr;
}

/// A cast that failed with the code: remembered, and told at most once per change of the reason and
/// then not within 30 seconds, never under a Follow order.
void ReportCastError(CompanionOrder &record, int32_t code)
{
	// The same failure repeats on every attempt, so only a change gets past this line.
	// CompanionStrike resets the code to 0 after a successful check, which lets the same reason
	// count as new again.
	if (code == record.lastCastError)
		return;
	record.lastCastError = code;
	const uint32_t now = CompanionClock();
	// The new code is already stored at this point, so a reason that falls within the pause is not
	// announced later merely because the pause has run out.
	if (record.castErrorShown && now - record.castErrorTime < CastMessagePauseMs)
		return;
	record.castErrorShown = true;
	record.castErrorTime = now;
	if (record.kind != CompanionOrderKind::FollowOrder)
		Say(TranslateText(code == 1 ? "Sorcerer: out of mana." : "Sorcerer: Firebolt unavailable."));
}

// Separates a living target that cannot be hit from one that is no longer usable, so the step's
// ended reason tells which it was.
void EndStepWithoutShot(CompanionOrder &record, int monster)
{
	EndCompanionStep(record, IsMonsterUsable(monster) ? "no-shot" : "target-gone");
}

} // namespace

bool IsRangedCompanion(const Player &player)
{
	// Class 1 shoots a bow and class 2 casts Firebolt in CompanionStrike; any other class fights
	// hand to hand.
	return player._pClass == 1 || player._pClass == 2;
}

bool IsShooting(const Player &player)
{
	const PlayerMode mode = ModeOf(player);
	return mode == PlayerMode::RangedAttack || mode == PlayerMode::Spell;
}

bool HasWalkPath(const Player &player)
{
	// The path is a list of steps ended by -1, so -1 in the first entry means there is nothing to
	// walk.
	return player._pWalkPath[0] != -1;
}

bool IsMonsterUsable(int monster)
{
	return IsUsableOrderMonster(monster);
}

bool IsStepInForce(const CompanionOrder &record)
{
	// A step lapses after three times the tick rate: at 20 ticks a second it holds for ages 0 to
	// 59 and is out of force at 60. It also lapses at once when the order's serial moves on.
	const uint32_t age = CompanionGameTick() - record.step.startTick;
	return !record.step.done && record.step.serial == record.serial && age < static_cast<uint32_t>(3 * CompanionTickRate());
}

// Closes the step but leaves its kind and target in the record. The done flag is what stops
// IsStepInForce from accepting it again.
void EndCompanionStep(CompanionOrder &record, std::string_view reason)
{
	record.step.done = true;
	record.step.endTick = CompanionGameTick();
	record.step.hasEndTick = true;
	record.step.endedReason = std::string(reason);
}

bool IsCompanionOnLevel(const Player &companion)
{
	return companion._pActive && IsInTownOrAlive(companion) && companion.plrlevel == CurrentLevel && companion._pOnSetLevel == OnSetLevel;
}

void CompanionThink(Player &companion, CompanionOrder &record)
{
	const Player *leader = CompanionLeader(companion);
	if (!IsCompanionOnLevel(companion) || leader == nullptr || !IsInTownOrAlive(*leader))
		return;
	// Reflexes outrank both steps and orders; when one acts, nothing else may start in the same
	// think.
	if (RunReflexes(companion, record))
		return;
	if (IsStepInForce(record)) {
		ExecuteBridgeStep(companion, record);
		return;
	}
	// The step ran out of time or its order was replaced. Setting done here means the expiry is
	// recorded once and not on every later think.
	if (!record.step.done)
		EndCompanionStep(record, "expired");
	// Hold returns before the focus check and the target search, so a holding companion neither
	// drops a lost focus nor starts a new fight.
	if (record.kind == CompanionOrderKind::HoldOrder) {
		if (record.action == "shot-released" && IsShooting(companion))
			StandStill(companion);
		return;
	}
	if (IsFocusLost(record)) {
		DropLostFocus(companion, record);
		return;
	}
	// Only a standing companion may start something new. Shots are re-aimed, and walking, striking
	// and other modes are left to play out.
	switch (ModeOf(companion)) {
	case PlayerMode::Stand: break;
	case PlayerMode::RangedAttack:
	case PlayerMode::Spell: KeepAiming(companion, record); return;
	default: return;
	}
	// A path already laid is walked before anything else is decided. CatchUp comes before the
	// order because it may move the companion to the leader, which makes a choice based on the old
	// tile pointless.
	if (HasWalkPath(companion) || CatchUp(companion, record))
		return;
	FollowOrder(companion, record, *leader);
}

void ExecuteBridgeStep(Player &companion, CompanionOrder &record)
{
	const CompanionStep &step = record.step;
	if (step.kind == "engage") {
		const int monster = step.monster;
		// Only the focus monster gets the lane test for ordered targets; a step against another
		// monster is judged like a target the companion chose.
		const bool ordered = monster == record.focus;
		if (ModeOf(companion) == PlayerMode::Stand) {
			if (HasWalkPath(companion))
				return;
			// A successful strike leaves the step open, so the companion strikes again each time
			// it stands, until the step expires or the target can no longer be hit.
			if (CanHit(companion, monster, ordered)) {
				if (!CompanionStrike(companion, record, monster))
					EndCompanionStep(record, "cannot-cast");
				return;
			}
			EndStepWithoutShot(record, monster);
		} else if (IsShooting(companion)) {
			if (CanHit(companion, monster, ordered)) {
				companion.position.temp = Monsters[static_cast<size_t>(monster)].position.future;
				return;
			}
			StandStill(companion);
			EndStepWithoutShot(record, monster);
		}
		return;
	}
	if (ModeOf(companion) != PlayerMode::Stand || HasWalkPath(companion))
		return;
	if (step.kind == "walk") {
		const Point tile { step.tileX, step.tileY };
		// Arrival is noticed only here, once the companion stands with no path left. If it stopped
		// elsewhere, a new path to the tile is tried before the step is ended.
		if (TileOf(companion) == tile)
			EndCompanionStep(record, "arrived");
		else if (!WalkTo(companion, tile, record))
			EndCompanionStep(record, "no-path");
		return;
	}
	// A step of any other kind keeps the companion standing until it expires, which holds back its
	// order meanwhile.
	record.action = "standing";
}

// Starts one attack suited to the class and returns false only when the spell cannot be cast. The
// monster index is used unchecked, so callers test it with CanHit first.
bool CompanionStrike(Player &companion, CompanionOrder &record, int monster)
{
	// KeepAiming follows this target, and ExpectedDamageOn counts this companion's blow against
	// it.
	record.target = monster;
	record.retreatStarted = false;
	const Monster &target = Monsters[static_cast<size_t>(monster)];
	const Point own = TileOf(companion);
	const Point future = FutureTileOf(target);
	if (companion._pClass == 1) {
		StartRangedAttack(companion, FacingTo(own, future), future, false);
		record.action = "draw-bow";
		return true;
	}
	if (companion._pClass == 2) {
		SpellCheckResult check = CheckSpellCastable(companion, SpellID::Firebolt, 1, true);
		// Lack of mana is the one failure the companion can cure itself: if a belt potion was
		// drunk, the check is made once more and its new result decides.
		if (check == SpellCheckResult::NotEnoughMana && DrinkBeltPotion(companion, record, false, CompanionGameTick()))
			check = CheckSpellCastable(companion, SpellID::Firebolt, 1, true);
		if (check != SpellCheckResult::Castable) {
			ReportCastError(record, static_cast<int32_t>(check));
			record.action = "cannot-cast";
			return false;
		}
		record.lastCastError = 0;
		// StartSpellCast is given no spell, so the queued spell must be set before the call.
		companion._pQueuedSpell.spellId = SpellID::Firebolt;
		companion._pQueuedSpell.spellType = 1;
		StartSpellCast(companion, FacingTo(own, future), future);
		record.action = "cast-firebolt";
		return true;
	}
	// Melee faces the tile the monster stands on, the same one CanHit measured, and not the tile
	// it is heading for.
	StartAttack(companion, FacingTo(own, target.tile()), false);
	record.action = "strike";
	return true;
}

// Tells whether a strike could start from the present tile. Melee needs a distance below 2; ranged
// classes need the monster's future tile within class range and a clear lane. Mana is not looked
// at, so a caster can pass here and still fail in CompanionStrike.
bool CanHit(const Player &companion, int monster, bool orderedTarget)
{
	if (!IsMonsterUsable(monster))
		return false;
	const Monster &target = Monsters[static_cast<size_t>(monster)];
	const Point own = TileOf(companion);
	if (!IsRangedCompanion(companion))
		return TileDistance(own, target.tile()) < 2;
	const Point future = FutureTileOf(target);
	if (TileDistance(own, future) > CompanionRange(companion._pClass))
		return false;
	return orderedTarget ? IsShotClearOfMonsters(companion, own, future, monster) : IsShotClearOfPlayers(companion, own, future);
}

bool HasSpellMana(const Player &companion)
{
	if (companion._pClass != 2)
		return true;
	switch (CheckSpellCastable(companion, SpellID::Firebolt, 1, true)) {
	case SpellCheckResult::Castable: return true;
	// A mana potion in the belt counts as mana, since CompanionStrike would drink it. Nothing is
	// drunk here.
	case SpellCheckResult::NotEnoughMana:
		return std::any_of(std::begin(companion._pBelt), std::end(companion._pBelt), [](const Item &item) {
			return !item.isEmpty() && (item.miscId == item_misc_id::Mana || item.miscId == item_misc_id::FullMana);
		});
	default: return false;
	}
}

// Returns the best monster's index, or -1 for none. The radius is measured from the leader,
// whatever centre is passed; the centre serves only the outer limit of 12 tiles and the distance
// ranking.
int PickTarget(const Player &companion, const CompanionOrder &record, Point centre, int radius)
{
	if (CurrentLevelType == DTYPE_TOWN)
		return -1;
	const Player *leaderRecord = CompanionLeader(companion);
	// Without a leader the companion stands in for it, so the radius and threat tests still have a
	// player to refer to.
	const Player &leader = leaderRecord != nullptr ? *leaderRecord : companion;
	const Point own = TileOf(companion);
	const Point leaderTile = TileOf(leader);
	const bool warrior = !IsRangedCompanion(companion);
	struct Candidate {
		int monster = -1;
		bool canHit = false;
		bool overkill = false;
		int threat = 2;
		int key = 0;
	};
	std::optional<Candidate> best;
	for (const uint32_t index : ActiveMonsterIndices()) {
		const int monster = static_cast<int>(index);
		const Monster &enemy = Monsters[index];
		if (TileDistance(enemy.tile(), centre) >= 12 || !IsMonsterUsable(monster) || IsPlayerGolem(enemy)
		    || TileDistance(enemy.tile(), leaderTile) > radius || !IsMissilePathClear(own, enemy.tile()))
			continue;
		Candidate candidate;
		candidate.monster = monster;
		candidate.canHit = CanHit(companion, monster, false);
		const int32_t expected = ExpectedDamageOn(monster, leader);
		// The blows already under way are expected to kill it. The first test keeps a monster with
		// no damage coming from counting as overkill.
		candidate.overkill = expected >= 1 && expected >= enemy.life;
		candidate.threat = ThreatOf(enemy, leader);
		// Melee companions favour their present target by two tiles, which stops them swinging
		// between similar monsters: the old target at 5 scores 3 and beats a new one at 4.
		candidate.key = TileDistance(enemy.tile(), centre) - (warrior && monster == record.target ? 2 : 0);
		// A caster skips such monsters outright to save mana, while other classes only rank them
		// lower.
		if (companion._pClass == 2 && candidate.overkill)
			continue;
		// The first difference decides: can be hit now, not overkill, lower threat, lower key. A
		// monster in reach at distance 7 thus beats one out of reach at 2. The lower index settles
		// full ties, so the result does not depend on the order of the active list.
		if (best) {
			const Candidate &held = *best;
			bool better;
			if (candidate.canHit != held.canHit)
				better = candidate.canHit;
			else if (candidate.overkill != held.overkill)
				better = !candidate.overkill;
			else if (candidate.threat != held.threat)
				better = candidate.threat < held.threat;
			else if (candidate.key != held.key)
				better = candidate.key < held.key;
			else
				better = candidate.monster < held.monster;
			if (!better)
				continue;
		}
		best = candidate;
	}
	return best ? best->monster : -1;
}

// Estimates the damage about to land, in 64ths of a point, from missiles near the monster,
// companions attacking it and the leader's melee swing. It is a guess for sharing out targets and
// changes nothing.
int32_t ExpectedDamageOn(int monster, const Player &leader)
{
	const Monster &target = Monsters[static_cast<size_t>(monster)];
	const Point tile = target.tile();
	int32_t damage = 0;
	for (const Missile &missile : Missiles) {
		if (missile.deleteFlag || missile.source < 0 || static_cast<size_t>(missile.source) >= PlayerTable.size())
			continue;
		// A missile counts for every monster within two tiles of it, because its intended target
		// is not looked up.
		if (TileDistance({ missile.position.tile.x, missile.position.tile.y }, tile) > 2)
			continue;
		// A missile without damage of its own is valued at its shooter's average: damage 10 adds
		// 640, and 0 with a 3 to 6 weapon adds 256.
		damage += 64 * (missile.damage >= 1 ? missile.damage : HalfDamage(PlayerTable[static_cast<size_t>(missile.source)]));
	}
	for (const Player &player : PlayerTable) {
		if (!player._pActive)
			continue;
		const CompanionOrder *order = OrderRecordOf(player);
		if (order == nullptr || order->target != monster)
			continue;
		const PlayerMode mode = ModeOf(player);
		// A recorded target alone is not enough: the companion must be in the middle of an attack,
		// or an old target would count as damage coming.
		if (mode != PlayerMode::Attack && mode != PlayerMode::RangedAttack && mode != PlayerMode::Spell)
			continue;
		// Already in 64ths for the caster: magic 30 is rounded down to 24, giving 192 + 384 = 576,
		// or 9 points.
		damage += player._pClass == 2 ? 8 * (player._pMagic & ~7) + 384 : 64 * HalfDamage(player);
	}
	if (ModeOf(leader) == PlayerMode::Attack) {
		// The leader has no target record here, so the swing counts only when the tile it faces is
		// the monster's.
		if (StepFrom(TileOf(leader), leader._pDir) == tile)
			damage += 64 * (HalfDamage(leader) + leader._pDamageMod);
	}
	return damage;
}

// Moves a melee companion towards a target it cannot yet hit. True means the turn is used, even if
// it only holds its post; false lets FollowOrder go on to regroup or wait.
bool MeleeApproach(Player &companion, CompanionOrder &record, int monster)
{
	switch (record.kind) {
	// Under these orders the companion does not chase; it strikes only what comes within reach.
	case CompanionOrderKind::AimOrder:
	case CompanionOrderKind::MoveOrder: return false;
	case CompanionOrderKind::GuardOrder: {
		const Player *leader = CompanionLeader(companion);
		const Point leaderTile = TileOf(leader != nullptr ? *leader : companion);
		const Point target = Monsters[static_cast<size_t>(monster)].tile();
		// The tile next to the leader on the monster's side, where a guard stands between the two.
		const Point blocking = StepFrom(leaderTile, GetDirection(leaderTile.x, leaderTile.y, target.x, target.y));
		// Already in place with the monster still beyond the leader's neighbouring tiles, so the
		// guard stays instead of looking for another path.
		if (TileOf(companion) == blocking && TileDistance(target, leaderTile) > 1) {
			record.action = "blocking";
			return true;
		}
		if (const std::optional<Point> block = BlockTile(companion, monster); block && WalkTo(companion, *block, record)) {
			record.action = "block";
			return true;
		}
		// With no blocking tile to walk to, a monster 4 tiles from the leader is left alone, while
		// one at 3 is attacked.
		if (TileDistance(target, leaderTile) > NearThreat)
			return false;
		return CloseIn(companion, record, monster);
	}
	default: return CloseIn(companion, record, monster);
	}
}

bool CloseIn(Player &companion, CompanionOrder &record, int monster)
{
	// A failed search keeps the old path: only a path found now counts.
	if (MakePlayerWalkPath(companion, FutureTileOf(Monsters[static_cast<size_t>(monster)]), false) <= 0 || !HasWalkPath(companion))
		return false;
	// Cuts the path to at most three steps, so the companion soon thinks again instead of walking
	// to where the monster used to be. A shorter path keeps its own earlier end.
	companion._pWalkPath[3] = -1;
	++record.walks;
	record.action = "close-in";
	return true;
}

bool Regroup(Player &companion, CompanionOrder &record, int radius)
{
	const Player *leader = CompanionLeader(companion);
	if (leader == nullptr)
		return false;
	const std::vector<Point> candidates = TilesAround(companion, TileOf(*leader), radius);
	const Point own = TileOf(companion);
	// Bounds the path searches in one think. The companion's own tile is skipped but still uses up
	// one of the six places.
	for (size_t i = 0; i < candidates.size() && i < MaxRegroupCandidates; ++i) {
		if (candidates[i] == own)
			continue;
		if (WalkTo(companion, candidates[i], record)) {
			record.action = "regroup";
			return true;
		}
	}
	return false;
}

// Brings a companion that has fallen far behind straight to the leader after it has made no real
// headway for a while. True only when it was moved; until then the other thinking goes on as
// usual.
bool CatchUp(Player &companion, CompanionOrder &record)
{
	const Player *leader = CompanionLeader(companion);
	if (leader == nullptr)
		return false;
	const int distance = TileDistance(TileOf(companion), TileOf(*leader));
	// Being near enough, or under an order that does not tie it to the leader, ends the tracking,
	// so a later gap starts with a fresh wait.
	if ((record.kind != CompanionOrderKind::FollowOrder && record.kind != CompanionOrderKind::GuardOrder) || distance < CatchUpGap) {
		record.catchUpTracking = false;
		return false;
	}
	const uint32_t now = CompanionGameTick();
	// Gaining at least two tiles on the recorded distance counts as headway and restarts the wait:
	// from 15, reaching 13 restarts it but 14 does not.
	if (!record.catchUpTracking || distance < record.catchUpDistance - 1) {
		record.catchUpTracking = true;
		record.catchUpStartTick = now;
		record.catchUpDistance = distance;
		return false;
	}
	// The wait is five times the tick rate, so 100 ticks at a rate of 20.
	if (now - record.catchUpStartTick < static_cast<uint32_t>(5 * CompanionTickRate()))
		return false;
	for (const Point tile : TilesAround(*leader, TileOf(*leader), 2)) {
		if (!IsPositionFreeForPlayer(companion, tile))
			continue;
		// The companion must leave the map before its tile changes, while its position still
		// matches its entry there. The path and pending action go too, as they were laid from the
		// old tile.
		RemovePlayerFromMap(companion);
		ClearPlayerWalkPath(companion);
		SetDestAction(companion, DestAction::None);
		companion.position.tile = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
		StandStill(companion);
		record.catchUpTracking = false;
		record.action = "caught-up";
		return true;
	}
	// No tile by the leader was free. Tracking stays on, so the next call tries again without a
	// new wait.
	return false;
}

bool WalkTo(Player &companion, Point tile, CompanionOrder &record)
{
	// Tested before the search, so no path is sought to a tile where the companion could not
	// stand.
	if (!IsPositionFreeForPlayer(companion, tile))
		return false;
	// Failure leaves the action and walk count alone, so callers can try another tile and only a
	// started walk is recorded.
	if (MakePlayerWalkPath(companion, tile, true) <= 0 || !HasWalkPath(companion))
		return false;
	++record.walks;
	record.action = "walk";
	return true;
}

// Walks to the first free, reachable tile on the square ring at the given radius, not inside it.
// Radius 0 tries just the tile itself and radius 1 its eight neighbours.
bool WalkNear(Player &companion, Point tile, int radius, CompanionOrder &record)
{
	const Point own = TileOf(companion);
	for (int dx = -radius; dx <= radius; ++dx) {
		for (int dy = -radius; dy <= radius; ++dy) {
			if (std::max(std::abs(dx), std::abs(dy)) != radius)
				continue;
			const Point candidate { tile.x + dx, tile.y + dy };
			// The present tile is passed over, since a walk to it would have no steps.
			if (candidate == own || !IsPositionFreeForPlayer(companion, candidate))
				continue;
			if (MakePlayerWalkPath(companion, candidate, true) > 0) {
				++record.walks;
				record.action = "walk";
				return true;
			}
		}
	}
	return false;
}

} // namespace morvellian
