/*
 * Writes one power into an item's fields. `ApplyItemPower` makes one draw between the two
 * parameters, then its switch adds the amount, subtracts it for most curses, or ignores it and
 * uses the parameters directly. Some powers draw again for a to-hit bonus. Changes pile up on the
 * record, so the order of powers matters wherever one overwrites or scales a field.
 */
#include "item_generation/item_powers.hpp"

#include "data/services.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "menus/menu_services.hpp"
#include "players/player.hpp"

namespace morvellian {

namespace {

/// 16-bit fields add as 16-bit numbers (wrapping).
void Add(int16_t &field, int32_t amount)
{
	// The sum is made as an int and then cut to 16 bits: 32767 plus 1 is stored as -32768.
	field = static_cast<int16_t>(field + amount);
}

void SetFireDamage(Item &item, int32_t minimum, int32_t maximum)
{
	// An item holds one elemental range at a time here: setting fire zeroes lightning, and the
	// reverse holds below, so the power applied last wins.
	item.fMinDam = static_cast<int16_t>(minimum);
	item.fMaxDam = static_cast<int16_t>(maximum);
	item.lMinDam = 0;
	item.lMaxDam = 0;
}

void SetLightningDamage(Item &item, int32_t minimum, int32_t maximum)
{
	item.lMinDam = static_cast<int16_t>(minimum);
	item.lMaxDam = static_cast<int16_t>(maximum);
	item.fMinDam = 0;
	item.fMaxDam = 0;
}

void CurseDurability(Item &item, int32_t r)
{
	// The loss is rounded down: a maximum of 50 cursed by 25 loses 12 and becomes 38. A result of
	// 0 is raised to 1, and current durability is then set to the new maximum.
	item.maxDur = static_cast<uint8_t>(item.maxDur - r * item.maxDur / 100);
	if (item.maxDur == 0)
		item.maxDur = 1;
	item.durability = item.maxDur;
}

int32_t Roll(const ItemPower &power)
{
	// Both ends are included: 3 and 7 give 3 plus a draw below 5.
	return power.value1 + GameRandomBelow(power.value2 - power.value1 + 1);
}

/// The second roll of the ToHitDamagePercent powers and their to-hit bonus; returns the second roll.
int32_t ApplyToHitDamagePercent(Item &item, const ItemPower &power)
{
	// The first amount drawn by `ApplyItemPower` is not used for this power, but its draw still
	// counts in the sequence.
	const int32_t r2 = Roll(power);
	Add(item.PLDam, r2);
	Add(item.PLToHit, RollToHitBonus(power.value1));
	return r2;
}

} // namespace

int32_t RollToHitBonus(int32_t key)
{
	// The key is the lower end of the damage range. The bands join without gaps, from 1 to 5 for
	// key 20 up to 76 to 100 for key 151. A new row using these powers needs one of these keys, or
	// the program ends.
	switch (key) {
	case 20: return 1 + GameRandomBelow(5);
	case 36: return 6 + GameRandomBelow(5);
	case 51: return 11 + GameRandomBelow(5);
	case 66: return 16 + GameRandomBelow(5);
	case 81: return 21 + GameRandomBelow(10);
	case 96: return 31 + GameRandomBelow(10);
	case 111: return 41 + GameRandomBelow(10);
	case 126: return 51 + GameRandomBelow(25);
	case 151: return 76 + GameRandomBelow(25);
	case -50: return -(6 + GameRandomBelow(5));
	case -25: return -(1 + GameRandomBelow(5));
	default: DataFatalError("Unknown to hit bonus");
	}
}

int32_t ApplyItemPower(const Player &player, Item &item, const ItemPower &power)
{
	// Must stay ahead of the switch. Drawing only where the amount is used would shift all later
	// draws, and an item rebuilt from its seed would come out different.
	const int32_t r = Roll(power);
	using E = item_effect_type;
	using F = ItemSpecialEffect;
	using A = ItemSpecialEffectAm;
	switch (power.type) {
	case E::ToHit: Add(item.PLToHit, r); break;
	case E::ToHitCurse: Add(item.PLToHit, -r); break;
	case E::DamagePercent: Add(item.PLDam, r); break;
	case E::DamagePercentCurse: Add(item.PLDam, -r); break;
	case E::ToHitDamagePercent: return ApplyToHitDamagePercent(item, power);
	case E::ToHitDamagePercentCurse:
		Add(item.PLDam, -r);
		// The parameter is positive in the data and is negated to reach the negative keys: 25
		// looks up -25. The bonus comes back negative already, so it is added.
		Add(item.PLToHit, RollToHitBonus(-power.value1));
		break;
	case E::ArmorClassPercent: Add(item.PLAC, r); break;
	case E::ArmorClassPercentCurse: Add(item.PLAC, -r); break;
	case E::FireResist: Add(item.PLFR, r); break;
	case E::LightningResist: Add(item.PLLR, r); break;
	case E::MagicResist: Add(item.PLMR, r); break;
	case E::AllResist:
		// Only the lower end is limited: -20 plus 15 is stored as 0, not -5. The single resistance
		// powers have no such floor.
		for (int16_t *resist : { &item.PLFR, &item.PLLR, &item.PLMR })
			*resist = static_cast<int16_t>(std::max(0, *resist + r));
		break;
	// Replaces the earlier value instead of adding to it.
	case E::SpellLevelAdd: item.splLvlAdd = static_cast<int8_t>(r); break;
	case E::Charges:
		// Multiplies what is there, so the staff's charges must be set first: 10 charges and a
		// parameter of 3 give 30, while 0 stays 0.
		item.charges *= power.value1;
		item.maxCharges = item.charges;
		break;
	case E::FireDamage:
		item.flags = (item.flags | F::FireDamage) & ~F::LightningDamage;
		SetFireDamage(item, power.value1, power.value2);
		break;
	case E::LightningDamage:
		item.flags = (item.flags | F::LightningDamage) & ~F::FireDamage;
		SetLightningDamage(item, power.value1, power.value2);
		break;
	case E::Strength: Add(item.PLStr, r); break;
	case E::StrengthCurse: Add(item.PLStr, -r); break;
	case E::Magic: Add(item.PLMag, r); break;
	case E::MagicCurse: Add(item.PLMag, -r); break;
	case E::Dexterity: Add(item.PLDex, r); break;
	case E::DexterityCurse: Add(item.PLDex, -r); break;
	case E::Vitality: Add(item.PLVit, r); break;
	case E::VitalityCurse: Add(item.PLVit, -r); break;
	case E::Attributes:
	case E::AttributesCurse:
		for (int16_t *attribute : { &item.PLStr, &item.PLMag, &item.PLDex, &item.PLVit })
			Add(*attribute, power.type == E::Attributes ? r : -r);
		break;
	// The signs run opposite to the other pairs, as the curse adds and the blessing subtracts.
	case E::GetHitCurse: Add(item.PLGetHit, r); break;
	case E::GetHit: Add(item.PLGetHit, -r); break;
	// Life and mana are kept in 64ths of a point, so a roll of 10 is stored as 640.
	case E::Life: Add(item.PLHP, 64 * r); break;
	case E::LifeCurse: Add(item.PLHP, -64 * r); break;
	case E::Mana:
		Add(item.PLMana, 64 * r);
		GetMenuServices().RedrawComponent(ManaDisplay);
		break;
	case E::ManaCurse:
		Add(item.PLMana, -64 * r);
		GetMenuServices().RedrawComponent(ManaDisplay);
		break;
	case E::Durability: {
		// Both values grow by the same amount, so existing wear stays: 30 of 40 with a roll of 50
		// becomes 50 of 60.
		const int32_t extra = r * item.maxDur / 100;
		item.durability += extra;
		item.maxDur += extra;
		break;
	}
	case E::DurabilityCurse: CurseDurability(item, r); break;
	case E::Indestructible:
		// No flag is set; 255 in both fields is all that records the power.
		item.durability = 255;
		item.maxDur = 255;
		break;
	case E::Light: Add(item.PLLight, power.value1); break;
	case E::LightCurse: Add(item.PLLight, -power.value1); break;
	case E::MultipleArrows: item.flags |= F::MultipleArrows; break;
	case E::FireArrows:
		item.flags = (item.flags | F::FireArrows | F::FireDamage) & ~F::LightningArrows;
		SetFireDamage(item, power.value1, power.value2);
		break;
	case E::LightningArrows:
		item.flags = (item.flags | F::LightningArrows | F::LightningDamage) & ~F::FireArrows;
		SetLightningDamage(item, power.value1, power.value2);
		break;
	case E::Thorns: item.flags |= F::Thorns; break;
	case E::NoMana:
		item.flags |= F::NoMana;
		GetMenuServices().RedrawComponent(ManaDisplay);
		break;
	case E::Fireball:
		// Both arrow flags together set this power apart from fire or lightning arrows, which
		// clear each other's flag.
		item.flags |= F::FireArrows | F::LightningArrows;
		SetFireDamage(item, power.value1, power.value2);
		break;
	case E::AbsorbHalfTrap: item.flags |= F::HalfTrapDamage; break;
	case E::Knockback: item.flags |= F::Knockback; break;
	case E::StealMana:
		// Only 3 and 5 have a flag; any other parameter just asks for the redraw.
		if (power.value1 == 3)
			item.flags |= F::StealMana3;
		else if (power.value1 == 5)
			item.flags |= F::StealMana5;
		GetMenuServices().RedrawComponent(ManaDisplay);
		break;
	case E::StealLife:
		if (power.value1 == 3)
			item.flags |= F::StealLife3;
		else if (power.value1 == 5)
			item.flags |= F::StealLife5;
		GetMenuServices().RedrawComponent(LifeDisplay);
		break;
	case E::TargetArmorClass:
		// The two rule sets differ: the expansion stores the parameter itself, the other adds the
		// roll. This is one reason a rebuild must run under the rules the item was made with.
		if (AshmournActive)
			item.PLEnAc = static_cast<int16_t>(power.value1);
		else
			Add(item.PLEnAc, r);
		break;
	case E::FastAttack: {
		constexpr F speeds[] { F::QuickAttack, F::FastAttack, F::FasterAttack, F::FastestAttack };
		// The parameter picks a speed from 1 to 4, and a value outside that sets nothing. Flags of
		// earlier powers stay set.
		if (power.value1 >= 1 && power.value1 <= 4)
			item.flags |= speeds[power.value1 - 1];
		break;
	}
	case E::FastRecover: {
		constexpr F speeds[] { F::FastHitRecovery, F::FasterHitRecovery, F::FastestHitRecovery };
		if (power.value1 >= 1 && power.value1 <= 3)
			item.flags |= speeds[power.value1 - 1];
		break;
	}
	case E::FastBlock: item.flags |= F::FastBlock; break;
	case E::DamageModifier: Add(item.PLDamMod, r); break;
	case E::RandomArrowVelocity: item.flags |= F::RandomArrowVelocity; break;
	case E::SetDamage:
		item.minDam = static_cast<uint8_t>(power.value1);
		item.maxDam = static_cast<uint8_t>(power.value2);
		break;
	case E::SetDurability:
		item.durability = power.value1;
		item.maxDur = power.value1;
		break;
	case E::NoMinimumStrength: item.minStr = 0; break;
	case E::Spell:
		// The parameters are no range here: the first is the spell and the second its charges.
		item.spell = static_cast<SpellID>(static_cast<int8_t>(power.value1));
		item.charges = power.value2;
		item.maxCharges = power.value2;
		break;
	case E::OneHand: item.loc = item_equip_type::OneHand; break;
	case E::TripleDamageVsDemons: item.flags |= F::TripleDemonDamage; break;
	case E::AllResistZero: item.flags |= F::ZeroResistance; break;
	case E::DrainLife: item.flags |= F::DrainLife; break;
	case E::RandomStealLife: item.flags |= F::RandomStealLife; break;
	case E::SetArmorClass: item.AC = static_cast<int16_t>(r); break;
	case E::AddArmorClassLife:
		item.flags |= F::FireArrows | F::LightningArrows;
		item.fMinDam = static_cast<int16_t>(power.value1);
		item.fMaxDam = static_cast<int16_t>(power.value2);
		// A minimum of 1 over a maximum of 0 is no damage range. It tells this power from
		// `Fireball`, which sets the same flags but leaves both lightning fields at 0.
		item.lMinDam = 1;
		item.lMaxDam = 0;
		break;
	case E::AddManaArmorClass:
		item.flags |= F::FireDamage | F::LightningDamage;
		item.fMinDam = static_cast<int16_t>(power.value1);
		item.fMaxDam = static_cast<int16_t>(power.value2);
		// The same device with a 2, this time beside the two damage flags.
		item.lMinDam = 2;
		item.lMaxDam = 0;
		break;
	// Lowers the base armour in `AC`, whereas `ArmorClassPercentCurse` lowers the bonus in `PLAC`.
	case E::ArmorClassCurse: Add(item.AC, -r); break;
	case E::FireResistCurse: Add(item.PLFR, -r); break;
	case E::LightResistCurse: Add(item.PLLR, -r); break;
	case E::MagicResistCurse: Add(item.PLMR, -r); break;
	case E::Devastation: item.damAcFlags |= A::Devastation; break;
	case E::Decay:
		item.damAcFlags |= A::Decay;
		Add(item.PLDam, r);
		break;
	case E::Peril: item.damAcFlags |= A::Peril; break;
	case E::Jesters: item.damAcFlags |= A::Jesters; break;
	case E::Crystalline:
		// One roll drives both effects, so more damage costs more durability: 30 gives 200 percent
		// damage and takes 30 percent of the durability.
		Add(item.PLDam, 2 * r + 140);
		CurseDurability(item, r);
		break;
	case E::Doppelganger:
		item.damAcFlags |= A::Doppelganger;
		return ApplyToHitDamagePercent(item, power);
	case E::ArmorClassDemon: item.damAcFlags |= A::ACAgainstDemons; break;
	case E::ArmorClassUndead: item.damAcFlags |= A::ACAgainstUndead; break;
	case E::ManaToLife: {
		// Dividing by 64 first keeps the amount to whole points: a base of 75 mana moves 37
		// points, stored as 2368. The amount is fixed in the item when the power is applied and
		// does not follow later changes of the player's base.
		const int32_t moved = 64 * ((player._pMaxManaBase / 64) * 50 / 100);
		Add(item.PLMana, -moved);
		Add(item.PLHP, moved);
		break;
	}
	case E::LifeToMana: {
		const int32_t moved = 64 * ((player._pMaxHPBase / 64) * 40 / 100);
		Add(item.PLHP, -moved);
		Add(item.PLMana, moved);
		break;
	}
	default: break; // the unnamed values only make the first draw
	}
	// The amount comes back without the curse's sign: a `DamagePercentCurse` roll of 30 stores -30
	// but returns 30.
	return r;
}

} // namespace morvellian
