#pragma once
// Monster combat: starting the attack modes, hit chances, which monsters can be hit and what they resist,
// melee hits on players and on other monsters (golems and berserkers fight monsters), the drains some
// uniques inflict, how a hit monster reacts (it staggers only above a damage threshold), how a monster
// dies, who gets its experience, what it drops, the quest events of its death, and the end of a charge.
//
// Damage is in 1/64 points; a monster with 63 or less is dead. Every draw from the game random generator
// is part of the behaviour and made in the order the rules give.
#include <cstdint>

#include "monsters/monster.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// Damage kinds of missiles.
enum class MonsterDamageKind : uint8_t {
	Physical = 0,
	Fire = 1,
	Lightning = 2,
	Magic = 3,
	Acid = 4
};

// Mode starters: each sets the future and old tile to the tile.
void StartMonsterAttack(Monster &monster);
void StartMonsterRangedAttack(Monster &monster, int missile, int damage);
void StartMonsterSpecialRangedAttack(Monster &monster, int missile, int damage);
void StartMonsterSpecialAttack(Monster &monster);
void StartMonsterSpecialStand(Monster &monster, int direction);

/// A player's golem's own chance, else the type's (or the unique's custom one), plus 85 or 120 by
/// difficulty.
[[nodiscard]] int GetMonsterHitChance(const Monster &monster, int difficulty);
[[nodiscard]] bool CanMonsterBeHit(const Monster &monster);
[[nodiscard]] bool IsMonsterResistant(const Monster &monster, int missile, MonsterDamageKind kind);
[[nodiscard]] bool IsMonsterImmune(const Monster &monster, int missile, MonsterDamageKind kind);

/// The hit reaction: the hit sound, and hit recovery when the damage reaches the monster's level + 3 in
/// whole points (any damage for the four sneaking types).
void StartMonsterHit(Monster &monster, int damage);
/// The same after a player's hit: a big hit turns the monster on that player.
void StartMonsterHitByPlayer(Monster &monster, Player &player, int damage);
void KillMonsterByPlayer(Monster &monster, Player &player, bool send);
/// Removes the player's own golem, with the kill messages.
void KillPlayerGolem(Monster &monster);
/// A death another machine reports.
void SyncMonsterDeathAt(Monster &monster, Point tile, Player &player);
/// Experience, kill count, loot, death animation, quest events and the fleeing of nearby fallen ones.
void KillMonster(Monster &monster, int direction, bool send);
/// Per tick in the Death mode: the corpse on the last frame, or the final boss's slow ending.
void MonsterDeathStep(Monster &monster);
/// Level 24's boss loses half its life, 50 armour and its resistances.
void WeakenDaRazo();
/// A charge that stopped at `stopTile`: the charger stands there and hits what the charge ran into on
/// `missileTile` (its start was `missileStart`, its direction `direction`).
void EndMonsterCharge(Monster &monster, int direction, Point stopTile, Point missileTile, Point missileStart);

/// Per tick in the MeleeAttack mode; true when the mode ended.
bool MonsterAttackStep(Monster &monster);
/// The monster's strike on its enemy (a monster when it targets monsters, else a player).
void AttackMonsterEnemy(Monster &monster, int hitChance, int minDamage, int maxDamage);
void MonsterAttackMonster(Monster &attacker, Monster &target, int hitChance, int minDamage, int maxDamage);
void MonsterAttackPlayer(Monster &monster, Player &player, int hitChance, int minDamage, int maxDamage);
/// The drains of attributes, maximum life and maximum mana, where this machine decides the player.
void ApplyMonsterHitEffects(const Monster &monster, Player &player);
/// What the monster leaves: its special uniques' items, else the regular drop.
void SpawnMonsterLoot(Monster &monster, bool send);
/// After the final boss's death: the beaten difficulty recorded, every player in the end mode and
/// invincible, then the game's own part (its loop stops and the ending is asked for).
void PrepareGameEnding();
/// The game's part of the ending, installed by the game loop; returns the previous handler.
using GameEndingHandler = void (*)();
GameEndingHandler SetGameEndingHandler(GameEndingHandler handler);

} // namespace morvellian
