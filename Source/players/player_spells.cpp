/*
 * Decides whether a spell can be cast, what it costs and which item pays for it. The cost and the
 * castable check both build on the effective spell level, while scrolls, runes and staffs are
 * matched against the items the player carries. A queued spell is checked by its source before it
 * starts; the consuming functions then work from the executed spell and look at the item again
 * before taking it. Mana and life are counted in 64ths of a point.
 */
#include "players/player_spells.hpp"

#include <algorithm>
#include <string>

#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "items/item_services.hpp"
#include "menus/menu_services.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/world_services.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr uint8_t SpellAllowedInTown = 0x08;

const SpellData *DataOf(SpellID spell)
{
	const int id = static_cast<int>(spell);
	return id >= 0 && static_cast<size_t>(id) < SpellTable().size() ? &SpellTable()[id] : nullptr;
}

bool HasNoMana(const Player &player)
{
	return HasAnyOf(player._pIFlags, ItemSpecialEffect::NoMana);
}

bool IsScrollOrRuneOf(const Item &item, SpellID spell)
{
	return !item.isEmpty() && (item.isScrollOf(spell) || item.isRuneOf(spell));
}

bool IsChargedStaffOf(const Item &item, SpellID spell)
{
	// A unique item counts as well as a plain staff, so the item's kind alone does not rule it
	// out; the spell and a charge above zero must match too.
	return !item.isEmpty() && (item.miscId == item_misc_id::Staff || item.miscId == item_misc_id::Unique) && item.spell == spell && item.charges > 0;
}

bool IsInTown(const Player &player)
{
	// A quest level can also carry the number 0, so the level number alone does not mean town.
	return player.plrlevel == 0 && !player._pOnSetLevel;
}

/// Removes the first scroll or rune of the spell, the inventory list before the belt slots; false when the
/// player carries none.
bool RemoveInventoryOrBeltItem(Player &player, SpellID spell)
{
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (IsScrollOrRuneOf(player._pInventory[i], spell)) {
			RemoveInventoryItem(player, i, true);
			// Returning at the first match uses up one item per call and ends the loop before it
			// reads a list that has just changed.
			return true;
		}
	}
	for (int slot = 0; slot < MaxBeltItems; ++slot) {
		if (IsScrollOrRuneOf(player._pBelt[slot], spell)) {
			RemoveBeltItem(player, slot);
			return true;
		}
	}
	return false;
}

} // namespace

int GetSpellLevel(const Player &player, SpellID spell)
{
	const int id = static_cast<int>(spell);
	if (id < 0 || id >= MaxSpellLevels)
		return 0;
	// The bonus may be negative: a learned level of 2 with a bonus of -3 gives 0, not -1.
	return std::max(0, player._pSpellLevelBonus + player._pSpellLevels[id]);
}

int GetSpellLevel(const Player &player, int spell)
{
	if (spell < 0 || spell >= MaxSpellLevels)
		return 0;
	return GetSpellLevel(player, static_cast<SpellID>(spell));
}

uint64_t SpellBit(int spell)
{
	// Spell 1 is bit 0 and spell 64 is bit 63. The range check also keeps the shift within 0..63,
	// since a wider or negative shift is undefined.
	return spell >= 1 && spell <= 64 ? uint64_t { 1 } << (spell - 1) : 0;
}

SpellCheckResult CheckSpellCastable(const Player &player, SpellID spell, uint8_t spellType, bool ignoreCursor)
{
	if (!ignoreCursor && GetItemServices().CurrentCursor() != CursorHand)
		return SpellCheckResult::NotHandCursor;
	// Skills leave here, before the level and mana checks, but still need the hand cursor unless
	// it is ignored.
	if (spellType == SpellTypeSkill)
		return SpellCheckResult::Castable;
	const int id = static_cast<int>(spell);
	if (id == -1 || id >= MaxSpellLevels || GetSpellLevel(player, spell) == 0)
		return SpellCheckResult::InvalidSpell;
	if (player._pMana < GetManaCost(player, spell) || HasNoMana(player))
		return SpellCheckResult::NotEnoughMana;
	return SpellCheckResult::Castable;
}

