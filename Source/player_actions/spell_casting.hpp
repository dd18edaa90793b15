#pragma once
// The local player's cast request and the cast itself: `TryCastSpell` checks where the pointer is,
// whether the spell may be cast here and whether the hero can pay, speaks a class speech when not, and
// otherwise sends the matching command; `CastSpell` creates the spell's missiles on the casting frame and
// pays its price (mana, a scroll or rune, a staff charge, or life for two spells). A spell whose missile
// cannot be created costs nothing. The player's own rules (castability, mana cost, sources) are in
// players/player_spells.hpp.
#include <cstdint>
#include <optional>

#include "players/player.hpp"
#include "utils/rectangle.hpp"
#include "view/animation.hpp"

namespace morvellian {

/// The kinds of world action a held click last started, as the input layer keeps them.
enum class MouseAction : uint8_t {
	None = 0,
	SpellAtTile = 2,
	SpellAtMonster = 3,
	SpellAtPlayer = 4,
};

/// The local player's request to cast. Returns the mouse action the input layer records (none: it keeps
/// what it had).
std::optional<MouseAction> TryCastSpell(bool shiftHeld, SpellID spell, uint8_t spellType);
/// Creates the spell's missiles from the source to the target and pays for them.
void CastSpell(Player &player, SpellID spell, Point source, Point target, int spellLevel);
/// The caster's resurrect beam on the target's tile.
void SpawnResurrectBeam(const Player &caster, const Player &target);
/// A missile of the player toward the tile; true when one was created.
bool SpawnPlayerMissile(const Player &player, Point from, Point to, Direction direction, int missile, int damage, int spellLevel = 0);

} // namespace morvellian
