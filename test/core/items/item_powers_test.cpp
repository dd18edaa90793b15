// Every item power on an item record: its effect, its rolled amount and the number of draws it makes.
#include "item_generation/item_powers.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "players/player.hpp"

namespace morvellian {
namespace {

// Cases reseed with this value so that the draws made since then can be counted.
constexpr uint32_t Seed = 12345;

// The fields that are not zero show whether a power adds or replaces: PLFR 5 with 10 more must
// give 15, while AC 10 set to 12 must give 12.
Item StartingItem()
{
	Item item;
	item.type = ItemType::Sword;
	item.loc = item_equip_type::TwoHand;
	item.AC = 10;
	item.durability = 60;
	item.maxDur = 60;
	item.charges = 3;
	item.maxCharges = 3;
	item.PLFR = 5;
	item.PLEnAc = 3;
	item.minStr = 40;
	return item;
}

using F = ItemSpecialEffect;
using A = ItemSpecialEffectAm;
using E = item_effect_type;

// Each case changes one copy of the item through ApplyItemPower and another by hand, then compares
// the two records whole. A power that writes a field it should leave alone therefore fails as
// well.
TEST(ItemPowersTest, EveryPowerWritesItsFields)
{
	struct Case {
		E type;
		int32_t value1;
		int32_t value2;
		std::function<void(Item &)> expect; ///< applied to the starting item gives the expected item
		// The amount the power must return. -1 means that it is not checked, as the roll runs over
		// a real range and depends on the seed.
		int32_t result;
		// Powers that need no amount, such as Thorns with 0 and 0, still draw once. Leaving out
		// such a roll would shift the random numbers of whatever is generated next.
		int draws = 1;
		// Prepares a state that the power must replace or limit, such as the lightning damage that
		// FireDamage clears.
		std::function<void(Item &)> before = nullptr;
	};
	// Life and mana count in 64ths, so 5 becomes 320. Durability changes by a percentage: 50 turns
	// 60 into 90, a curse of 100 stops at 1, and a curse of 50 takes 127 from 255. AllResist with
	// -10 stops at 0, but LightResistCurse goes down to -3. Light writes its first value, not the
	// roll. SetDamage stores 300 as 300 - 256 = 44, and PLDam wraps from 32767 to -32768. Powers
	// 12 and 94 change nothing but still roll.
	const Case cases[] = {
		{ E::ToHit, 7, 7, [](Item &i) { i.PLToHit = 7; }, 7 },
		{ E::ToHitCurse, 7, 7, [](Item &i) { i.PLToHit = -7; }, 7 },
		{ E::DamagePercent, 30, 30, [](Item &i) { i.PLDam = 30; }, 30 },
		{ E::DamagePercentCurse, 30, 30, [](Item &i) { i.PLDam = -30; }, 30 },
		{ E::ArmorClassPercent, 15, 15, [](Item &i) { i.PLAC = 15; }, 15 },
		{ E::ArmorClassPercentCurse, 15, 15, [](Item &i) { i.PLAC = -15; }, 15 },
		{ E::FireResist, 10, 10, [](Item &i) { i.PLFR = 15; }, 10 },
		{ E::LightningResist, 10, 10, [](Item &i) { i.PLLR = 10; }, 10 },
		{ E::MagicResist, 10, 10, [](Item &i) { i.PLMR = 10; }, 10 },
		{ E::AllResist, 10, 10, [](Item &i) { i.PLFR = 15, i.PLLR = 10, i.PLMR = 10; }, 10 },
		{ E::AllResist, -10, -10, [](Item &i) { i.PLFR = 0, i.PLLR = 0, i.PLMR = 0; }, -10 },
		{ E::SpellLevelAdd, 2, 2, [](Item &i) { i.splLvlAdd = 2; }, 2, 1, [](Item &i) { i.splLvlAdd = 5; } },
		{ E::Charges, 3, 3, [](Item &i) { i.charges = 9, i.maxCharges = 9; }, 3 },
		{ E::FireDamage, 1, 10, [](Item &i) { i.flags = F::FireDamage, i.fMinDam = 1, i.fMaxDam = 10, i.lMinDam = i.lMaxDam = 0; }, -1, 1,
		    [](Item &i) { i.flags = F::LightningDamage, i.lMinDam = 2, i.lMaxDam = 20; } },
		{ E::LightningDamage, 2, 20, [](Item &i) { i.flags = F::LightningDamage, i.lMinDam = 2, i.lMaxDam = 20, i.fMinDam = i.fMaxDam = 0; }, -1, 1,
		    [](Item &i) { i.flags = F::FireDamage, i.fMinDam = 1, i.fMaxDam = 10; } },
		{ E::Strength, 5, 5, [](Item &i) { i.PLStr = 5; }, 5 },
		{ E::StrengthCurse, 5, 5, [](Item &i) { i.PLStr = -5; }, 5 },
		{ E::Magic, 5, 5, [](Item &i) { i.PLMag = 5; }, 5 },
		{ E::MagicCurse, 5, 5, [](Item &i) { i.PLMag = -5; }, 5 },
		{ E::Dexterity, 5, 5, [](Item &i) { i.PLDex = 5; }, 5 },
		{ E::DexterityCurse, 5, 5, [](Item &i) { i.PLDex = -5; }, 5 },
		{ E::Vitality, 5, 5, [](Item &i) { i.PLVit = 5; }, 5 },
		{ E::VitalityCurse, 5, 5, [](Item &i) { i.PLVit = -5; }, 5 },
		{ E::Attributes, 3, 3, [](Item &i) { i.PLStr = i.PLMag = i.PLDex = i.PLVit = 3; }, 3 },
		{ E::AttributesCurse, 3, 3, [](Item &i) { i.PLStr = i.PLMag = i.PLDex = i.PLVit = -3; }, 3 },
		{ E::GetHitCurse, 2, 2, [](Item &i) { i.PLGetHit = 2; }, 2 },
		{ E::GetHit, 2, 2, [](Item &i) { i.PLGetHit = -2; }, 2 },
		{ E::Life, 5, 5, [](Item &i) { i.PLHP = 320; }, 5 },
		{ E::LifeCurse, 5, 5, [](Item &i) { i.PLHP = -320; }, 5 },
		{ E::Mana, 5, 5, [](Item &i) { i.PLMana = 320; }, 5 },
		{ E::ManaCurse, 5, 5, [](Item &i) { i.PLMana = -320; }, 5 },
		{ E::Durability, 50, 50, [](Item &i) { i.durability = i.maxDur = 90; }, 50 },
		{ E::DurabilityCurse, 100, 100, [](Item &i) { i.durability = i.maxDur = 1; }, 100 },
		{ E::DurabilityCurse, 50, 50, [](Item &i) { i.durability = i.maxDur = 128; }, 50, 1, [](Item &i) { i.durability = i.maxDur = 255; } },
		{ E::Indestructible, 0, 0, [](Item &i) { i.durability = i.maxDur = 255; }, 0, 1, [](Item &i) { i.durability = i.maxDur = 90; } },
		{ E::Light, 2, 9, [](Item &i) { i.PLLight = 2; }, -1 },
		{ E::LightCurse, 2, 9, [](Item &i) { i.PLLight = -2; }, -1 },
		{ E::MultipleArrows, 0, 0, [](Item &i) { i.flags = F::MultipleArrows; }, 0 },
		{ E::FireArrows, 3, 6, [](Item &i) { i.flags = F::FireArrows | F::FireDamage, i.fMinDam = 3, i.fMaxDam = 6, i.lMinDam = 0; }, -1, 1,
		    [](Item &i) { i.flags = F::LightningArrows, i.lMinDam = 1; } },
		{ E::LightningArrows, 3, 6, [](Item &i) { i.flags = F::LightningArrows | F::LightningDamage, i.lMinDam = 3, i.lMaxDam = 6, i.fMinDam = 0; }, -1, 1,
		    [](Item &i) { i.flags = F::FireArrows, i.fMinDam = 1; } },
		{ E::Thorns, 0, 0, [](Item &i) { i.flags = F::Thorns; }, 0 },
		{ E::NoMana, 0, 0, [](Item &i) { i.flags = F::NoMana; }, 0 },
		{ E::Fireball, 4, 8, [](Item &i) { i.flags = F::FireArrows | F::LightningArrows, i.fMinDam = 4, i.fMaxDam = 8; }, -1 },
		{ E::AbsorbHalfTrap, 0, 0, [](Item &i) { i.flags = F::HalfTrapDamage; }, 0 },
		{ E::Knockback, 0, 0, [](Item &i) { i.flags = F::Knockback; }, 0 },
		{ E::StealMana, 3, 3, [](Item &i) { i.flags = F::StealMana3; }, 3 },
		{ E::StealMana, 5, 5, [](Item &i) { i.flags = F::StealMana5; }, 5 },
		{ E::StealLife, 3, 3, [](Item &i) { i.flags = F::StealLife3; }, 3 },
		{ E::StealLife, 5, 5, [](Item &i) { i.flags = F::StealLife5; }, 5 },
		{ E::TargetArmorClass, 7, 7, [](Item &i) { i.PLEnAc = 10; }, 7 },
		{ E::FastAttack, 1, 1, [](Item &i) { i.flags = F::QuickAttack; }, 1 },
		{ E::FastAttack, 4, 4, [](Item &i) { i.flags = F::FastestAttack; }, 4 },
		{ E::FastRecover, 2, 2, [](Item &i) { i.flags = F::FasterHitRecovery; }, 2 },
		{ E::FastRecover, 3, 3, [](Item &i) { i.flags = F::FastestHitRecovery; }, 3 },
		{ E::FastBlock, 0, 0, [](Item &i) { i.flags = F::FastBlock; }, 0 },
		{ E::DamageModifier, 4, 4, [](Item &i) { i.PLDamMod = 4; }, 4 },
		{ E::RandomArrowVelocity, 0, 0, [](Item &i) { i.flags = F::RandomArrowVelocity; }, 0 },
		{ E::SetDamage, 3, 300, [](Item &i) { i.minDam = 3, i.maxDam = 44; }, -1 },
		{ E::SetDurability, 20, 20, [](Item &i) { i.durability = i.maxDur = 20; }, 20 },
		{ E::NoMinimumStrength, 0, 0, [](Item &i) { i.minStr = 0; }, 0 },
		{ E::Spell, 3, 20, [](Item &i) { i.spell = SpellID::Lightning, i.charges = i.maxCharges = 20; }, -1 },
		{ E::OneHand, 0, 0, [](Item &i) { i.loc = item_equip_type::OneHand; }, 0 },
		{ E::TripleDamageVsDemons, 0, 0, [](Item &i) { i.flags = F::TripleDemonDamage; }, 0 },
		{ E::AllResistZero, 0, 0, [](Item &i) { i.flags = F::ZeroResistance; }, 0 },
		{ E::DrainLife, 0, 0, [](Item &i) { i.flags = F::DrainLife; }, 0 },
		{ E::RandomStealLife, 0, 0, [](Item &i) { i.flags = F::RandomStealLife; }, 0 },
		{ E::SetArmorClass, 12, 12, [](Item &i) { i.AC = 12; }, 12 },
		{ E::AddArmorClassLife, 2, 9, [](Item &i) { i.flags = F::FireArrows | F::LightningArrows, i.fMinDam = 2, i.fMaxDam = 9, i.lMinDam = 1; }, -1 },
		{ E::AddManaArmorClass, 2, 9, [](Item &i) { i.flags = F::FireDamage | F::LightningDamage, i.fMinDam = 2, i.fMaxDam = 9, i.lMinDam = 2; }, -1 },
		{ E::ArmorClassCurse, 3, 3, [](Item &i) { i.AC = 7; }, 3 },
		{ E::FireResistCurse, 3, 3, [](Item &i) { i.PLFR = 2; }, 3 },
		{ E::LightResistCurse, 3, 3, [](Item &i) { i.PLLR = -3; }, 3 },
		{ E::MagicResistCurse, 3, 3, [](Item &i) { i.PLMR = -3; }, 3 },
		{ E::Devastation, 0, 0, [](Item &i) { i.damAcFlags = A::Devastation; }, 0 },
		{ E::Decay, 10, 10, [](Item &i) { i.damAcFlags = A::Decay, i.PLDam = 10; }, 10 },
		{ E::Peril, 0, 0, [](Item &i) { i.damAcFlags = A::Peril; }, 0 },
		{ E::Jesters, 0, 0, [](Item &i) { i.damAcFlags = A::Jesters; }, 0 },
		{ E::Crystalline, 50, 50, [](Item &i) { i.PLDam = 240, i.durability = i.maxDur = 30; }, 50 },
		{ E::ArmorClassDemon, 0, 0, [](Item &i) { i.damAcFlags = A::ACAgainstDemons; }, 0 },
		{ E::ArmorClassUndead, 0, 0, [](Item &i) { i.damAcFlags = A::ACAgainstUndead; }, 0 },
		{ E::ManaToLife, 0, 0, [](Item &i) { i.PLMana = -960, i.PLHP = 960; }, 0 },
		{ E::LifeToMana, 0, 0, [](Item &i) { i.PLHP = -1280, i.PLMana = 1280; }, 0 },
		{ static_cast<E>(12), 4, 4, [](Item &) {}, 4 },
		{ static_cast<E>(94), 4, 4, [](Item &) {}, 4 },
		{ E::DamagePercent, 1, 1, [](Item &i) { i.PLDam = -32768; }, 1, 1, [](Item &i) { i.PLDam = 32767; } },
	};
	Player player;
	// ManaToLife works in whole points. The extra 20 is dropped, leaving 30 points; half of them
	// is 15, and 15 * 64 = 960. Halving the raw 1940 would give 970.
	player._pMaxManaBase = 30 * 64 + 20;
	// LifeToMana drops the 63 in the same way: two fifths of 50 points is 20, and 20 * 64 = 1280.
	player._pMaxHPBase = 50 * 64 + 63;
	// With the expansion rules off, TargetArmorClass adds to the starting value, 3 + 7 = 10.
	AshmournActive = false;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "power " << static_cast<int>(c.type) << " (" << c.value1 << ", " << c.value2 << ")");
		Item item = StartingItem();
		if (c.before)
			c.before(item);
		// Copied after the preparation, so both items start from the same state and differ only by
		// the power.
		Item expected = item;
		c.expect(expected);
		// Seeded right before the call, so that the step count below covers the draws of this
		// power alone.
		SetGameRandomSeed(Seed);
		const int32_t result = ApplyItemPower(player, item, ItemPower { c.type, c.value1, c.value2 });
		EXPECT_EQ(test::ItemToJson(item), test::ItemToJson(expected));
		if (c.result != -1) {
			EXPECT_EQ(result, c.result);
		}
		EXPECT_EQ(test::GameRandomStepsSince(Seed), c.draws);
	}
}

