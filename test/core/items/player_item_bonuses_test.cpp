// The player's totals from the equipped items: every power type through RecalculatePlayerItems, and the
// rules for damage, requirements, light, resistances, life, blocking, armour and the class modifiers.
#include "players/player_item_bonuses.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "view/lighting.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_powers.hpp"
#include "items/item_services.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"

namespace morvellian {
namespace {

using E = item_effect_type;
using F = ItemSpecialEffect;

// Identified from the start, because the powers of a magic item do not count while it is
// unidentified.
Item Ring()
{
	Item ring;
	ring.type = ItemType::Ring;
	ring.loc = item_equip_type::Ring;
	ring.itemClass = item_class::Misc;
	ring.identified = true;
	return ring;
}

// Both damage values are stored in bytes, so they must lie in 0 to 255. Durability starts at its
// maximum, and no strength is required unless the test sets minStr.
Item Weapon(ItemType type, int minDam, int maxDam)
{
	Item weapon;
	weapon.type = type;
	weapon.loc = item_equip_type::OneHand;
	weapon.itemClass = item_class::Weapon;
	weapon.minDam = static_cast<uint8_t>(minDam);
	weapon.maxDam = static_cast<uint8_t>(maxDam);
	weapon.durability = weapon.maxDur = 30;
	return weapon;
}

Item Armour(ItemType type, int ac)
{
	Item armour;
	armour.type = type;
	// A helm gets the body armour location too. That does no harm to these tests, because Equip()
	// picks the slot without looking at loc.
	armour.loc = type == ItemType::Shield ? item_equip_type::OneHand : item_equip_type::Armor;
	armour.itemClass = item_class::Armor;
	armour.AC = static_cast<int16_t>(ac);
	return armour;
}

// Holds a hero with fixed base values on which the expected numbers of the tests rest: strength
// 50, magic 20, dexterity 30, vitality 40, level 10. Changing one of them changes many results
// below.
class PlayerItemBonusesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		Player &hero = world.player();
		hero._pBaseStr = 50;
		hero._pBaseMag = 20;
		hero._pBaseDex = 30;
		hero._pBaseVit = 40;
		hero._pLevel = 10;
		// Life and mana are counted in 64ths of a point, so these are 50 points of life and 20 of
		// mana.
		hero._pMaxHPBase = hero._pHPBase = 64 * 50;
		hero._pMaxManaBase = hero._pManaBase = 64 * 20;
		hero._pLightRadius = 10;
	}
	Player &hero() { return world.player(); }
	// Writes the slot directly, with no check of the item's location or requirements. The totals
	// stay stale until RecalculatePlayerItems() is called.
	void Equip(BodySlot slot, const Item &item) { hero()._pEquipment[static_cast<int>(slot)] = item; }
	test::SampleItemWorld world;
};

/// The totals with the plain item, to compare with.
struct Totals {
	// Copied as plain numbers, because the hero is recalculated in place and would otherwise be
	// compared with itself.
	int32_t _pIAC;
	int32_t _pMaxHP;
	int32_t _pHitPoints;
	int32_t _pMaxMana;
	// The requirement flag of whatever lies in the left ring slot, which in some cases is a helm.
	bool ringUsable;
};

