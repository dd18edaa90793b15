/*
 * Turns changes to a hero's four base attributes into everything that depends on them. FieldsOf
 * maps an attribute to its current value, base value, class limit and network command, so one
 * ModifyPlayerAttribute serves the four named wrappers. That path clamps the delta, shifts the
 * values, moves mana or life along, recalculates the item totals and last announces the new base.
 * The SetPlayerBase functions store an absolute value instead and announce nothing.
 */
#include "players/player_attributes.hpp"

#include <algorithm>

#include "engine/fatal_error.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/class_data.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {

namespace {

// Holds member pointers rather than values, so one lookup result works on any player record and
// any class entry.
struct AttributeFields {
	int32_t Player::*current;
	int32_t Player::*base;
	uint8_t ClassAttributes::*limit;
	uint8_t command;
};

AttributeFields FieldsOf(CharacterAttribute attribute)
{
	switch (attribute) {
	case CharacterAttribute::Strength: return { &Player::_pStrength, &Player::_pBaseStr, &ClassAttributes::maxStr, CmdSetStrength };
	case CharacterAttribute::Magic: return { &Player::_pMagic, &Player::_pBaseMag, &ClassAttributes::maxMag, CmdSetMagic };
	case CharacterAttribute::Dexterity: return { &Player::_pDexterity, &Player::_pBaseDex, &ClassAttributes::maxDex, CmdSetDexterity };
	case CharacterAttribute::Vitality: return { &Player::_pVitality, &Player::_pBaseVit, &ClassAttributes::maxVit, CmdSetVitality };
	}
	// Reached when the value is none of the enumerators, for example a number cast to the type.
	FatalError("Unsupported attribute");
}

// GezOzudadingAttributeRoom and ClampBaseAttributes walk this list, so an attribute missing here
// would drop out of both.
constexpr CharacterAttribute AllAttributes[] = { CharacterAttribute::Strength, CharacterAttribute::Magic, CharacterAttribute::Dexterity,
	CharacterAttribute::Vitality };

} // namespace

// Item bonuses do not count, because the base vitality is used. If the factors were 128 per level,
// 64 per vitality and 1152 fixed, level 2 with vitality 25 would give 256 + 1600 + 1152 = 3008
// units, or 47 points.
int32_t calculateBaseLife(const Player &player)
{
	const ClassAttributes &attributes = GetClassAttributes(player._pClass);
	return attributes.lvlLife * player._pLevel + attributes.chrLife * player._pBaseVit + attributes.adjLife;
}

int32_t calculateBaseMana(const Player &player)
{
	const ClassAttributes &attributes = GetClassAttributes(player._pClass);
	return attributes.lvlMana * player._pLevel + attributes.chrMana * player._pBaseMag + attributes.adjMana;
}

int32_t GetMaximumAttributeValue(const Player &player, CharacterAttribute attribute)
{
	return GetClassAttributes(player._pClass).*FieldsOf(attribute).limit;
}

int32_t GetBaseAttributeValue(const Player &player, CharacterAttribute attribute)
{
	return player.*FieldsOf(attribute).base;
}

int32_t GetCurrentAttributeValue(const Player &player, CharacterAttribute attribute)
{
	return player.*FieldsOf(attribute).current;
}

