/*
 * Resolves a player's weapon strikes and the actions done without leaving the stand or walk mode.
 * A strike runs hit roll, damage roll, item and class modifiers, then damage, leech and the
 * target's reaction, while weapon damage starts in whole points and is multiplied by 64 to match
 * life and mana. ActWhileMoving is gated by the per-slot cooldown array and picks a cast, a shot
 * or a strike; the strike goes through StrikeWhileMoving to PlayerHitsMonster, as cleaved side
 * tiles do. Random draws come from the shared game generator, so adding, dropping or reordering
 * one changes the results that follow.
 */
#include "player_actions/melee.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "engine/movement_geometry.hpp"
#include "menus/menu_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_combat.hpp"
#include "monsters/monster_movement.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/spell_casting.hpp"
#include "player_actions/world_services.hpp"
#include "players/class_data.hpp"
#include "players/companion_party.hpp"
#include "players/player_damage.hpp"
#include "players/player_graphics.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "sound/effects.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr int16_t BowSound = 1;
constexpr int16_t SwingSound = 3;
constexpr int FinalBossType = 110;
constexpr int MissileSpectralArrow = static_cast<int>(MissileID::SpectralArrow);
constexpr int MissileFireArrow = static_cast<int>(MissileID::FireArrow);
constexpr int MissileLightningArrow = static_cast<int>(MissileID::LightningArrow);
constexpr int MissileArrow = static_cast<int>(MissileID::Arrow);
constexpr int MissileWeaponExplosion = static_cast<int>(MissileID::WeaponExplosion);

bool Has(const Player &player, ItemSpecialEffect effect)
{
	return HasAnyOf(player._pIFlags, effect);
}

bool HasAm(const Player &player, ItemSpecialEffectAm effect)
{
	return HasAnyOf(player._pDamAcFlags, effect);
}

Direction DirectionBetween(Point from, Point to)
{
	return static_cast<Direction>(GetDirection(from.x, from.y, to.x, to.y));
}

// The larger of the two axis distances, so a diagonal neighbour is at distance 1 just like a
// straight one.
int Chebyshev(Point a, Point b)
{
	return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool HandsHold(const Player &player, ItemType type)
{
	return player._pEquipment[static_cast<int>(BodySlot::LeftHand)].type == type || player._pEquipment[static_cast<int>(BodySlot::RightHand)].type == type;
}

bool HasCriticalStrikes(const Player &player)
{
	// The class index is tested first because it is then used to look up the class attributes.
	return player._pClass < GetNumPlayerClasses() && GetClassAttributes(player._pClass).HasFlag(PlayerClassFlag::CriticalStrike);
}

bool IsStandingOrWalking(const Player &player)
{
	return ModeOf(player) == PlayerMode::Stand || player.IsWalking();
}

void HealLife(Player &player, int amount)
{
	// Current and base life rise by the same amount, in 64ths of a point, but each is capped by
	// its own maximum.
	player._pHitPoints = std::min(player._pHitPoints + amount, player._pMaxHP);
	player._pHPBase = std::min(player._pHPBase + amount, player._pMaxHPBase);
}

/// Life and mana the strike takes from the damage it dealt.
void LeechFromDamage(Player &attacker, int damage)
{
	// Heals a random amount below an eighth of the damage: 6400 (100 points) gives less than 800,
	// that is under 12.5 points.
	if (Has(attacker, ItemSpecialEffect::RandomStealLife)) {
		HealLife(attacker, GameRandomBelow(damage / 8));
		RedrawLifeDisplayOf(attacker);
	}
	// NoMana cancels the mana leech altogether. With both strengths present the 5 percent one wins
	// and they do not add up; 6400 damage at 3 percent returns 192, or 3 points.
	if ((Has(attacker, ItemSpecialEffect::StealMana3) || Has(attacker, ItemSpecialEffect::StealMana5)) && !Has(attacker, ItemSpecialEffect::NoMana)) {
		const int amount = damage * (Has(attacker, ItemSpecialEffect::StealMana5) ? 5 : 3) / 100;
		attacker._pMana = std::min(attacker._pMana + amount, attacker._pMaxMana);
		attacker._pManaBase = std::min(attacker._pManaBase + amount, attacker._pMaxManaBase);
		RedrawManaDisplayOf(attacker);
	}
	if (Has(attacker, ItemSpecialEffect::StealLife3) || Has(attacker, ItemSpecialEffect::StealLife5)) {
		HealLife(attacker, damage * (Has(attacker, ItemSpecialEffect::StealLife5) ? 5 : 3) / 100);
		RedrawLifeDisplayOf(attacker);
	}
}

int RollWeaponDamage(const Player &player)
{
	// The + 1 makes the maximum reachable: a 4-9 weapon rolls 4 + GameRandomBelow(6).
	return player._pIMinDam + GameRandomBelow(player._pIMaxDam - player._pIMinDam + 1);
}

} // namespace