TEST_F(PlayerItemBonusesTest, EveryPowerReachesItsTotal)
{
	using Check = std::function<void(const Totals &before, const Player &after)>;
	struct Case {
		E type;
		int32_t value1;
		int32_t value2;
		Check check;
		// Most powers can be tested on a ring. Powers that scale or lower an item's own armour
		// need some armour to work on, so those rows bring a helm of 20: 50 percent of it is 10.
		Item item = Ring();
	};
	const Case cases[] = {
		{ E::ToHit, 6, 6, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusToHit, 6); } },
		{ E::ToHitCurse, 6, 6, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusToHit, -6); } },
		{ E::DamagePercent, 25, 25, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusDam, 25); } },
		{ E::DamagePercentCurse, 25, 25, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusDam, -25); } },
		{ E::ToHitDamagePercent, 20, 20, [](const Totals &, const Player &p) {
		     // The to-hit share of this power is drawn at random, so a range is expected instead
		     // of one number.
		     EXPECT_EQ(p._pIBonusDam, 20);
		     EXPECT_GE(p._pIBonusToHit, 1);
		     EXPECT_LE(p._pIBonusToHit, 5);
		 } },
		{ E::ToHitDamagePercentCurse, 25, 25, [](const Totals &, const Player &p) {
		     // Here too the to-hit part is not fixed; only its sign is checked, while the damage
		     // loss is exact.
		     EXPECT_EQ(p._pIBonusDam, -25);
		     EXPECT_LT(p._pIBonusToHit, 0);
		 } },
		{ E::ArmorClassPercent, 50, 50, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusAC, 10); }, Armour(ItemType::Helm, 20) },
		{ E::ArmorClassPercentCurse, 50, 50, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusAC, -10); }, Armour(ItemType::Helm, 20) },
		{ E::ArmorClassPercent, 1, 1, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusAC, 1) << "at least one point"; }, Armour(ItemType::Helm, 20) },
		{ E::FireResist, 30, 30, [](const Totals &, const Player &p) { EXPECT_EQ(p._pFireResist, 30); } },
		{ E::LightningResist, 30, 30, [](const Totals &, const Player &p) { EXPECT_EQ(p._pLightningResist, 30); } },
		{ E::MagicResist, 30, 30, [](const Totals &, const Player &p) { EXPECT_EQ(p._pMagicResist, 30); } },
		{ E::AllResist, 20, 20, [](const Totals &, const Player &p) {
		     // One power feeds three totals, each with the full 20.
		     EXPECT_EQ(p._pFireResist, 20);
		     EXPECT_EQ(p._pLightningResist, 20);
		     EXPECT_EQ(p._pMagicResist, 20);
		 } },
		{ E::FireResistCurse, 30, 30, [](const Totals &, const Player &p) { EXPECT_EQ(p._pFireResist, 0) << "never below 0"; } },
		{ E::LightResistCurse, 30, 30, [](const Totals &, const Player &p) { EXPECT_EQ(p._pLightningResist, 0); } },
		{ E::MagicResistCurse, 30, 30, [](const Totals &, const Player &p) { EXPECT_EQ(p._pMagicResist, 0); } },
		{ E::SpellLevelAdd, 2, 2, [](const Totals &, const Player &p) { EXPECT_EQ(p._pSpellLevelBonus, 2); } },
		{ E::Spell, 3, 10, [](const Totals &, const Player &p) { EXPECT_EQ(p._pItemSpells, uint64_t { 1 } << 2); } },
		{ E::FireDamage, 2, 9, [](const Totals &, const Player &p) {
		     // The range alone is not enough: the flag has to be set as well for the damage to be
		     // marked as fire.
		     EXPECT_EQ(p._pIFMinDam, 2);
		     EXPECT_EQ(p._pIFMaxDam, 9);
		     EXPECT_TRUE(HasAnyOf(p._pIFlags, F::FireDamage));
		 } },
		{ E::LightningDamage, 1, 7, [](const Totals &, const Player &p) {
		     EXPECT_EQ(p._pILMinDam, 1);
		     EXPECT_EQ(p._pILMaxDam, 7);
		     EXPECT_TRUE(HasAnyOf(p._pIFlags, F::LightningDamage));
		 } },
		{ E::Strength, 10, 10, [](const Totals &, const Player &p) { EXPECT_EQ(p._pStrength, 60); } },
		{ E::StrengthCurse, 60, 60, [](const Totals &, const Player &p) { EXPECT_EQ(p._pStrength, 0) << "never below 0"; } },
		{ E::Magic, 10, 10, [](const Totals &b, const Player &p) {
		     // Base magic 20 + 10 = 30. Each point gained from the item brings one point of mana,
		     // so the maximum grows by 640.
		     EXPECT_EQ(p._pMagic, 30);
		     EXPECT_EQ(p._pMaxMana, b._pMaxMana + 10 * 64) << "mana per point of magic from items";
		 } },
		{ E::MagicCurse, 5, 5, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pMaxMana, b._pMaxMana - 5 * 64); } },
		{ E::Dexterity, 10, 10, [](const Totals &, const Player &p) { EXPECT_EQ(p._pDexterity, 40); } },
		{ E::DexterityCurse, 10, 10, [](const Totals &, const Player &p) { EXPECT_EQ(p._pDexterity, 20); } },
		{ E::Vitality, 10, 10, [](const Totals &b, const Player &p) {
		     // Each point of vitality from the item brings two points of life: 10 * 128 = 1280.
		     // The current life rises by the same amount as the maximum.
		     EXPECT_EQ(p._pVitality, 50);
		     EXPECT_EQ(p._pMaxHP, b._pMaxHP + 10 * 128) << "life per point of vitality from items";
		     EXPECT_EQ(p._pHitPoints, b._pHitPoints + 10 * 128);
		 } },
		{ E::VitalityCurse, 10, 10, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pMaxHP, b._pMaxHP - 10 * 128); } },
		{ E::Attributes, 5, 5, [](const Totals &, const Player &p) {
		     EXPECT_EQ(p._pStrength, 55);
		     EXPECT_EQ(p._pMagic, 25);
		     EXPECT_EQ(p._pDexterity, 35);
		     EXPECT_EQ(p._pVitality, 45);
		 } },
		{ E::AttributesCurse, 5, 5, [](const Totals &, const Player &p) { EXPECT_EQ(p._pStrength + p._pMagic + p._pDexterity + p._pVitality, 120); } },
		{ E::GetHitCurse, 3, 3, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIGetHit, 3); } },
		{ E::GetHit, 3, 3, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIGetHit, -3); } },
		{ E::Life, 20, 20, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pMaxHP, b._pMaxHP + 20 * 64); } },
		{ E::LifeCurse, 20, 20, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pMaxHP, b._pMaxHP - 20 * 64); } },
		{ E::Mana, 15, 15, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pMaxMana, b._pMaxMana + 15 * 64); } },
		{ E::ManaCurse, 15, 15, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pMaxMana, b._pMaxMana - 15 * 64); } },
		{ E::Light, 3, 3, [](const Totals &, const Player &p) { EXPECT_EQ(p._pLightRadius, 13); } },
		{ E::LightCurse, 3, 3, [](const Totals &, const Player &p) { EXPECT_EQ(p._pLightRadius, 7); } },
		{ E::MultipleArrows, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::MultipleArrows); } },
		{ E::FireArrows, 1, 4, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::FireArrows | F::FireDamage); } },
		{ E::LightningArrows, 1, 4, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::LightningArrows | F::LightningDamage); } },
		{ E::Thorns, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::Thorns); } },
		{ E::NoMana, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::NoMana); } },
		{ E::Fireball, 4, 8, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFMaxDam, 8); } },
		{ E::AbsorbHalfTrap, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::HalfTrapDamage); } },
		{ E::Knockback, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::Knockback); } },
		{ E::StealMana, 5, 5, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::StealMana5); } },
		{ E::StealLife, 3, 3, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::StealLife3); } },
		{ E::TargetArmorClass, 12, 12, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIEnAc, 12); } },
		{ E::FastAttack, 2, 2, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::FastAttack); } },
		{ E::FastRecover, 1, 1, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::FastHitRecovery); } },
		{ E::FastBlock, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::FastBlock); } },
		{ E::DamageModifier, 7, 7, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusDamMod, 7); } },
		{ E::RandomArrowVelocity, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::RandomArrowVelocity); } },
		{ E::SetDamage, 4, 12, [](const Totals &, const Player &p) {
		     // A ring has no damage of its own, so the 4 to 12 seen in the totals comes from the
		     // power alone.
		     EXPECT_EQ(p._pIMinDam, 4);
		     EXPECT_EQ(p._pIMaxDam, 12);
		 } },
		{ E::TripleDamageVsDemons, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::TripleDemonDamage); } },
		{ E::AllResistZero, 0, 0, [](const Totals &, const Player &p) {
		     EXPECT_EQ(p._pIFlags, F::ZeroResistance);
		     EXPECT_EQ(p._pFireResist + p._pLightningResist + p._pMagicResist, 0);
		 } },
		{ E::DrainLife, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::DrainLife); } },
		{ E::RandomStealLife, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIFlags, F::RandomStealLife); } },
		{ E::SetArmorClass, 9, 9, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIAC, 9); } },
		{ E::ArmorClassCurse, 4, 4, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIAC, 16); }, Armour(ItemType::Helm, 20) },
		{ E::AddArmorClassLife, 2, 9, [](const Totals &, const Player &p) { EXPECT_EQ(p._pILMinDam, 1); } },
		{ E::AddManaArmorClass, 2, 9, [](const Totals &, const Player &p) { EXPECT_EQ(p._pILMinDam, 2); } },
		{ E::Devastation, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pDamAcFlags, ItemSpecialEffectAm::Devastation); } },
		{ E::Decay, 10, 10, [](const Totals &, const Player &p) {
		     // The power sets its flag and also starts with a damage bonus of its value.
		     EXPECT_EQ(p._pDamAcFlags, ItemSpecialEffectAm::Decay);
		     EXPECT_EQ(p._pIBonusDam, 10);
		 } },
		{ E::Peril, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pDamAcFlags, ItemSpecialEffectAm::Peril); } },
		{ E::Jesters, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pDamAcFlags, ItemSpecialEffectAm::Jesters); } },
		{ E::Crystalline, 10, 10, [](const Totals &, const Player &p) { EXPECT_EQ(p._pIBonusDam, 160); } },
		{ E::Doppelganger, 20, 20, [](const Totals &, const Player &p) {
		     EXPECT_EQ(p._pDamAcFlags, ItemSpecialEffectAm::Doppelganger);
		     EXPECT_EQ(p._pIBonusDam, 20);
		 } },
		{ E::ArmorClassDemon, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pDamAcFlags, ItemSpecialEffectAm::ACAgainstDemons); } },
		{ E::ArmorClassUndead, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pDamAcFlags, ItemSpecialEffectAm::ACAgainstUndead); } },
		{ E::ManaToLife, 0, 0, [](const Totals &b, const Player &p) {
		     // 640 is ten points, half of the hero's base mana of 20 points. What mana loses, life
		     // gains.
		     EXPECT_EQ(p._pMaxMana, b._pMaxMana - 640);
		     EXPECT_EQ(p._pMaxHP, b._pMaxHP + 640);
		 } },
		{ E::LifeToMana, 0, 0, [](const Totals &b, const Player &p) {
		     // The opposite exchange: 1280 is twenty points, 40 percent of the base life of 50
		     // points.
		     EXPECT_EQ(p._pMaxHP, b._pMaxHP - 1280);
		     EXPECT_EQ(p._pMaxMana, b._pMaxMana + 1280);
		 } },
		{ E::Durability, 50, 50, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pIAC, b._pIAC) << "durability is no total"; } },
		{ E::Indestructible, 0, 0, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pIAC, b._pIAC); } },
		{ E::NoMinimumStrength, 0, 0, [](const Totals &b, const Player &p) {
		     // The plain ring asks for strength 100 against the hero's 50, so it is unusable
		     // before the power and usable after it.
		     EXPECT_FALSE(b.ringUsable);
		     EXPECT_TRUE(p._pEquipment[1].statFlag) << "the requirement is gone";
		 } },
		{ E::OneHand, 0, 0, [](const Totals &, const Player &p) { EXPECT_EQ(p._pEquipment[1].loc, item_equip_type::OneHand); } },
		{ E::Charges, 3, 3, [](const Totals &, const Player &p) { EXPECT_EQ(p._pItemSpells, uint64_t { 1 } << 0); } },
		{ E::SetDurability, 9, 9, [](const Totals &b, const Player &p) { EXPECT_EQ(p._pIAC, b._pIAC); } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "power " << static_cast<int>(c.type));
		Item plain = c.item;
		// Without a requirement in the baseline there would be nothing for the power to remove.
		if (c.type == E::NoMinimumStrength)
			plain.minStr = 100;
		if (c.type == E::Charges) {
			// An item spell is stored as bit number minus one: spell 3 sets bit 2 in the Spell
			// row, and Firebolt, spell 1, sets bit 0 in the Charges row.
			plain.spell = SpellID::Firebolt;
			plain.charges = plain.maxCharges = 2;
		}
		Item powered = plain;
		// Seeded anew for each row, so a power that draws its value gets the same one however many
		// rows stand before it.
		SetGameRandomSeed(7);
		ApplyItemPower(hero(), powered, ItemPower { c.type, c.value1, c.value2 });

		// The same item is measured first without and then with the power, in the same slot. The
		// difference between baseline and hero is therefore the power's work alone. Slot index 1
		// is the left ring.
		Equip(BodySlot::LeftRing, plain);
		RecalculatePlayerItems(hero(), false);
		const Totals baseline { hero()._pIAC, hero()._pMaxHP, hero()._pHitPoints, hero()._pMaxMana, hero()._pEquipment[1].statFlag };

		Equip(BodySlot::LeftRing, powered);
		RecalculatePlayerItems(hero(), false);
		c.check(baseline, hero());
		// Puts the starting radius back and empties the slot, so that the next row begins as
		// SetUp() left the hero.
		hero()._pLightRadius = 10;
		hero()._pEquipment[1].clear();
	}
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

