#pragma once
// Spell casting rules that need only the player's own record: the spell level, whether a spell can be
// cast now and what it costs, the scroll, rune and staff sources of spells and their consumption, the
// readied staff spell, and the healing of another player. Creating the spell's missiles and the local
// player's cast request are the player actions' (player_actions/spell_casting.hpp).
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

/// Results of `CheckSpellCastable`.
enum class SpellCheckResult : uint8_t {
	Castable = 0,
	NotEnoughMana = 1,
	InvalidSpell = 2,
	NotHandCursor = 3,
};

/// max(0, bonus + learned level) for spells 0..63, else 0.
[[nodiscard]] int GetSpellLevel(const Player &player, SpellID spell);
/// The same for a spell id given as a number (0 for ids outside 0..63).
[[nodiscard]] int GetSpellLevel(const Player &player, int spell);
/// The bit of a spell id in the players' spell masks (0 for ids outside 1..64).
[[nodiscard]] uint64_t SpellBit(int spell);
[[nodiscard]] inline uint64_t SpellBit(SpellID spell)
{
	return SpellBit(static_cast<int>(spell));
}
[[nodiscard]] SpellCheckResult CheckSpellCastable(const Player &player, SpellID spell, uint8_t spellType, bool ignoreCursor);
/// The mana the spell costs the player now, in 1/64 points.
[[nodiscard]] int GetManaCost(const Player &player, SpellID spell);
[[nodiscard]] bool IsWallSpell(SpellID spell);
/// 0 (no item), 7..46 (an inventory entry) or 47..54 (a belt slot).
[[nodiscard]] bool IsValidSpellSource(int location);
/// A scroll or rune of the spell waits for a target tile.
[[nodiscard]] bool IsTargetedScrollSpell(SpellID spell);
/// Some inventory entry, else belt slot, is a scroll of the spell or the rune whose kind is the spell.
[[nodiscard]] bool HasScrollOrRuneOf(const Player &player, SpellID spell);
/// In town only spells with the town flag; and the player has a scroll or rune of the spell.
[[nodiscard]] bool CanCastSpellHere(const Player &player, SpellID spell);
/// The left hand holds a staff (or a unique kind) of the spell with charges left.
[[nodiscard]] bool HasStaffCharges(const Player &player, SpellID spell);
/// Whether the queued spell can still be cast by its kind (scroll, charges, or mana).
[[nodiscard]] bool CanStartQueuedSpell(const Player &player);
/// Removes the scroll or rune that supplied the executed spell; a source outside 0, 7..54 is fatal.
void ConsumeScroll(Player &player);
/// Takes one charge from the left-hand staff that supplied the executed spell.
void ConsumeStaffCharge(Player &player);
/// Readies the spell of a charged staff in a hand slot (when forced, or when nothing valid is readied).
void ReadyStaffSpell(Player &player, BodySlot slot, bool force);
/// The heal-other spell's effect on the target.
void HealOtherPlayer(Player &caster, Player &target);

} // namespace morvellian