// Adds up level, dexterity, class and item bonuses, subtracts the monster's reduced armour, and
// clamps last, so even the side-target penalty can't push the chance below 5. That penalty shrinks
// with level: -50 at level 10, -30 at level 20 and from there on constant.
int PlayerMeleeHitChance(const Player &attacker, const Monster &monster, bool adjacent)
{
	const int level = attacker._pLevel;
	int penalty = 0;
	if (adjacent)
		penalty = level > 20 ? -30 : 2 * level - 70;
	const ClassCombatData &combat = GetClassCombatData(attacker._pClass);
	int toHit = level + attacker._pDexterity / 2 + combat.baseMeleeToHit + attacker._pIBonusToHit;
	if (!AshmournActive)
		toHit += attacker._pIEnAc;
	const int baseArmour = monster.armorClass;
	int armour = baseArmour;
	// _pIEnAc works in two ways: with AshmournActive it scales the armour down, otherwise it was
	// already added to toHit above. For armour 40, a value of 1 leaves 30, 2 leaves 20 and 3
	// leaves 10. The cap of 31 keeps the shift count valid for an int.
	if (attacker._pIEnAc > 0) {
		if (AshmournActive) {
			const int shift = attacker._pIEnAc - 1;
			if (shift > 0)
				armour >>= std::min(shift, 31);
			else
				armour -= armour / 4;
		}
		// The eighth is taken from the unreduced armour, so it can exceed what the shift left; the
		// floor at 0 below catches that.
		if (attacker._pClass == 5)
			armour -= baseArmour / 8;
	}
	armour = std::max(armour, 0);
	return std::clamp(toHit - armour + penalty, 5, 95);
}