TEST_F(PlayerItemBonusesTest, WeaponDamageWithoutWeapons)
{
	// With empty hands the damage is 1 to 1 and not 0; a shield in hand raises the maximum to 3.
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pIMinDam, 1);
	EXPECT_EQ(hero()._pIMaxDam, 1);
	Equip(BodySlot::LeftHand, Armour(ItemType::Shield, 4));
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pIMaxDam, 3) << "a usable shield";
	EXPECT_TRUE(hero()._pCanBlock);
	EXPECT_EQ(hero()._pGfxNum, 1);
	Equip(BodySlot::LeftHand, Item {});
	// At level 20 the unarmed monk has 10 to 20 damage, half the level up to the whole level, and
	// 40 armour, twice the level.
	hero()._pClass = 3;
	hero()._pLevel = 20;
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pIMinDam, 10);
	EXPECT_EQ(hero()._pIMaxDam, 20);
	EXPECT_TRUE(hero()._pCanBlock) << "an unarmed monk blocks";
	EXPECT_EQ(hero()._pIAC, 40) << "the monk's armour bonus without body armour";
}

TEST_F(PlayerItemBonusesTest, OnlyKnownBonusesCountAndRequirementsFallTogether)
{
	Item ring = Ring();
	// Magic but not identified: the ring's own armour of 3 counts already, while its 10 strength
	// stays out until the flag is set below.
	ring.identified = false;
	ring.magical = item_quality::Magic;
	ring.AC = 3;
	ring.PLStr = 10;
	Equip(BodySlot::LeftRing, ring);
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pStrength, 50);
	EXPECT_EQ(hero()._pIAC, 3);
	hero()._pEquipment[1].identified = true;
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pStrength, 60);

	// Ring A needs 60 strength, ring B 58; each gives 10.
	Item a = Ring();
	a.minStr = 60;
	a.PLStr = 10;
	Item b = a;
	b.minStr = 58;
	Equip(BodySlot::LeftRing, a);
	Equip(BodySlot::RightRing, b);
	// 45 + 10 + 10 = 65 meets both 60 and 58. Ring A would have only 55 without its own bonus, so
	// an item's own bonus counts towards its requirement.
	hero()._pBaseStr = 45;
	RecalculatePlayerItems(hero(), false);
	EXPECT_TRUE(hero()._pEquipment[1].statFlag && hero()._pEquipment[2].statFlag);
	EXPECT_EQ(hero()._pStrength, 65);
	// 39 + 20 = 59 misses A's 60. Once A's bonus is gone, 49 misses B's 58, so B falls as well and
	// the strength ends at the base 39. Checking each ring only once against the first sum would
	// leave B usable.
	hero()._pBaseStr = 39;
	RecalculatePlayerItems(hero(), false);
	EXPECT_FALSE(hero()._pEquipment[1].statFlag);
	EXPECT_FALSE(hero()._pEquipment[2].statFlag) << "B was met only with A's bonus";
	EXPECT_EQ(hero()._pStrength, 39);
}

