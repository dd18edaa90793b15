#pragma once
// The missiles' services: what level creation and the game loop call, and what the missile code asks of
// the Parts that are not built yet.
//
// Callers reach them through `GetMissileServices()`. Real: clearing the level's missiles and the per-tick
// walk. Least until their owners exist (noted at each method): the player's reactions to hits and the
// damage to players. Tests install a recording or scripted implementation with `SetMissileServices`.
#include <cstdint>

#include "utils/rectangle.hpp"
#include "world/missile_data.hpp"

namespace morvellian {

struct Player;

class MissileServices {
public:
	virtual ~MissileServices() = default;

	/// A level is about to be built (`ClearMissiles`).
	virtual void ClearMissiles();
	/// Once per tick (`ProcessMissiles`).
	virtual void UpdateMissiles();

	// Players. Least: damage lowers life down to the floor (no mana shield, no death), a hit player neither
	// blocks, staggers nor speaks, and no player is a companion.
	/// Damage of whole points plus 1/64 points, leaving at least `minimumLife` whole points.
	virtual void ApplyPlayerDamage(DamageType type, Player &player, int wholePoints, int minimumLife, int fraction, bool byPlayer);
	virtual void StartPlayerBlock(Player &player, int direction) { (void)player, (void)direction; }
	virtual void StartPlayerHit(Player &player, int damage, bool forced) { (void)player, (void)damage, (void)forced; }
	virtual void PlayerSpeak(Player &player, int speech) { (void)player, (void)speech; }
	virtual bool IsCompanionPlayer(const Player &player) { (void)player; return false; }
	/// The effect at a tile, with a random variant when asked.
	virtual void PlaySfxAtPosition(int16_t effect, Point tile, bool randomVariant);
};

MissileServices &GetMissileServices();
/// Installs the services (null: the built-in ones); returns the previous installed ones.
MissileServices *SetMissileServices(MissileServices *services);

} // namespace morvellian