// Returns true for a gargoyle that was lifted too, although no damage is rolled then.
bool PlayerHitsMonster(Player &attacker, Monster &monster, bool adjacent)
{
	if (!MonsterCanBeHit(monster))
		return false;
	const int level = attacker._pLevel;
	// Drawn before the chance and the gargoyle test, so the generator advances once for each
	// monster that can be hit, whatever follows. A petrified monster replaces the result by 0,
	// which is below the minimum chance of 5 and so can't miss.
	int roll = GameRandomBelow(100);
	if (monster.mode == MonsterMode::Petrified)
		roll = 0;
	const int chance = PlayerMeleeHitChance(attacker, monster, adjacent);
	if (MonsterTryLiftGargoyle(monster))
		return true;
	if (roll >= chance)
		return false;

	// Fire and lightning together become one spectral arrow here; SpawnWeaponExplosions returns
	// early for the same combination, so the two effects don't both appear. The arrow's damage is
	// drawn before the weapon's.
	if (AshmournActive && Has(attacker, ItemSpecialEffect::FireDamage) && Has(attacker, ItemSpecialEffect::LightningDamage)) {
		const int fire = attacker._pIFMinDam + GameRandomBelow(attacker._pIFMaxDam - attacker._pIFMinDam + 1);
		SpawnPlayerMissile(attacker, TileOf(attacker), { attacker.position.temp.x, attacker.position.temp.y }, static_cast<Direction>(attacker._pDir),
		    MissileSpectralArrow, fire);
	}
	int base = RollWeaponDamage(attacker);
	base += base * attacker._pIBonusDam / 100 + attacker._pIBonusDamMod;
	// Kept for the Peril self-damage: it holds the weapon roll with its item bonuses, without
	// _pDamageMod, critical strikes or monster class factors.
	const int selfReference = base * 64;
	int damage = attacker._pDamageMod + base;
	// The level is the critical chance in percent: at level 30 the rolls 0-29 double the damage.
	// Classes without the flag make no draw.
	if (HasCriticalStrikes(attacker) && GameRandomBelow(100) < level)
		damage *= 2;

	// A mace takes precedence, so a player holding both a mace and a sword is treated as a mace
	// wielder.
	const bool mace = HandsHold(attacker, ItemType::Mace);
	const bool sword = !mace && HandsHold(attacker, ItemType::Sword);
	// Halves are cut to whole points: 15 damage against undead becomes 8 with a sword and 22 with
	// a mace.
	switch (monster.data().monsterClass) {
	case MonsterClass::Undead:
		if (sword)
			damage -= damage / 2;
		else if (mace)
			damage += damage / 2;
		break;
	case MonsterClass::Animal:
		if (mace)
			damage -= damage / 2;
		else if (sword)
			damage += damage / 2;
		break;
	case MonsterClass::Demon:
		if (Has(attacker, ItemSpecialEffect::TripleDemonDamage))
			damage *= 3;
		break;
	}
	// Multiplies on top of the demon bonus, so both together give nine times the damage.
	if (HasAm(attacker, ItemSpecialEffectAm::Devastation) && GameRandomBelow(100) < 5)
		damage *= 3;
	// The draw comes last in the condition, so it is made only when the monster may be copied at
	// all.
	if (HasAm(attacker, ItemSpecialEffectAm::Doppelganger) && monster.type().typeId != FinalBossType && !monster.isUnique() && GameRandomBelow(100) < 10)
		SpawnMonsterCopy(monster);

	// From here on damage is in 64ths of a point, the unit of monster.life.
	damage *= 64;
	if (HasAm(attacker, ItemSpecialEffectAm::Jesters)) {
		// A percentage from 0 to 600: rolls below 100 are used as they are, and higher ones are
		// stretched, so 100 stays 100, 150 becomes 350 and 200 becomes 600.
		int r = GameRandomBelow(201);
		if (r >= 100)
			r = 5 * r - 400;
		damage = damage * r / 100;
	}
	if (adjacent)
		damage >>= 2;

	// Life is changed only where this machine carries out the attacker's hits, or for a companion.
	// The Peril doubling is in the same branch, so the leech and the hit reaction below work with
	// the doubled figure.
	if (CarriesOutHitsOf(attacker) || IsCompanionPlayer(attacker)) {
		if (HasAm(attacker, ItemSpecialEffectAm::Peril)) {
			// _pIGetHit is in whole points and may lower the self-damage: a base of 10 with -3
			// costs 7 points. A negative sum is skipped, so it can't heal.
			const int selfDamage = selfReference + attacker._pIGetHit * 64;
			if (selfDamage >= 0)
				ApplyPlayerDamage(0, attacker, 0, 1, selfDamage, DeathReason::MonsterOrTrap);
			damage *= 2;
		}
		ApplyMonsterDamage(0, monster, damage);
	}
	LeechFromDamage(attacker, damage);

	// Less than one whole point of life (64) counts as dead. This must follow ApplyMonsterDamage,
	// which changes the life tested here.
	if (monster.life < 64) {
		MonsterKilledByPlayer(monster, attacker);
	} else {
		if (monster.mode != MonsterMode::Petrified && Has(attacker, ItemSpecialEffect::Knockback))
			KnockMonsterBack(monster, TileOf(attacker));
		StartMonsterHitByPlayer(monster, attacker, damage);
	}
	return true;
}

