#pragma once
// The missiles' services: what level creation and the game loop call, and what the missile code asks of
// the Parts that are not built yet.
//
// Callers reach them through `GetMissileServices()`. Real: clearing the level's missiles and the per-tick
// walk, and the players' damage and reactions to hits (the players' own). Least until the companions
// exist: no player is a companion, and the cursor spells' interface steps do nothing. Tests install a recording or scripted implementation with
// `SetMissileServices`.
#include <cstdint>
#include <optional>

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

	// Players: their damage, block, hit recovery and speech.
	/// Damage of whole points plus 1/64 points, leaving at least `minimumLife` whole points.
	virtual void ApplyPlayerDamage(DamageType type, Player &player, int wholePoints, int minimumLife, int fraction, bool byPlayer);
	virtual void StartPlayerBlock(Player &player, int direction);
	virtual void StartPlayerHit(Player &player, int damage, bool forced);
	virtual void PlayerSpeak(Player &player, int speech);
	/// The local player stepped into a portal (its command 26 was sent): the level change of the player's
	/// own machine. Least: nothing, until the player actions install theirs.
	virtual void EnterPortal(Player &player, int portal) { (void)player, (void)portal; }
	/// The pending repeated mouse action and the held button are forgotten (a magic circle moved the local
	/// player). Least: there are none, until the game installs its own.
	virtual void ClearHeldMouseActions() { }
	/// The effect at a tile, with a random variant when asked.
	virtual void PlaySfxAtPosition(int16_t effect, Point tile, bool randomVariant);

	// The interface's side of the spells that arm the cursor. Least until the controls exist: the mouse is
	// the pointing device, and no object lies under the cursor.
	virtual bool IsMouseActivePointer() { return true; }
	/// The controller cursor goes to the first inventory slot.
	virtual void FocusControllerOnInventory() { }
	/// The armed cursor's action applies to what the controller targets.
	virtual void UseCursorActionOnTarget() { }
	/// The target tile of the cursor when an object lies under it.
	virtual std::optional<Point> ObjectTileUnderCursor() { return std::nullopt; }
};

MissileServices &GetMissileServices();
/// Installs the services (null: the built-in ones); returns the previous installed ones.
MissileServices *SetMissileServices(MissileServices *services);

} // namespace morvellian