TEST_F(PlayerItemBonusesTest, LightResistancesAndLifeAreClamped)
{
	Item ring = Ring();
	// 10 + 20 would be 30 but the radius stops at 15, and the resistances of 120 stop at 75.
	ring.PLLight = 20;
	ring.PLFR = 120;
	ring.PLMR = 120;
	Equip(BodySlot::LeftRing, ring);
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pLightRadius, 15);
	EXPECT_EQ(hero()._pFireResist, 75);
	EXPECT_EQ(hero()._pMagicResist, 75);
	// 10 - 12 would be -2, and the radius stops at 2. The ring still carries 120 fire resistance,
	// which the flag overrides.
	hero()._pEquipment[1].PLLight = -12;
	hero()._pEquipment[1].flags = ItemSpecialEffect::ZeroResistance;
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pLightRadius, 2);
	EXPECT_EQ(hero()._pFireResist, 0) << "whatever the sums";

	// Class 2 resists by its level and gains armour from iron skin.
	hero()._pEquipment[1].flags = ItemSpecialEffect::None;
	// Cleared so that the fire resistance of 10 seen next comes from the class alone, at level 10.
	hero()._pEquipment[1].PLFR = 0;
	hero()._pClass = 2;
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pFireResist, 10);
	EXPECT_EQ(hero()._pLightningResist, 10);
	EXPECT_EQ(hero()._pIAC, 2);
	// The cooldown takes the 10 points of resistance back to 0 and lowers the strength of 50 by
	// 20.
	hero()._pSpellFlags = SpellFlagRageCooldown;
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pFireResist, 0) << "rage exhaustion takes the level away again";
	EXPECT_EQ(hero()._pStrength, 30) << "and the rage's strength";

	// Maximum life stays at one point; the current life may fall below it, which kills in the dungeon.
	hero()._pSpellFlags = 0;
	hero()._pClass = 0;
	// 50 - 60 points leaves -10. The maximum is raised to one point, 64, but the current life
	// follows the sum to -640 until death sets it to 0. That step of +640 is added to the base
	// life as well: 3200 + 640 = 3840.
	hero()._pEquipment[1].PLHP = -64 * 60;
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pMaxHP, 64);
	EXPECT_EQ(hero()._pHitPoints, 0) << "the local player in the dungeon dies";
	EXPECT_EQ(hero()._pHPBase, 64 * 60) << "the base life followed by the same difference";
	// The death above changed the base life, so it is restored before the same sum is tried in
	// town, where plrlevel is 0 and the -640 simply stays.
	hero()._pHPBase = 64 * 50;
	hero().plrlevel = 0;
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pHitPoints, -64 * 10) << "in town nobody dies";
}