// Unlike the strike at a monster, this applies no weapon-type, Devastation or Jesters modifiers,
// and of the leech effects only the random life steal.
bool PlayerHitsPlayer(Player &attacker, Player &target)
{
	if (target._pInvincible || (target._pSpellFlags & SpellFlagEtherealize) != 0)
		return false;
	const int roll = GameRandomBelow(100);
	const ClassCombatData &attackerCombat = GetClassCombatData(attacker._pClass);
	const int chance = std::clamp(attacker._pDexterity / 2 + attackerCombat.baseMeleeToHit + attacker._pIBonusToHit + attacker._pLevel - target._pIBonusAC
	        - target._pIAC - target._pDexterity / 5,
	    5, 95);
	// 100 can't be below a block chance of at most 100, so a target that is neither standing nor
	// attacking, or that can't block, never blocks. An eligible target draws here even if the
	// strike then misses.
	int blockRoll = 100;
	const PlayerMode targetMode = ModeOf(target);
	if ((targetMode == PlayerMode::Stand || targetMode == PlayerMode::Attack) && target._pCanBlock)
		blockRoll = GameRandomBelow(100);
	const int blockChance
	    = std::clamp(target._pDexterity + 2 * (target._pLevel - attacker._pLevel) + GetClassCombatData(target._pClass).blockBonus, 0, 100);
	if (roll >= chance)
		return false;
	// A blocked strike still returns true, but deals no damage and steals no life.
	if (blockRoll < blockChance) {
		StartBlock(target, DirectionBetween(TileOf(target), TileOf(attacker)));
		return true;
	}
	int damage = RollWeaponDamage(attacker);
	damage += damage * attacker._pIBonusDam / 100 + attacker._pIBonusDamMod + attacker._pDamageMod;
	if (HasCriticalStrikes(attacker) && GameRandomBelow(100) < attacker._pLevel)
		damage *= 2;
	// Damage is still in whole points here, hence the factor 64: 20 damage heals less than 160, or
	// 2.5 points.
	if (Has(attacker, ItemSpecialEffect::RandomStealLife)) {
		HealLife(attacker, GameRandomBelow(damage * 64 / 8));
		RedrawLifeDisplayOf(attacker);
	}
	if (IsAuthoritativeFor(attacker))
		GetMultiplayerServices().SendPlayerDamageCommand(true, PlayerIndexOf(target), static_cast<uint32_t>(damage * 64), 0);
	StartGotHit(target, damage * 64, false);
	return true;
}

// A miss still shows the explosion, with damage 0 and without a draw. The first number of the pair
// passed as the missile's destination, 1 or 2, tells fire from lightning.
void SpawnWeaponExplosions(Player &player, Point target, bool hit)
{
	const bool fire = Has(player, ItemSpecialEffect::FireDamage);
	const bool lightning = Has(player, ItemSpecialEffect::LightningDamage);
	if (AshmournActive && fire && lightning)
		return;
	if (fire) {
		const int damage = hit ? player._pIFMinDam + GameRandomBelow(player._pIFMaxDam - player._pIFMinDam + 1) : 0;
		SpawnPlayerMissile(player, target, { 1, 0 }, Direction::South, MissileWeaponExplosion, damage);
	}
	if (lightning) {
		const int damage = hit ? player._pILMinDam + GameRandomBelow(player._pILMaxDam - player._pILMinDam + 1) : 0;
		SpawnPlayerMissile(player, target, { 2, 0 }, Direction::South, MissileWeaponExplosion, damage);
	}
}

ArrowShot ChooseArrow(Player &player)
{
	const bool fire = Has(player, ItemSpecialEffect::FireArrows);
	const bool lightning = Has(player, ItemSpecialEffect::LightningArrows);
	if (fire && lightning)
		return { MissileSpectralArrow, player._pIFMinDam + GameRandomBelow(player._pIFMaxDam - player._pIFMinDam + 1) };
	if (fire)
		return { MissileFireArrow, 4 };
	if (lightning)
		return { MissileLightningArrow, 4 };
	return { MissileArrow, 4 };
}