int GetManaCost(const Player &player, SpellID spell)
{
	const SpellData *data = DataOf(spell);
	if (data == nullptr)
		return 0;
	// The first level brings no discount; each level after it lowers the cost by one step.
	const int levelSteps = std::max(0, GetSpellLevel(player, spell) - 1);
	int adjust = levelSteps * data->manaMultiplier;
	if (spell == SpellID::Firebolt)
		adjust /= 2;
	if (spell == SpellID::Resurrect && levelSteps > 0) {
		const SpellData *resurrect = DataOf(SpellID::Resurrect);
		// Resurrect replaces the table's multiplier with an eighth of its own cost, rounded down
		// before multiplying: a cost of 20 at level 3 gives 2 * (20 / 8) = 4.
		adjust = levelSteps * (resurrect->manaCost / 8);
	}
	int base;
	if (spell == SpellID::Healing || spell == SpellID::HealOther) {
		const SpellData *healing = DataOf(SpellID::Healing);
		base = (healing != nullptr ? healing->manaCost : 0) + 2 * player._pLevel;
	} else if (data->manaCost == 255) {
		// A table cost of 255 is a marker for the player's whole base mana, brought from 64ths to
		// points here because the scaling below multiplies again.
		base = player._pMaxManaBase / 64;
	} else {
		base = data->manaCost;
	}
	const int cost = std::max(0, base - adjust);
	// Points become 64ths, and some classes pay less: 32 is half price and 48 three quarters. A
	// base of 10 less a discount of 4 leaves 6, so a class at 48 pays 288, or 4.5 points.
	int scaled = cost * 64;
	if (AshmournActive && player._pClass == 2)
		scaled = cost * 32;
	else if (player._pClass == 1 || player._pClass == 3 || player._pClass == 4)
		scaled = cost * 48;
	// The minimum is compared in whole points after the class discount: 288 / 64 rounds down to 4,
	// so a minimum of 5 raises the cost to 320.
	if (scaled / 64 < data->minMana)
		scaled = data->minMana * 64;
	return scaled;
}

bool IsWallSpell(SpellID spell)
{
	return spell == SpellID::FireWall || spell == SpellID::LightningWall;
}

bool IsValidSpellSource(int location)
{
	return location == 0 || (location >= InvLocInventoryFirst && location <= InvLocBeltLast);
}

bool IsTargetedScrollSpell(SpellID spell)
{
	switch (spell) {
	case SpellID::Lightning:
	case SpellID::FireWall:
	case SpellID::StoneCurse:
	case SpellID::Fireball:
	case SpellID::FlameWave:
	case SpellID::Inferno: return true;
	default: return false;
	}
}

bool HasScrollOrRuneOf(const Player &player, SpellID spell)
{
	for (int i = 0; i < player._pNumInv && i < NumInvGridElem; ++i) {
		if (IsScrollOrRuneOf(player._pInventory[i], spell))
			return true;
	}
	return std::any_of(std::begin(player._pBelt), std::end(player._pBelt), [&](const Item &item) { return IsScrollOrRuneOf(item, spell); });
}

bool CanCastSpellHere(const Player &player, SpellID spell)
{
	if (IsInTown(player)) {
		const SpellData *data = DataOf(spell);
		if (data == nullptr || (data->flags & SpellAllowedInTown) == 0)
			return false;
	}
	return HasScrollOrRuneOf(player, spell);
}

bool HasStaffCharges(const Player &player, SpellID spell)
{
	return IsChargedStaffOf(player._pEquipment[static_cast<int>(BodySlot::LeftHand)], spell);
}

