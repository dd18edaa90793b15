#pragma once
// Whether a player's melee strike hits and for how much: `PlayerHitsMonster` against monsters (also for
// the two side tiles of a cleaving weapon) and `PlayerHitsPlayer` against players (with the target's
// chance to block). Also the actions that Survivors runs let a player perform without stopping: a strike,
// a shot or a cast launched while standing or walking, paced by a per-player cooldown and shown by the
// overlay animation. Every draw of the game generator is made in the order the rules give.
#include "players/player.hpp"
#include "utils/rectangle.hpp"
#include "view/animation.hpp"

namespace morvellian {

struct Monster;

/// The chance in percent (5..95) of the attacker's strike against the monster; `adjacent` for a cleaving
/// weapon's side targets.
[[nodiscard]] int PlayerMeleeHitChance(const Player &attacker, const Monster &monster, bool adjacent);
/// True when the strike hit (or a resting gargoyle woke and absorbed it).
bool PlayerHitsMonster(Player &attacker, Monster &monster, bool adjacent);
/// True when the strike hit or was blocked.
bool PlayerHitsPlayer(Player &attacker, Player &target);
/// A melee strike at an adjacent monster without leaving the current mode.
bool StrikeWhileMoving(Player &player, Point target, int damageOverride, bool forceCleave);
/// The overlay animation of the graphic, facing the target.
void StartOverlayToward(Player &player, player_graphic graphic, Point target);
/// The overlay animation, forced unless one of the same graphic and direction is running.
void StartOverlayIfNew(Player &player, player_graphic graphic, Direction direction);
/// Every player's cooldown to 0 (a Survivors run starts).
void ResetMoveActionCooldowns();
/// The Survivors action behind the attack, shot and cast commands; false when refused.
bool ActWhileMoving(Player &player, Point target, bool ranged, bool spell, Direction facing);
/// The ticks an action while moving waits at the game speed: 650 ms of game time, 800 ms for a cast.
[[nodiscard]] int MoveActionCooldownTicks(bool spell, int ticksPerSecond);

/// The weapon explosions of a fire or lightning weapon on the struck tile (damage rolled only on a hit).
void SpawnWeaponExplosions(Player &player, Point target, bool hit);
/// The arrow a bow shoots by the player's item effects, and its damage (a roll for the spectral arrow).
struct ArrowShot {
	int missile;
	int damage;
};
[[nodiscard]] ArrowShot ChooseArrow(Player &player);
/// Where one of the two extra arrows of multiple arrows flies: the target moved sideways by s (-1 or 1).
[[nodiscard]] Point SideArrowTarget(Point from, Point target, int s);

} // namespace morvellian