// Shifts the target across the line of flight: from (10,10) to (15,10), s = 1 gives (15,9) and s =
// -1 gives (15,11). A diagonal shot moves both axes, so (15,15) with s = 1 becomes (16,14).
Point SideArrowTarget(Point from, Point target, int s)
{
	const int diffX = target.x - from.x;
	const int diffY = target.y - from.y;
	Point aim = target;
	aim.x += diffY == 0 ? 0 : (diffY > 0 ? s : -s);
	aim.y += diffX == 0 ? 0 : (diffX > 0 ? -s : s);
	return aim;
}

void StartOverlayToward(Player &player, player_graphic graphic, Point target)
{
	Direction facing;
	const Point tile = TileOf(player);
	// A walking player keeps the walk's facing, so the overlay doesn't turn against the movement.
	// A target on the player's own tile gives no direction, so the current one stays.
	if (player.IsWalking())
		facing = static_cast<Direction>(IsSmoothMovementActive() ? player._pTempDir : player._pDir);
	else
		facing = target == tile ? static_cast<Direction>(player._pDir) : DirectionBetween(tile, target);
	StartOverlayAnimation(player, graphic, static_cast<uint8_t>(facing), false);
}

void StartOverlayIfNew(Player &player, player_graphic graphic, Direction direction)
{
	const bool running = player._pOverlayActive && player._pOverlayGraphic == static_cast<uint8_t>(graphic)
	    && player._pOverlayDir == static_cast<uint8_t>(direction);
	StartOverlayAnimation(player, graphic, static_cast<uint8_t>(direction), !running);
}

void ResetMoveActionCooldowns()
{
	moveActionCooldown.fill(0);
}

int MoveActionCooldownTicks(bool spell, int ticksPerSecond)
{
	const int milliseconds = spell ? 800 : 650;
	// Rounds up, so the wait is never shorter than intended: 650 ms is 13 ticks at 20 per second
	// and 20 ticks, not 19, at 30. The clamp bounds odd tick rates and the result is at least 1.
	return std::max(1, (milliseconds * std::clamp(ticksPerSecond, 1, 120) + 999) / 1000);
}

bool StrikeWhileMoving(Player &player, Point target, int damageOverride, bool forceCleave)
{
	if (player._pHitPoints <= 0 || !IsStandingOrWalking(player) || Chebyshev(TileOf(player), target) != 1)
		return false;
	Monster *monster = FindMonsterAtTile(target);
	if (monster == nullptr || IsMonsterTalking(*monster))
		return false;
	const Point tile = TileOf(player);
	const Direction facing = DirectionBetween(tile, target);
	StartOverlayToward(player, player_graphic::Attack, target);
	// PlayerHitsMonster reads its damage range from the player, so an override is written into
	// these fields for the strike. They must be put back before returning; a return added in
	// between would leave the override in place.
	const int minDamage = player._pIMinDam;
	const int maxDamage = player._pIMaxDam;
	if (damageOverride > 0)
		player._pIMinDam = player._pIMaxDam = damageOverride;
	PlaySfxAtPosition(SwingSound, tile, true);
	bool hit = PlayerHitsMonster(player, *monster, false);
	SpawnWeaponExplosions(player, target, hit);
	if (PlayerCanCleave(player) || forceCleave) {
		for (const int turn : { -1, 1 }) {
			// Adding 8 before the modulo keeps the index positive: facing 0 with turn -1 gives 7.
			const Point step = DirectionOffset((static_cast<int>(facing) + turn + 8) % 8);
			const Point side { tile.x + step.x, tile.y + step.y };
			Monster *other = FindMonsterAtTile(side);
			// A side monster counts only if its old position is that tile too, which leaves out
			// one found there while its old position is elsewhere.
			if (other != nullptr && !IsMonsterTalking(*other) && ToPoint(other->position.old) == side && PlayerHitsMonster(player, *other, true))
				hit = true;
		}
	}
	player._pIMinDam = minDamage;
	player._pIMaxDam = maxDamage;
	// Wear is applied once per strike, however many monsters it hit.
	if (hit)
		DamageWeapon(player, 30);
	return true;
}

