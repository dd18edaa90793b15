#pragma once
// The attribute rules of a hero: base life and mana from the class factors, the class limits of the four
// base attributes, changing an attribute within them (with the life or mana it carries), setting a base
// attribute received from another machine, the room left to the limits, and the scrolls of a spell the
// hero carries. Life and mana are in 1/64 units; the class factors already are.
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

enum class CharacterAttribute : uint8_t {
	Strength = 0,
	Magic = 1,
	Dexterity = 2,
	Vitality = 3
};

[[nodiscard]] int32_t calculateBaseLife(const Player &player);
[[nodiscard]] int32_t calculateBaseMana(const Player &player);

/// The class limit, the base value and the value with item bonuses; any other attribute value ends the
/// program with "Unsupported attribute".
[[nodiscard]] int32_t GetMaximumAttributeValue(const Player &player, CharacterAttribute attribute);
[[nodiscard]] int32_t GetBaseAttributeValue(const Player &player, CharacterAttribute attribute);
[[nodiscard]] int32_t GetCurrentAttributeValue(const Player &player, CharacterAttribute attribute);

/// Changes base and current value by the delta, limited so that the base stays within 0 .. the class
/// limit; magic also changes mana and vitality life by the delta's share. The item totals are recomputed
/// and, with `announce`, the local player's new base value is sent (commands 63 to 66).
void ModifyPlayerStrength(Player &player, int delta, bool announce = true);
void ModifyPlayerMagic(Player &player, int delta, bool announce = true);
void ModifyPlayerDexterity(Player &player, int delta, bool announce = true);
void ModifyPlayerVitality(Player &player, int delta, bool announce = true);
void ModifyPlayerAttribute(Player &player, CharacterAttribute attribute, int delta, bool announce = true);

/// A base value from another machine: magic also sets the mana maxima, vitality the life maxima; nothing
/// is sent.
void SetPlayerBaseStrength(Player &player, int value);
void SetPlayerBaseMagic(Player &player, int value);
void SetPlayerBaseDexterity(Player &player, int value);
void SetPlayerBaseVitality(Player &player, int value);

/// The sum over the four attributes of (class limit - base value), negative terms included.
[[nodiscard]] int32_t GezOzudadingAttributeRoom(const Player &player);
/// Base attributes above the limit become the limit, negative ones 0.
void ClampBaseAttributes(Player &player);
/// Scroll items of the spell in the inventory list and the belt, usable or not.
[[nodiscard]] int CountScrollsOfSpell(const Player &player, SpellID spell);

} // namespace morvellian
