#pragma once
// What the pad asks of the hero in the world: a step in the held direction each game tick, and the
// primary, secondary and spell actions on the pad's targets, sent as the same network commands that
// mouse clicks send; with them the belt potions and the quick cast of a hotkeyed spell that the keyboard
// shares, and the tests that block pad gameplay or hold the hero in place.
#include "game/controller_input.hpp"

namespace morvellian {

struct Player;

/// Once per game tick.
void WalkWithPad();
void DoPadPrimaryAction();
void DoPadSecondaryAction();
void DoPadSpellAction();
void AttackPadTarget();
/// Uses the first fitting belt item: kind 0 healing, 1 mana.
void UseBeltPotion(int kind);
/// Casts the spell of hotkey slot 0..11 at once.
void CastHotkeySpell(int slot);
bool DropHeldItemForPad();
bool TryCloseInventoryForPad();
void AimSpellForPad(int spell);

[[nodiscard]] bool IsGameplayInputBlocked();
[[nodiscard]] bool IsStandGroundHeld();
[[nodiscard]] bool IsStickDeflected();
void StepHeroTowards(Player &player, AxisDirection direction);
/// A diagonal step (directions 0, 2, 4, 6) between two tiles of which neither is free.
[[nodiscard]] bool IsDiagonalStepBlocked(Point tile, int direction);

/// The hero is on an arena level (set levels 6 to 8).
[[nodiscard]] bool IsOnArenaLevel();
/// The game direction of an axis direction (up 4, down 0, left 2, right 6 and the diagonals); -1 for none.
[[nodiscard]] int GameDirectionOf(AxisDirection direction);

} // namespace morvellian