TEST(ItemPowersTest, RollsAndTheirDraws)
{
	Player player;
	// A range draws once even when it is a single value, and the amount lies within it.
	for (uint32_t seed = 0; seed < 200; ++seed) {
		// A new item for each seed, since the power adds to PLToHit. Starting from 0, the field
		// must equal the returned roll.
		Item item;
		SetGameRandomSeed(seed);
		const int32_t r = ApplyItemPower(player, item, ItemPower { E::ToHit, 3, 9 });
		ASSERT_GE(r, 3);
		ASSERT_LE(r, 9);
		ASSERT_EQ(item.PLToHit, r);
	}

	// The ToHitDamagePercent powers: a second roll for the damage and a to-hit bonus by the first value.
	for (uint32_t seed = 0; seed < 50; ++seed) {
		Item item;
		SetGameRandomSeed(seed);
		// Equal bounds fix both the damage and the key at 81, and key 81 gives a bonus of 21 to
		// 30. The bonus itself varies with the seed, so it is checked as a range.
		EXPECT_EQ(ApplyItemPower(player, item, ItemPower { E::ToHitDamagePercent, 81, 81 }), 81);
		EXPECT_EQ(item.PLDam, 81);
		EXPECT_GE(item.PLToHit, 21);
		EXPECT_LE(item.PLToHit, 30);
		EXPECT_EQ(test::GameRandomStepsSince(seed), 3);

		Item cursed;
		SetGameRandomSeed(seed);
		// The curse looks up its bonus with a negative key: 25 becomes -25, which gives -5 to -1.
		// It makes two draws, one fewer than the power above.
		ApplyItemPower(player, cursed, ItemPower { E::ToHitDamagePercentCurse, 25, 25 });
		EXPECT_EQ(cursed.PLDam, -25);
		EXPECT_GE(cursed.PLToHit, -5);
		EXPECT_LE(cursed.PLToHit, -1);
		EXPECT_EQ(test::GameRandomStepsSince(seed), 2);

		Item double_;
		SetGameRandomSeed(seed);
		EXPECT_EQ(ApplyItemPower(player, double_, ItemPower { E::Doppelganger, 20, 20 }), 20);
		EXPECT_EQ(double_.damAcFlags, A::Doppelganger);
		EXPECT_EQ(double_.PLDam, 20);
		EXPECT_GE(double_.PLToHit, 1);
		EXPECT_LE(double_.PLToHit, 5);
		EXPECT_EQ(test::GameRandomStepsSince(seed), 3);
	}

	// Under the expansion rules the target armour is set, not added.
	AshmournActive = true;
	// StartingItem has a PLEnAc of 3, so adding would give 10. A result of 7 shows that the old
	// value was replaced.
	Item item = StartingItem();
	SetGameRandomSeed(Seed);
	ApplyItemPower(player, item, ItemPower { E::TargetArmorClass, 7, 7 });
	EXPECT_EQ(item.PLEnAc, 7);
	AshmournActive = false;

	// Indestructible after Durability leaves both at 255.
	item = StartingItem();
	// No reseeding is needed, because a range of one value gives the same amount for any seed.
	// Durability first raises 60 to 90, and Indestructible then overwrites that with 255.
	ApplyItemPower(player, item, ItemPower { E::Durability, 50, 50 });
	ApplyItemPower(player, item, ItemPower { E::Indestructible, 0, 0 });
	EXPECT_EQ(item.durability, 255);
	EXPECT_EQ(item.maxDur, 255);
}