TEST_F(PlayerItemBonusesTest, AnotherPlayersLightOnAnotherLevelIsOnlyStored)
{
	// The light table is global, so it is emptied before the test and again at its end.
	ResetLighting();
	const int light = AddLight({ 5, 5 }, 10);
	ASSERT_GE(light, 0);
	Player &other = PlayerTable[1];
	other._pLightId = light;
	other._pLightRadius = 10;
	// Any level but the local player's will do: the new radius of 13 is then stored in the player,
	// while the light itself keeps 10.
	other.plrlevel = 2;
	Item ring = Ring();
	ring.PLLight = 3;
	other._pEquipment[1] = ring;
	RecalculatePlayerItems(other, false);
	EXPECT_EQ(other._pLightRadius, 13);
	EXPECT_EQ(Lights[light].radius, 10);
	other.plrlevel = PlayerTable[0].plrlevel;
	// 10 + 4 = 14, not 13 + 4: the radius is worked out afresh from 10 and does not build on the
	// one stored before.
	other._pEquipment[1].PLLight = 4;
	RecalculatePlayerItems(other, false);
	EXPECT_EQ(Lights[light].radius, 14) << "on the local player's level the light follows";
	ResetLighting();
}

TEST_F(PlayerItemBonusesTest, ClassModifiersArmourAndGraphics)
{
	// Round numbers for the table below: strength 100, strength and dexterity together 160,
	// vitality 50, level 30.
	hero()._pBaseStr = 100;
	hero()._pBaseDex = 60;
	hero()._pBaseVit = 50;
	hero()._pLevel = 30;
	struct Case {
		uint8_t playerClass;
		std::vector<std::pair<BodySlot, Item>> items;
		// The expected damage modifier, in integer arithmetic; the rows spell out the formula so
		// that its parts can be seen.
		int32_t damageMod;
		uint8_t graphic;
	};
	const Item sword = Weapon(ItemType::Sword, 2, 6);
	const Item axe = Weapon(ItemType::Axe, 4, 12);
	const Item bow = Weapon(ItemType::Bow, 1, 5);
	const Item staff = Weapon(ItemType::Staff, 2, 4);
	const Item mace = Weapon(ItemType::Mace, 3, 7);
	const Item shield = Armour(ItemType::Shield, 10);
	// The modifier is the level times strength, or times strength and dexterity, over a divisor
	// that depends on class and weapon: class 1 with a bow gets 30 * 160 / 200 = 24. Class 5 adds
	// 30 * 50 / 100 = 15 for vitality with an axe or empty hands, so the axe gives 40 + 15 = 55.
	// With a bow or a shield that addition is missing.
	const Case cases[] = {
		{ 0, {}, 30 * 100 / 100, 0 },
		{ 0, { { BodySlot::LeftHand, sword }, { BodySlot::RightHand, shield } }, 30, 3 },
		{ 1, { { BodySlot::LeftHand, bow } }, 30 * 160 / 200, 4 },
		{ 3, { { BodySlot::LeftHand, staff } }, 30 * 160 / 150, 8 },
		{ 3, { { BodySlot::LeftHand, sword } }, 30 * 160 / 300, 2 },
		{ 4, { { BodySlot::LeftHand, sword } }, 30 * 160 / 150, 2 },
		{ 4, { { BodySlot::LeftHand, bow } }, 30 * 160 / 250, 4 },
		{ 4, { { BodySlot::LeftHand, mace }, { BodySlot::RightHand, shield } }, 30 * 100 / 100, 7 },
		{ 5, { { BodySlot::LeftHand, axe } }, 30 * 100 / 75 + 30 * 50 / 100, 5 },
		{ 5, { { BodySlot::LeftHand, bow } }, 30 * 100 / 300, 4 },
		{ 5, {}, 30 * 100 / 100 + 30 * 50 / 100, 0 },
		{ 5, { { BodySlot::LeftHand, mace }, { BodySlot::RightHand, shield } }, 30 * 100 / 75, 7 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "class " << int { c.playerClass } << " with " << c.items.size() << " items");
		// All slots are emptied, because a row lists only the items it needs and a shield left
		// over from the row before would change both results.
		for (Item &item : hero()._pEquipment)
			item.clear();
		for (const auto &[slot, item] : c.items)
			Equip(slot, item);
		hero()._pClass = c.playerClass;
		RecalculatePlayerItems(hero(), false);
		EXPECT_EQ(hero()._pDamageMod, c.damageMod);
		// The low four bits show what the hands hold; the bits above them show the body armour,
		// which is checked further down.
		EXPECT_EQ(hero()._pGfxNum & 0xF, c.graphic);
	}

	// A barbarian loses half the AC of the shield in the left hand when it holds one, usable or not.
	for (Item &item : hero()._pEquipment)
		item.clear();
	hero()._pClass = 5;
	Item unusable = Armour(ItemType::Shield, 20);
	// 120 is above the hero's strength of 100, so this shield adds nothing, yet half of its 20 is
	// still taken off. With the other shield's 8 the total goes below zero, to -2.
	unusable.minStr = 120;
	Equip(BodySlot::LeftHand, unusable);
	Equip(BodySlot::RightHand, Armour(ItemType::Shield, 8));
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pIAC, 8 - 10);

	// Body armour weight.
	for (Item &item : hero()._pEquipment)
		item.clear();
	hero()._pClass = 0;
	Equip(BodySlot::Chest, Armour(ItemType::HeavyArmor, 40));
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pGfxNum, 0x20);
	Item heavy = Armour(ItemType::HeavyArmor, 40);
	// The same armour as before except for a requirement the hero misses, so the changed graphic
	// can only come from usability.
	heavy.minStr = 120;
	Equip(BodySlot::Chest, heavy);
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pGfxNum, 0x00) << "unusable armour shows as light";
	Equip(BodySlot::Chest, Armour(ItemType::MediumArmor, 20));
	// In medium armour class 3 gets half its level as bonus: 20 + 15 = 35. Without body armour the
	// bonus was twice the level.
	hero()._pClass = 3;
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(hero()._pGfxNum, 0x10);
	EXPECT_EQ(hero()._pIAC, 20 + 30 / 2);
}

