/*
 * Decides what a missile does to the monster, player and terrain on a tile, and how far it goes on
 * afterwards. MoveMissileAndCheckCollision advances the missile and calls CheckMissileCollision
 * for tiles on the way, which tries monster, player and terrain in that order. Each try picks a
 * hit function by the missile's source and target kind, and that function rolls the hit, works out
 * damage in 64ths of a point and starts the reaction. Results travel back through the missile:
 * range 0 means it is spent, and hitFlag tells a creature from a wall.
 */
#include "missiles/missile_hits.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "missiles/missile_motion.hpp"
#include "missiles/missile_processing.hpp"
#include "missiles/player_item_services.hpp"
#include "missiles/missile_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_movement.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "objects/object_services.hpp"
#include "options/options.hpp"
#include "players/class_data.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"

namespace morvellian {

namespace {

/// The player class whose ranged damage bonus is the whole strength modifier (the others get half).
constexpr uint8_t FullRangedModifierClass = 1;
/// Speech of a hit that a resistance softened.
constexpr int ResistedHitSpeech = 68;

// An id outside the table counts as no arrow, so such a missile uses the magic hit formulas.
bool IsArrowMissile(MissileID missile)
{
	const auto row = static_cast<uint8_t>(missile);
	return row < MissileDataTable.size() && MissileDataTable[row].isArrow();
}

/// min + a draw below (max - min + 1); a negative draw counts as 0.
int RollDamage(int minDamage, int maxDamage)
{
	// The inclusive range comes from the added 1: for 4 and 10 the draw is below 7, giving 4 to
	// 10. The clamp keeps the result from falling under minDamage.
	return minDamage + std::max(GameRandomBelow(maxDamage - minDamage + 1), 0);
}

int MissileKind(MissileID missile)
{
	return static_cast<int>(missile);
}

int DamageKind(DamageType damageType)
{
	return static_cast<int>(damageType);
}

bool IsEthereal(const Player &player)
{
	return (player._pSpellFlags & SpellFlagEtherealize) != 0;
}

bool HasItemEffect(const Player &player, ItemSpecialEffect effect)
{
	return HasAnyOf(player._pIFlags, effect);
}

int PlayerResistance(const Player &player, DamageType damageType)
{
	// Acid is softened by the magic resistance. Types without a case, physical among them, get 0,
	// which the hit functions treat as not resisted.
	switch (damageType) {
	case DamageType::Fire: return player._pFireResist;
	case DamageType::Lightning: return player._pLightningResist;
	case DamageType::Magic:
	case DamageType::Acid: return player._pMagicResist;
	default: return 0;
	}
}

/// The strength-derived bonus of a ranged physical hit: whole for one class, half for the others.
int RangedDamageModifier(const Player &player)
{
	return player._pClass == FullRangedModifierClass ? player._pDamageMod : player._pDamageMod / 2;
}

int PlayerArmour(const Player &player)
{
	// Five points of dexterity give one of armour, rounded down: 53 dexterity adds 10.
	return player._pDexterity / 5 + player._pIAC + player._pIBonusAC;
}

bool IsStandingOrAttacking(const Player &player)
{
	// Only in these two modes do the hit functions draw a block roll for a player.
	return player._pMode == 0 || player._pMode == 4;
}

bool CanHitAsMonstersEnemy(const Monster &source, const Monster &target)
{
	// Two monsters can hurt each other when exactly one of them is a player's golem, or when
	// either is berserk.
	return IsPlayerGolem(source) != IsPlayerGolem(target) || source.hasFlag(MFLAG_BERSERK) || target.hasFlag(MFLAG_BERSERK);
}

void HitMonsterAt(Missile &missile, DamageType damageType, int minDamage, int maxDamage, bool shifted, Point tile, bool keepRange,
    std::optional<int> gapDirection)
{
	// A cell holds the monster's index plus one, with a sign: 5 and -5 both name index 4, and 0 is
	// an empty tile.
	const int cell = MonsterMap[tile.x][tile.y];
	if (cell == 0)
		return;
	const int index = std::abs(cell) - 1;
	if (index >= MaxMonsters)
		return;
	Monster &monster = Monsters[index];
	// With a gap direction, only a walking monster that crosses that very gap counts. Without one,
	// a negative cell is ignored unless its monster is petrified.
	const bool candidate = gapDirection
	    ? IsMonsterWalking(monster) && IsCrossingWallGap(missile, monster.tile(), ToPoint(monster.position.future), *gapDirection)
	    : cell > 0 || monster.mode == MonsterMode::Petrified;
	if (!candidate)
		return;
	bool hit = false;
	// The source decides the formula: -1 is a trap, a missile aimed at players has a monster
	// behind it, and anything else needs a source player. If the expected source cannot be found,
	// nothing is hit.
	if (missile.source == -1) {
		hit = OtherMissileHitMonster(monster, minDamage, maxDamage, missile.distance, missile.missileId, damageType, shifted);
	} else if (missile.targetKind == TargetKind::Players) {
		const Monster *source = GetMissileSourceMonster(missile);
		if (source != nullptr && CanHitAsMonstersEnemy(*source, monster))
			hit = OtherMissileHitMonster(monster, minDamage, maxDamage, missile.distance, missile.missileId, damageType, shifted);
	} else if (Player *player = GetMissileSourcePlayer(missile); player != nullptr) {
		hit = PlayerMissileHitMonster(*player, monster, minDamage, maxDamage, missile.distance, missile.missileId,
		    ToPoint(missile.position.start), damageType, shifted);
	}
	if (hit) {
		// keepRange lets a missile go on after a hit. Otherwise range 0 marks it as spent, which
		// both CheckMissileCollision and MoveMissileAndCheckCollision test.
		if (!keepRange)
			missile.range = 0;
		missile.hitFlag = true;
	}
}

/// A blocked hit under the expansion's rules turns the missile one of 16 directions aside.
void DeflectMissile(Missile &missile)
{
	const int rotation = GameRandomBelow(2) == 0 ? -1 : 1;
	// Arrow frames run from 1 to 16 and wrap at both ends. Turning frame 1 by -1 gives (1 + 15 -
	// 1) % 16 + 1 = 16, and frame 16 by +1 gives 1. Adding 15 keeps the left side of the remainder
	// from going negative.
	if (missile.graphic == static_cast<uint8_t>(MissileGraphicId::Arrow)) {
		// The arrow shows its 16 directions as the frames of one animation.
		missile.animFrame = ((missile.animFrame + 15 + rotation) % 16) + 1;
		return;
	}
	// Other graphics have as many directions as their sprite has frames. With 16, direction -1
	// becomes 15 and 16 becomes 0; with a single frame the direction stays 0.
	const int directions = missile.graphic < GetMissileDataCount() ? GetMissileSpriteData(missile.graphic).numFrames : 1;
	int direction = missile.direction + rotation;
	if (direction < 0)
		direction = std::max(directions - 1, 0);
	else if (direction >= directions)
		direction = 0;
	missile.direction = direction;
	SetMissileSprite(missile, missile.graphic);
}

void HitPlayerAt(Missile &missile, DamageType damageType, int minDamage, int maxDamage, bool shifted, Point tile, bool keepRange,
    std::optional<int> gapDirection)
{
	Player *player = FindPlayerAtTile(tile, !gapDirection.has_value());
	if (player == nullptr)
		return;
	if (gapDirection
	    && (!player->IsWalking()
	        || !IsCrossingWallGap(missile, ToPoint(player->position.tile), ToPoint(player->position.future), *gapDirection)))
		return;
	bool blocked = false;
	bool hit = false;
	// No monster is passed on for these missiles, so MissileHitPlayer uses its formulas without a
	// source. byPlayer is set only when a real source stands behind a missile that hits both
	// kinds.
	if (missile.targetKind == TargetKind::Both || missile.source == -1) {
		const bool byPlayer = missile.targetKind == TargetKind::Both && missile.source != -1;
		hit = MissileHitPlayer(*player, nullptr, missile.distance, minDamage, maxDamage, missile.missileId, damageType, shifted, byPlayer, blocked);
	} else if (missile.targetKind == TargetKind::Players) {
		hit = MissileHitPlayer(*player, GetMissileSourceMonster(missile), missile.distance, minDamage, maxDamage, missile.missileId,
		    damageType, shifted, false, blocked);
	} else if (Player *caster = GetMissileSourcePlayer(missile); caster != nullptr && caster != player) {
		// The caster is excluded by comparing pointers, so a player's own missile cannot hit him
		// through this branch.
		hit = PlayerMissileHitPlayer(*caster, *player, minDamage, maxDamage, missile.distance, missile.missileId, damageType, shifted, blocked);
	}
	if (!hit)
		return;
	// A deflected missile keeps its range and flies on. Without the expansion's rules, a blocked
	// missile is spent like one that hit.
	if (AshmournActive && blocked)
		DeflectMissile(missile);
	else if (!keepRange)
		missile.range = 0;
	missile.hitFlag = true;
}

void HitTerrainAt(Missile &missile, Point tile, bool keepRange)
{
	DungeonObject *object = FindObjectAtTile(tile, true);
	// An object stops the missile only if missilesPass is unset; the piece flags of the tile can
	// stop it on their own.
	const bool objectStops = object != nullptr && !object->missilesPass;
	if ((TilePieceFlags(tile) & PieceBlocksMissiles) == 0 && !objectStops)
		return;
	if (object != nullptr && object->breakState == 1)
		GetObjectServices().BreakCross(*object);
	if (!keepRange)
		missile.range = 0;
	// Cleared so that MoveMissileAndCheckCollision sees a wall and not a creature. As terrain is
	// tried last, this also overrides a hit on a creature standing on the same tile.
	missile.hitFlag = false;
}

uint16_t OccupancyAt(WorldTilePosition tile)
{
	if (tile.x >= MapSize || tile.y >= MapSize)
		return 0;
	// Combines both maps into one number that is 0 on an empty tile. Callers only compare it with
	// an earlier value to notice a change, and do not read an index from it.
	return static_cast<uint16_t>(static_cast<int16_t>(PlayerMap[tile.x][tile.y]) ^ MonsterMap[tile.x][tile.y]);
}

} // namespace

void CheckMissileCollision(Missile &missile, DamageType damageType, int minDamage, int maxDamage, bool shifted, Point tile,
    bool keepRange, std::optional<int> gapDirection)
{
	// Tiles off the map are dropped first, because the steps below index the maps directly.
	if (!InMonsterMap(tile))
		return;
	// All three run even if an earlier one has spent the missile, so a monster and a player on one
	// tile can both be hit.
	HitMonsterAt(missile, damageType, minDamage, maxDamage, shifted, tile, keepRange, gapDirection);
	HitPlayerAt(missile, damageType, minDamage, maxDamage, shifted, tile, keepRange, gapDirection);
	HitTerrainAt(missile, tile, keepRange);
	if (missile.range != 0)
		return;
	const auto row = static_cast<uint8_t>(missile.missileId);
	// A hitSound of -1 means the missile ends silently.
	if (row < MissileDataTable.size() && MissileDataTable[row].hitSound != -1)
		GetMissileServices().PlaySfxAtPosition(MissileDataTable[row].hitSound, ToPoint(missile.position.tile), true);
}

void MoveMissileAndCheckCollision(Missile &missile, DamageType damageType, int minDamage, int maxDamage, bool ignoreStartTile,
    bool stopBeforeFailedTile)
{
	const auto row = static_cast<uint8_t>(missile.missileId);
	const bool blockable = row < MissileDataTable.size() && MissileDataTable[row].movementDistribution == MissileMovementDistribution::Blockable;
	const Point start = ToPoint(missile.position.start);
	const bool moved = MoveMissile(
	    missile,
	    [&](Point tile) {
		    // Lets a missile leave its start tile without hitting whatever stands there.
		    if (ignoreStartTile && tile == start)
			    return true;
		    CheckMissileCollision(missile, damageType, minDamage, maxDamage, false, tile, false);
		    // Still in flight: nothing was hit, or the hit was deflected.
		    if (missile.range != 0)
			    return true;
		    // The missile is spent here. A Blockable one fails the tile when it struck a creature;
		    // other kinds fail it only if the tile itself blocks missiles.
		    if (missile.hitFlag && blockable)
			    return false;
		    return !IsMissileBlockedAt(tile);
	    },
	    stopBeforeFailedTile);
	// Read after the move, since the tile may have changed.
	const uint16_t occupancy = OccupancyAt(missile.position.tile);
	// Something walked into the tile of a missile that stayed on it.
	if (!moved && occupancy != missile.lastCollisionTarget)
		CheckMissileCollision(missile, damageType, minDamage, maxDamage, false, ToPoint(missile.position.tile), false);
	// Remembered even when no check ran, so an unchanged occupant is not hit again by the check
	// above on the next tick.
	missile.lastCollisionTarget = occupancy;
}

int GetPlayerRangedToHit(const Player &player)
{
	return GetClassCombatData(player._pClass).baseRangedToHit + player._pLevel + player._pIBonusToHit + player._pDexterity;
}

bool PlayerMissileHitMonster(Player &player, Monster &monster, int minDamage, int maxDamage, int distance, MissileID missile,
    Point startTile, DamageType damageType, bool shifted)
{
	MonsterServices &monsters = GetMonsterServices();
	// Monsters that cannot be hit or are immune leave before any random number is drawn.
	if (!monsters.CanMonsterBeHit(monster) || monsters.IsMonsterImmune(monster, MissileKind(missile), DamageKind(damageType)))
		return false;
	int roll = GameRandomBelow(100);
	const bool arrow = IsArrowMissile(missile);
	int hit;
	if (arrow) {
		const int piercing = player._pIEnAc;
		// Piercing adds straight to the chance without the expansion. With it, piercing reduces
		// armour instead: armour 60 becomes 45 at 1, 30 at 2 and 15 at 3. The shift is capped at
		// 31 because a larger one is undefined for a 32-bit int.
		hit = GetPlayerRangedToHit(player) + (AshmournActive ? 0 : piercing);
		int armour = monster.armorClass;
		if (piercing > 0 && AshmournActive)
			armour = piercing == 1 ? armour - armour / 4 : armour >> std::min(piercing - 1, 31);
		// Distance counts by its square for arrows: 4 tiles cost 8 points and 10 tiles cost 50.
		// Magic loses one point per tile.
		hit -= distance * distance / 2 + armour;
	} else {
		hit = GetClassCombatData(player._pClass).baseMagicToHit + player._pMagic - 2 * GetMonsterLevel(monster, GameDifficulty) - distance;
	}
	hit = std::clamp(hit, 5, 95);
	// The chance is at least 5 after the clamp, so a roll of 0 always hits a petrified monster.
	// The number is still drawn above.
	if (monster.mode == MonsterMode::Petrified)
		roll = 0;
	// Tested before the roll is compared: when this returns true, the call reports a hit without
	// dealing damage, even on a roll that would have missed.
	if (WakeGargoyle(monster))
		return true;
	if (roll >= hit)
		return false;

	int damage;
	if (missile == MissileID::BoneSpirit) {
		// A third of the remaining life in whole points, which the shift below turns back into
		// 64ths. Life 6400 gives 2133, then 33 points.
		damage = monster.life / 3 >> 6;
	} else {
		damage = RollDamage(minDamage, maxDamage);
	}
	if (arrow && damageType == DamageType::Physical) {
		// The percentage applies to the rolled damage alone, before the flat bonuses. A roll of 10
		// with 50 percent, 3 flat and a modifier of 4 gives 22, or 66 when tripled.
		damage += damage * player._pIBonusDam / 100 + player._pIBonusDamMod + RangedDamageModifier(player);
		if (monster.data().monsterClass == MonsterClass::Demon && HasItemEffect(player, ItemSpecialEffect::TripleDemonDamage))
			damage *= 3;
	}
	const bool resisted = monsters.IsMonsterResistant(monster, MissileKind(missile), DamageKind(damageType));
	// Unshifted damage is in whole points and becomes 64ths here; shifted damage is already in
	// that unit.
	if (!shifted)
		damage <<= 6;
	if (resisted)
		damage >>= 2;

	// If neither test holds, life is not lowered here, but the steps below still run on its
	// current value.
	if (CarriesOutHitsOf(player) || IsCompanionPlayer(player))
		monsters.ApplyMonsterDamage(DamageKind(damageType), monster, damage);

	// Life is in 64ths, so 63 or less is under one point and counts as dead. The test must follow
	// the damage.
	if (monster.life <= 63) {
		monsters.KillMonsterByPlayer(monster, player, true);
	} else if (resisted) {
		// A resisted hit is credited to the player and heard, but causes no knockback or hit
		// reaction.
		TagMonsterHitBy(monster, player);
		PlayMonsterSound(monster, MonsterSound::Hit);
	} else {
		if (monster.mode != MonsterMode::Petrified && arrow && HasItemEffect(player, ItemSpecialEffect::Knockback))
			KnockMonsterBack(monster, startTile);
		if (monster.type().typeId != MT_GOLEM)
			monsters.StartMonsterHitByPlayer(monster, player, damage);
	}

	// A monster that was not alert is roused and given the attacker's tile as the last known
	// position.
	if (monster.alertTicks == 0) {
		monster.alertTicks = 255;
		monster.position.last = player.position.tile;
	}
	return true;
}

bool OtherMissileHitMonster(Monster &monster, int minDamage, int maxDamage, int distance, MissileID missile, DamageType damageType,
    bool shifted)
{
	MonsterServices &monsters = GetMonsterServices();
	if (!monsters.CanMonsterBeHit(monster) || monsters.IsMonsterImmune(monster, MissileKind(missile), DamageKind(damageType)))
		return false;
	const int roll = GameRandomBelow(100);
	// Armour 40 at distance 5 gives 45. Arrows and magic share this formula.
	const int hit = std::clamp(90 - monster.armorClass - distance, 5, 95);
	if (WakeGargoyle(monster))
		return true;
	if (roll >= hit && monster.mode != MonsterMode::Petrified)
		return false;
	const bool resisted = monsters.IsMonsterResistant(monster, MissileKind(missile), DamageKind(damageType));
	int damage = RollDamage(minDamage, maxDamage);
	if (!shifted)
		damage <<= 6;
	if (resisted)
		damage /= 4;
	// Damage is applied without the ownership test that player missiles go through.
	monsters.ApplyMonsterDamage(DamageKind(damageType), monster, damage);
	if (monster.life <= 63)
		monsters.KillMonster(monster, monster.facing, true);
	else if (resisted)
		PlayMonsterSound(monster, MonsterSound::Hit);
	else if (monster.type().typeId != MT_GOLEM)
		monsters.StartMonsterHit(monster, damage);
	return true;
}

bool MissileHitPlayer(Player &player, Monster *source, int distance, int minDamage, int maxDamage, MissileID missile,
    DamageType damageType, bool shifted, bool byPlayer, bool &blocked)
{
	// Reset before the early returns, so the caller never reads a stale block.
	blocked = false;
	const bool arrow = IsArrowMissile(missile);
	if (player.IsDead() || player._pInvincible || (IsEthereal(player) && arrow))
		return false;
	const int roll = GameRandomBelow(100);
	const int level = source != nullptr ? GetMonsterLevel(*source, GameDifficulty) : 0;
	int hit;
	if (arrow) {
		const int armour = PlayerArmour(player);
		// With hit chance 60, monster level 20, player level 18, distance 4 and armour 50, this is
		// 60 + 26 - 50 = 36. Without a source the same shot gets 100 - 8 - 25 = 67.
		if (source != nullptr)
			hit = GetMonsterServices().GetMonsterHitChance(*source, GameDifficulty) + 2 * (level + 15 - player._pLevel - distance) - armour;
		else
			hit = 100 - 2 * distance - armour / 2;
	} else {
		hit = source != nullptr ? 2 * (level + 20 - player._pLevel - distance) : 40;
	}
	// The deepest levels raise the least chance of being hit. There is no upper clamp, so a chance
	// of 100 or more always hits.
	const int minimum = CurrentLevel == 16 ? 30 : CurrentLevel == 15 ? 25
	    : CurrentLevel == 14                                         ? 20
	                                                                 : 10;
	hit = std::max(hit, minimum);

	// 100 means no block, since the block chance never exceeds 100 and the roll must be below it.
	int blockRoll = 100;
	if (IsStandingOrAttacking(player) && player._pCanBlock)
		blockRoll = GameRandomBelow(100);
	// Set after the draw, so an unblockable missile still uses up the same random number.
	if (shifted || missile == MissileID::AcidPuddle)
		blockRoll = 100;
	int blockChance = player._pDexterity + GetClassCombatData(player._pClass).blockBonus;
	if (source != nullptr)
		blockChance += 2 * (player._pLevel - level);
	blockChance = std::clamp(blockChance, 0, 100);
	const int resistance = PlayerResistance(player, damageType);

	if (roll >= hit)
		return false;

	int damage;
	if (missile == MissileID::BoneSpirit) {
		damage = player._pHitPoints / 3;
	} else {
		// Halving applies only when no source monster was passed in.
		const bool halved = source == nullptr && HasItemEffect(player, ItemSpecialEffect::HalfTrapDamage);
		if (shifted) {
			damage = RollDamage(minDamage, maxDamage);
			if (halved)
				damage /= 2;
			damage += player._pIGetHit;
		} else {
			// Scaling the limits before the roll allows fractions of a point: 2 to 5 draws from
			// 128 to 320. The item modifier is scaled to match, while the shifted branch adds it
			// unscaled.
			damage = RollDamage(minDamage * 64, maxDamage * 64);
			if (halved)
				damage /= 2;
			damage += player._pIGetHit * 64;
		}
		// At least one whole point, before resistance. The cut below can bring it under that.
		damage = std::max(damage, 64);
	}

	MissileServices &services = GetMissileServices();
	// A player with resistance to this damage cannot block it unless the expansion is active. A
	// block counts as a hit but skips damage and monster effects; the flag lets HitPlayerAt
	// deflect the missile.
	if (blockRoll < blockChance && (resistance <= 0 || AshmournActive)) {
		const int direction = source != nullptr ? DirectionTo(ToPoint(player.position.tile), source->tile()) : player._pDir;
		services.StartPlayerBlock(player, direction);
		blocked = true;
		return true;
	}

	if (source != nullptr)
		GetMonsterServices().ApplyMonsterHitEffects(*source, player);
	// 1000 at 75 resistance becomes 250. A negative resistance does not raise the damage.
	if (resistance > 0)
		damage -= damage * resistance / 100;
	if (CarriesOutHitsOf(player) || IsCompanionPlayer(player))
		services.ApplyPlayerDamage(damageType, player, 0, 0, damage, byPlayer);
	// Checked after the damage, so a player who has just died gets neither speech nor hit
	// reaction.
	if (!player.IsDead()) {
		if (resistance > 0)
			services.PlayerSpeak(player, ResistedHitSpeech);
		else
			services.StartPlayerHit(player, damage, false);
	}
	return true;
}

bool PlayerMissileHitPlayer(Player &attacker, Player &target, int minDamage, int maxDamage, int distance, MissileID missile,
    DamageType damageType, bool shifted, bool &blocked)
{
	if (!MultiplayerFlag)
		return false;
	if (!*OptionsInstance().Gameplay.friendlyFire && attacker._pFriendlyMode)
		return false;
	blocked = false;
	const bool arrow = IsArrowMissile(missile);
	// Matters only for targets in mode 3, which cannot be hit on the arena levels.
	const bool inArena = target._pOnSetLevel && target.plrlevel >= SL_ARENA_CHURCH && target.plrlevel <= SL_ARENA_CIRCLE_OF_LIFE;
	if ((inArena && target._pMode == 3) || target._pInvincible || missile == MissileID::HolyBolt || (IsEthereal(target) && arrow))
		return false;
	const int resistance = PlayerResistance(target, damageType);
	const int roll = GameRandomBelow(100);
	int hit;
	if (arrow)
		hit = GetPlayerRangedToHit(attacker) - distance * distance / 2 - PlayerArmour(target);
	else
		hit = GetClassCombatData(attacker._pClass).baseMagicToHit + attacker._pMagic - 2 * target._pLevel - distance;
	hit = std::clamp(hit, 5, 95);
	if (roll >= hit)
		return false;

	int blockRoll = 100;
	// The block roll is drawn before the hit is known to succeed only in MissileHitPlayer; here a
	// miss has already returned.
	if (!shifted && IsStandingOrAttacking(target) && target._pCanBlock)
		blockRoll = GameRandomBelow(100);
	const int blockChance
	    = std::clamp(target._pDexterity + GetClassCombatData(target._pClass).blockBonus + 2 * (target._pLevel - attacker._pLevel), 0, 100);

	int damage;
	if (missile == MissileID::BoneSpirit) {
		// Together with the halving below, this takes a sixth of the target's hit points if the
		// missile is no arrow: 6000 gives 2000, then 1000.
		damage = target._pHitPoints / 3;
	} else {
		damage = RollDamage(minDamage, maxDamage);
		if (arrow && damageType == DamageType::Physical)
			damage += RangedDamageModifier(attacker) + damage * attacker._pIBonusDam / 100 + attacker._pIBonusDamMod;
		if (!shifted)
			damage <<= 6;
	}
	if (!arrow)
		damage /= 2;

	MissileServices &services = GetMissileServices();
	MultiplayerServices &net = GetMultiplayerServices();
	const uint8_t targetIndex = PlayerIndexOf(target);
	if (resistance >= 1) {
		// A softened hit is never blocked.
		if (IsAuthoritativeFor(attacker))
			net.SendPlayerDamageCommand(true, targetIndex, static_cast<uint32_t>(damage - damage * resistance / 100), static_cast<uint8_t>(damageType));
		services.PlayerSpeak(target, ResistedHitSpeech);
		return true;
	}
	if (blockRoll < blockChance) {
		services.StartPlayerBlock(target, DirectionTo(ToPoint(target.position.tile), ToPoint(attacker.position.tile)));
		blocked = true;
		return true;
	}
	// Damage is sent as a command instead of being applied here, and only where this game is
	// authoritative for the attacker. The hit reaction starts either way.
	if (IsAuthoritativeFor(attacker))
		net.SendPlayerDamageCommand(true, targetIndex, static_cast<uint32_t>(damage), static_cast<uint8_t>(damageType));
	services.StartPlayerHit(target, damage, false);
	return true;
}

bool IsCrossingWallGap(const Missile &missile, Point targetTile, Point targetNextTile, int direction)
{
	const Point tile = ToPoint(missile.position.tile);
	const Point step = DirectionOffset(direction);
	const Point next { tile.x + step.x, tile.y + step.y };
	// Crossing counts both ways: from the missile's tile to its neighbour, or from the neighbour
	// into the missile's tile.
	return (targetTile == tile && targetNextTile == next) || (targetTile == next && targetNextTile == tile);
}

Monster *FindVisibleMonsterNear(Point tile, int radius)
{
	Monster *found = nullptr;
	// The search starts at ring 1, so the centre tile is left out. Returning true goes on to the
	// next tile, and false ends the search at the first match.
	CrawlRings(1, radius, [&](Point displacement) {
		const Point candidate { tile.x + displacement.x, tile.y + displacement.y };
		if (!InMonsterMap(candidate))
			return true;
		const int cell = MonsterMap[candidate.x][candidate.y];
		// Negative cells are skipped, as are monsters behind solid tiles. The upper bound protects
		// the table lookup below.
		if (cell <= 0 || cell > MaxMonsters || IsPathBlockedBySolid(tile, candidate))
			return true;
		found = &Monsters[cell - 1];
		return false;
	});
	return found;
}

int RollSourceMonsterDamage(const Missile &missile)
{
	const Monster *source = GetMissileSourceMonster(missile);
	// Without a source monster the damage is 0 and no random number is drawn.
	if (source == nullptr)
		return 0;
	return RollDamage(source->minDamage, source->maxDamage);
}

} // namespace morvellian