TEST(ItemPowersTest, ToHitBonusesByKey)
{
	// low and high are the exact ends of the bonus range for a key. The negative keys belong to
	// the curses.
	const struct {
		int32_t key;
		int32_t low;
		int32_t high;
	} cases[] = { { 20, 1, 5 }, { 36, 6, 10 }, { 51, 11, 15 }, { 66, 16, 20 }, { 81, 21, 30 }, { 96, 31, 40 }, { 111, 41, 50 }, { 126, 51, 75 },
		{ 151, 76, 100 }, { -50, -10, -6 }, { -25, -5, -1 } };
	for (const auto &c : cases) {
		// Both start outside the tested bonuses, which run from -10 to 100, so the first roll
		// replaces them.
		int32_t lowest = 1000;
		int32_t highest = -1000;
		// The widest ranges hold 25 values. With far fewer seeds an end might not turn up, and the
		// exact comparisons after the loop would fail.
		for (uint32_t seed = 0; seed < 2000; ++seed) {
			SetGameRandomSeed(seed);
			const int32_t bonus = RollToHitBonus(c.key);
			ASSERT_EQ(test::GameRandomStepsSince(seed), 1);
			lowest = std::min(lowest, bonus);
			highest = std::max(highest, bonus);
		}
		EXPECT_EQ(lowest, c.low) << c.key;
		EXPECT_EQ(highest, c.high) << c.key;
	}
	// 21 lies between the known keys 20 and 36. It is not rounded to a neighbour: an unknown key
	// is a fatal error.
	EXPECT_EQ(test::FatalMessageOf([] { RollToHitBonus(21); }), "Unknown to hit bonus");
	Item item;
	Player player;
	// The range 30 to 40 contains the known key 36, but the bonus is looked up by the first value,
	// 30, so the call is fatal whatever the roll.
	EXPECT_EQ(test::FatalMessageOf([&] { ApplyItemPower(player, item, ItemPower { E::ToHitDamagePercent, 30, 40 }); }), "Unknown to hit bonus");
}

} // namespace
} // namespace morvellian