bool CanStartQueuedSpell(const Player &player)
{
	const SpellCastInfo &queued = player._pQueuedSpell;
	switch (queued.spellType) {
	case SpellTypeScroll: return CanCastSpellHere(player, queued.spellId);
	case SpellTypeCharges: return HasStaffCharges(player, queued.spellId);
	case SpellTypeSkill:
	// The cursor is ignored here, so an item held on it does not stop a spell that is already
	// queued.
	case SpellTypeSpell: return CheckSpellCastable(player, queued.spellId, queued.spellType, true) == SpellCheckResult::Castable;
	default: return false;
	}
}

void ConsumeScroll(Player &player)
{
	const SpellID spell = player._pExecutedSpell.spellId;
	const int source = player._pExecutedSpell.spellFrom;
	if (source >= InvLocInventoryFirst && source < InvLocBeltFirst) {
		const int entry = source - InvLocInventoryFirst;
		// The entry is matched again because the list may have changed since the cast was queued.
		// If it no longer fits, control falls through to the search at the end, which takes the
		// first matching item. Source 9 means entry 2, and source 50 means belt slot 3.
		if (entry < player._pNumInv && IsScrollOrRuneOf(player._pInventory[entry], spell)) {
			RemoveInventoryItem(player, entry, true);
			return;
		}
	} else if (source >= InvLocBeltFirst && source <= InvLocBeltLast) {
		const int slot = source - InvLocBeltFirst;
		if (IsScrollOrRuneOf(player._pBelt[slot], spell)) {
			RemoveBeltItem(player, slot);
			return;
		}
	} else if (source != 0) {
		FatalError("ConsumeScroll: Invalid item index " + std::to_string(source));
	}
	RemoveInventoryOrBeltItem(player, spell);
}

void ConsumeStaffCharge(Player &player)
{
	Item &staff = player._pEquipment[static_cast<int>(BodySlot::LeftHand)];
	// Checking for a charge again keeps the count from dropping below zero.
	if (!IsChargedStaffOf(staff, player._pExecutedSpell.spellId))
		return;
	--staff.charges;
	RecalculatePlayerItems(player, false);
}

void ReadyStaffSpell(Player &player, BodySlot slot, bool force)
{
	const Item &item = player._pEquipment[static_cast<int>(slot)];
	if (item.isEmpty() || item.type != ItemType::Staff || !IsValidSpell(static_cast<int>(item.spell)) || item.charges <= 0 || !item.statFlag)
		return;
	// Without force, a spell that is already readied stays; both its id and its type must be valid
	// for it to count.
	if (!force && player._pReadySpell != -1 && player._pReadySpellType != SpellTypeInvalid)
		return;
	player._pReadySpell = static_cast<int8_t>(item.spell);
	player._pReadySpellType = SpellTypeCharges;
	GetMenuServices().RedrawEverything();
}

void HealOtherPlayer(Player &caster, Player &target)
{
	// Away from level 0, a target with less than one whole life point is not healed.
	if (target.plrlevel != 0 && target._pHitPoints < 64)
		return;
	// The heal is rolled in whole points: one roll of 10, one roll of 4 per caster level and one
	// roll of 6 per spell level. Every roll advances the game's generator, so changing their
	// number or order changes later results too.
	int amount = (GameRandomBelow(10) + 1) * 64;
	for (int level = 0; level < caster._pLevel; ++level)
		amount += GameRandomBelow(4) * 64 + 64;
	const int spellLevel = GetSpellLevel(caster, SpellID::HealOther);
	for (int point = 0; point < spellLevel; ++point)
		amount += GameRandomBelow(6) * 64 + 64;
	switch (caster._pClass) {
	case 0:
	case 5: amount *= 2; break;
	case 1:
	// Adding half gives one and a half times the roll: 640 becomes 960.
	case 4: amount += amount / 2; break;
	case 3: amount *= 3; break;
	default: break;
	}
	target._pHitPoints = std::min(target._pHitPoints + amount, target._pMaxHP);
	// Current and base life rise by the same amount, but each is capped by its own maximum, so
	// they may gain differently.
	target._pHPBase = std::min(target._pHPBase + amount, target._pMaxHPBase);
	RedrawLifeDisplayOf(target);
}

} // namespace morvellian