void ModifyPlayerAttribute(Player &player, CharacterAttribute attribute, int delta, bool announce)
{
	const AttributeFields fields = FieldsOf(attribute);
	const int32_t limit = GetClassAttributes(player._pClass).*fields.limit;
	const int32_t base = player.*fields.base;
	// With base 50 and limit 55 a delta of 10 becomes 5. A base already above its limit is pulled
	// down even by a raise: base 60, limit 55 and delta 3 give -5. The inner max keeps the bounds
	// in the order std::clamp requires.
	delta = std::clamp(delta, -base, std::max(-base, limit - base));
	player.*fields.current += delta;
	player.*fields.base += delta;
	const ClassAttributes &classAttributes = GetClassAttributes(player._pClass);
	if (attribute == CharacterAttribute::Magic) {
		// Uses the clamped delta, so mana grows only by what the attribute really gained.
		const int32_t mana = delta * classAttributes.chrMana;
		player._pMaxManaBase += mana;
		player._pMaxMana += mana;
		// Under NoMana just the maxima move; current mana stays as it is.
		if (!HasAnyOf(player._pIFlags, ItemSpecialEffect::NoMana)) {
			player._pManaBase += mana;
			player._pMana += mana;
		}
	} else if (attribute == CharacterAttribute::Vitality) {
		const int32_t life = delta * classAttributes.chrLife;
		// All four values shift equally, so the gap between current and maximum life is unchanged.
		player._pHPBase += life;
		player._pMaxHPBase += life;
		player._pHitPoints += life;
		player._pMaxHP += life;
	}
	RecalculatePlayerItems(player, true);
	// Sends the resulting base, not the delta, so a receiver can store it directly. The address
	// comparison keeps changes to other players' records from being announced.
	if (announce && &player == LocalPlayer())
		GetMultiplayerServices().SendParam1Command(false, fields.command, player.*fields.base);
}

void ModifyPlayerStrength(Player &player, int delta, bool announce)
{
	ModifyPlayerAttribute(player, CharacterAttribute::Strength, delta, announce);
}

void ModifyPlayerMagic(Player &player, int delta, bool announce)
{
	ModifyPlayerAttribute(player, CharacterAttribute::Magic, delta, announce);
}

void ModifyPlayerDexterity(Player &player, int delta, bool announce)
{
	ModifyPlayerAttribute(player, CharacterAttribute::Dexterity, delta, announce);
}

void ModifyPlayerVitality(Player &player, int delta, bool announce)
{
	ModifyPlayerAttribute(player, CharacterAttribute::Vitality, delta, announce);
}

void SetPlayerBaseStrength(Player &player, int value)
{
	player._pBaseStr = value;
	RecalculatePlayerItems(player, true);
}

void SetPlayerBaseMagic(Player &player, int value)
{
	player._pBaseMag = value;
	// The maxima are replaced, not increased: value 20 with a factor of 64 sets both to 1280
	// before the recalculation.
	const int32_t mana = value * GetClassAttributes(player._pClass).chrMana;
	player._pMaxManaBase = mana;
	player._pMaxMana = mana;
	RecalculatePlayerItems(player, true);
}

void SetPlayerBaseDexterity(Player &player, int value)
{
	player._pBaseDex = value;
	RecalculatePlayerItems(player, true);
}

void SetPlayerBaseVitality(Player &player, int value)
{
	player._pBaseVit = value;
	const int32_t life = value * GetClassAttributes(player._pClass).chrLife;
	// Base life is set along with its maximum, so it starts out full.
	player._pHPBase = life;
	player._pMaxHPBase = life;
	RecalculatePlayerItems(player, true);
}

int32_t GezOzudadingAttributeRoom(const Player &player)
{
	int32_t room = 0;
	// An attribute over its limit reduces the sum: rooms of 10, 5, 0 and -3 give 12.
	for (const CharacterAttribute attribute : AllAttributes)
		room += GetMaximumAttributeValue(player, attribute) - GetBaseAttributeValue(player, attribute);
	return room;
}

// Writes the base values alone; current values, life, mana and item totals are not refreshed here.
void ClampBaseAttributes(Player &player)
{
	for (const CharacterAttribute attribute : AllAttributes) {
		int32_t &base = player.*FieldsOf(attribute).base;
		base = std::clamp(base, 0, std::max(0, GetMaximumAttributeValue(player, attribute)));
	}
}

int CountScrollsOfSpell(const Player &player, SpellID spell)
{
	int count = 0;
	// Only the first _pNumInv entries are in use, while belt slots can be empty anywhere, so the
	// belt is walked whole with an emptiness test.
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (player._pInventory[i].isScrollOf(spell))
			++count;
	}
	for (const Item &item : player._pBelt) {
		if (!item.isEmpty() && item.isScrollOf(spell))
			++count;
	}
	return count;
}

} // namespace morvellian