TEST_F(PlayerItemBonusesTest, TheAuricAmuletDoublesTheGoldPileAndItsRemovalSplitsThePiles)
{
	// The floor services are needed only for this test, so the former ones are kept and put back
	// on its last line.
	FloorServices *previous = InstallFloorItems();
	Item auric;
	SetItemBaseAttributes(auric, test::SampleItem::Auric);
	Equip(BodySlot::Amulet, auric);
	// The limit is a global that changes only when the totals are worked out again, so equipping
	// or removing the amulet has no effect on it before this call.
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(GoldPileLimit, 10000);
	Item gold;
	// 8000 fits into one pile only under the raised limit of 10000, so the amulet has to be
	// counted before the gold is placed.
	InitGoldItem(gold, 8000);
	ASSERT_TRUE(PlaceItemInInventory(hero(), gold, false));
	// The gold was placed last, so its pile is at index before - 1, and a pile split off from it
	// lands at index before.
	const int before = hero()._pNumInv;

	// Slot index 3 is the amulet. With the limit back at 5000 the pile of 8000 keeps 5000, and the
	// other 3000 become a new pile.
	hero()._pEquipment[3].clear();
	RecalculatePlayerItems(hero(), false);
	EXPECT_EQ(GoldPileLimit, 5000);
	ASSERT_EQ(hero()._pNumInv, before + 1);
	EXPECT_EQ(hero()._pInventory[before - 1].value, 5000);
	EXPECT_EQ(hero()._pInventory[before].value, 3000);
	EXPECT_EQ(hero()._pInventory[before].curs, 6) << "the new pile's graphic follows its size";
	// The split only moves gold around: the sum over the piles must still agree with the stored
	// total.
	EXPECT_EQ(CountInventoryGold(hero()), hero()._pGold);
	SetFloorServices(previous);
}

} // namespace
} // namespace morvellian