bool ActWhileMoving(Player &player, Point target, bool ranged, bool spell, Direction facing)
{
	const int slot = PlayerIndexOf(player);
	// The range test also protects the index into moveActionCooldown.
	if (slot < 0 || slot >= MaxPlrs || moveActionCooldown[slot] != 0)
		return false;
	// Outside level 0 the player needs at least one whole point of life (64).
	if (player.plrlevel != 0 && player._pHitPoints < 64)
		return false;
	if (!IsStandingOrWalking(player) || target.x < 0 || target.x > 111 || target.y < 0 || target.y > 111)
		return false;
	const Point tile = TileOf(player);
	const Direction direction = DirectionBetween(tile, target);
	if (spell) {
		if (!CanStartQueuedSpell(player))
			return false;
		// The cast and its overlay run with temporary directions: _pDir toward the target,
		// _pTempDir as the caller's facing. Both are restored only after StartOverlayToward, which
		// reads them.
		const uint8_t savedDir = player._pDir;
		const uint8_t savedTempDir = player._pTempDir;
		player._pTempDir = static_cast<uint8_t>(facing);
		player._pDir = static_cast<uint8_t>(direction);
		const SpellID queued = player._pQueuedSpell.spellId;
		// The level is filled in before the copy, so the executed spell carries it as well.
		player._pQueuedSpell.spellLevel = GetSpellLevel(player, queued);
		player._pExecutedSpell = player._pQueuedSpell;
		const int id = static_cast<int>(queued);
		if (id >= 0 && static_cast<size_t>(id) < SpellTable().size() && SpellTable()[id].soundId >= 0)
			PlaySfxAtPosition(SpellTable()[id].soundId, tile, true);
		CastSpell(player, queued, tile, target, player._pQueuedSpell.spellLevel);
		StartOverlayToward(player, GetSpellGraphic(queued), target);
		// Scrolls and charges can run out, so the readied spell is checked again after such a
		// cast.
		const uint8_t type = player._pExecutedSpell.spellType;
		if (type == SpellTypeScroll || type == SpellTypeCharges)
			EnsureValidReadiedSpell(player);
		player._pDir = savedDir;
		player._pTempDir = savedTempDir;
	} else if (ranged) {
		// Chosen once for the whole volley, so the side arrows share the middle arrow's type and
		// damage roll.
		const ArrowShot shot = ChooseArrow(player);
		SpawnPlayerMissile(player, tile, target, direction, shot.missile, shot.damage);
		if (Has(player, ItemSpecialEffect::MultipleArrows)) {
			for (const int s : { -1, 1 })
				SpawnPlayerMissile(player, tile, SideArrowTarget(tile, target, s), direction, shot.missile, shot.damage);
		}
		PlaySfxAtPosition(BowSound, tile, true);
		StartOverlayToward(player, player_graphic::Attack, target);
		DamageWeapon(player, 40);
	} else {
		// Melee strikes the neighbouring tile in the target's direction, however far the target
		// is: from (10,10) toward (20,10) it strikes (11,10). With no monster to strike there, the
		// swing is still heard and shown, and it costs the cooldown.
		const Point step = DirectionOffset(static_cast<int>(direction));
		const Point strike { tile.x + step.x, tile.y + step.y };
		if (!StrikeWhileMoving(player, strike, 0, false)) {
			PlaySfxAtPosition(SwingSound, tile, true);
			StartOverlayToward(player, player_graphic::Attack, strike);
		}
	}
	// Reached only by an action that took place; the refusals above leave the cooldown at 0, so
	// the next try is possible at once.
	moveActionCooldown[slot] = MoveActionCooldownTicks(spell, GetMultiplayerServices().TickRate());
	return true;
}

} // namespace morvellian
