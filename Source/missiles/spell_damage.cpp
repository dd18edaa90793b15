/*
 * Computes the displayed range from the local hero's level `l` and magic `m` and the given spell
 * level `n`, one formula per group of spells. Everything is integer arithmetic, so each division
 * drops its remainder before the next step uses the result.
 */
#include "missiles/spell_damage.hpp"

#include "missiles/missile_add_handlers.hpp"
#include "missiles/missile_handler_support.hpp"
#include "players/player.hpp"

namespace morvellian {

std::pair<int, int> GetSpellDamageRange(SpellID spell, int spellLevel)
{
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return { -1, -1 };
	using missile_handlers::GrowByEighths;
	const int l = local->_pLevel;
	const int m = local->_pMagic;
	const int n = spellLevel;
	switch (spell) {
	case SpellID::Firebolt: {
		// Magic 45 at spell level 2 gives 5 + 2 + 1 = 8, so the range is 8 to 17.
		const int minimum = m / 8 + n + 1;
		return { minimum, minimum + 9 };
	}
	case SpellID::Healing:
	case SpellID::HealOther:
		return { HealingClassMultiplier(local->_pClass, spell, l + n + 1), HealingClassMultiplier(local->_pClass, spell, 4 * l + 6 * n + 10) };
	case SpellID::Lightning:
	case SpellID::RuneOfLight: return { 2, l + 2 };
	case SpellID::Flash: {
		const int base = GrowByEighths(l, n);
		const int minimum = base + base / 2;
		// The maximum doubles the minimum after its rounding: a base of 5 gives 7 and 14, not 15.
		return { minimum, 2 * minimum };
	}
	case SpellID::FireWall:
	case SpellID::LightningWall:
	case SpellID::RingOfFire: return { 2 * l + 4, 2 * l + 40 };
	case SpellID::Fireball:
	case SpellID::RuneOfFire:
	case SpellID::Elemental: return { GrowByEighths(2 * l + 4, n), GrowByEighths(2 * l + 40, n) };
	case SpellID::Guardian: return { GrowByEighths(l / 2 + 1, n), GrowByEighths(l / 2 + 10, n) };
	case SpellID::ChainLightning: return { 4, 2 * l + 4 };
	case SpellID::FlameWave: return { 6 * l + 6, 6 * l + 60 };
	case SpellID::Nova:
	case SpellID::Immolation:
	case SpellID::RuneOfNova:
	case SpellID::RuneOfImmolation: return { 5 * GrowByEighths((l + 5) / 2, n), 5 * GrowByEighths((l + 30) / 2, n) };
	case SpellID::Inferno: return { 3, (l + 4) + (l + 4) / 2 };
	case SpellID::Golem: return { 11, 17 };
	case SpellID::Apocalypse: return { l, 6 * l };
	case SpellID::ChargedBolt: return { 1, m / 4 + 1 };
	case SpellID::HolyBolt: return { l + 9, l + 18 };
	case SpellID::BloodStar: {
		// The two divisions round separately: magic 50 at spell level 3 gives 25 - 6 + 9 = 28,
		// shown as both ends of the range.
		const int value = m / 2 - m / 8 + 3 * n;
		return { value, value };
	}
	default: return { -1, -1 };
	}
}

} // namespace morvellian
