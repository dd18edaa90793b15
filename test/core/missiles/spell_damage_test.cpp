// The spell panels' damage ranges for the local hero.
#include <gtest/gtest.h>

#include "missiles/spell_damage.hpp"
#include "players/player.hpp"

namespace morvellian {
namespace {

// Gives each test a player table of one entry and makes that entry the local player, whose stats
// the ranges are computed from. TearDown clears the local player before it resets the table, so
// the pointer does not outlive the entry it names.
class SpellDamageTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetPlayerTable(1);
		SetLocalPlayer(&PlayerTable[0]);
	}
	void TearDown() override
	{
		SetLocalPlayer(nullptr);
		ResetPlayerTable(0);
	}
	// Sets just the three stats the rows vary and leaves the rest as ResetPlayerTable made them.
	// Level and class are narrowed to eight bits, so they must lie in 0 to 255.
	static void Hero(int level, int magic, int heroClass)
	{
		Player &hero = PlayerTable[0];
		hero._pLevel = static_cast<uint8_t>(level);
		hero._pMagic = magic;
		hero._pClass = static_cast<uint8_t>(heroClass);
	}
};

TEST_F(SpellDamageTest, EverySpellOfTheTableHasItsRange)
{
	// The healing rows show the class factor: at the same levels class 2 gives 12 to 56, class 1
	// one and a half times that (18 to 84) and class 0 twice (24 to 112). Class 3 gets twice for
	// Healing but three times for HealOther (36 to 168). For Fireball two spell levels add a
	// quarter, 24 to 60 becoming 30 to 75.
	const struct {
		SpellID spell;
		int level, magic, heroClass, spellLevel;
		int minimum, maximum;
	} rows[] = {
		{ SpellID::Fireball, 10, 0, 0, 0, 24, 60 },
		{ SpellID::Fireball, 10, 0, 0, 2, 30, 75 },
		{ SpellID::RuneOfFire, 10, 0, 0, 2, 30, 75 },
		{ SpellID::Elemental, 10, 0, 0, 0, 24, 60 },
		{ SpellID::BloodStar, 1, 100, 0, 3, 47, 47 },
		{ SpellID::Firebolt, 1, 40, 0, 2, 8, 17 },
		{ SpellID::Healing, 10, 0, 0, 1, 24, 112 },
		{ SpellID::Healing, 10, 0, 1, 1, 18, 84 },
		{ SpellID::Healing, 10, 0, 2, 1, 12, 56 },
		{ SpellID::HealOther, 10, 0, 3, 1, 36, 168 },
		{ SpellID::Healing, 10, 0, 3, 1, 24, 112 },
		{ SpellID::Lightning, 7, 0, 0, 0, 2, 9 },
		{ SpellID::RuneOfLight, 7, 0, 0, 0, 2, 9 },
		{ SpellID::Flash, 8, 0, 0, 1, 13, 26 },
		{ SpellID::FireWall, 5, 0, 0, 0, 14, 50 },
		{ SpellID::LightningWall, 5, 0, 0, 0, 14, 50 },
		{ SpellID::RingOfFire, 5, 0, 0, 0, 14, 50 },
		{ SpellID::Guardian, 10, 0, 0, 1, 6, 16 },
		{ SpellID::ChainLightning, 10, 0, 0, 0, 4, 24 },
		{ SpellID::FlameWave, 10, 0, 0, 0, 66, 120 },
		{ SpellID::Nova, 10, 0, 0, 0, 35, 100 },
		{ SpellID::Immolation, 10, 0, 0, 0, 35, 100 },
		{ SpellID::RuneOfNova, 10, 0, 0, 0, 35, 100 },
		{ SpellID::RuneOfImmolation, 10, 0, 0, 0, 35, 100 },
		{ SpellID::Inferno, 10, 0, 0, 0, 3, 21 },
		{ SpellID::Golem, 10, 0, 0, 0, 11, 17 },
		{ SpellID::Apocalypse, 10, 0, 0, 0, 10, 60 },
		{ SpellID::ChargedBolt, 1, 40, 0, 0, 1, 11 },
		{ SpellID::HolyBolt, 10, 0, 0, 0, 19, 28 },
	};
	for (const auto &row : rows) {
		// The hero is set before the query because GetSpellDamageRange takes only the spell and
		// its level.
		Hero(row.level, row.magic, row.heroClass);
		const auto range = GetSpellDamageRange(row.spell, row.spellLevel);
		EXPECT_EQ(range, std::make_pair(row.minimum, row.maximum)) << static_cast<int>(row.spell) << " level " << row.level << " n " << row.spellLevel;
	}
	// Every other spell deals no damage.
	for (const SpellID spell : { SpellID::Identify, SpellID::TownPortal, SpellID::StoneCurse, SpellID::Infravision, SpellID::Phasing, SpellID::ManaShield,
	         SpellID::DoomSerpents, SpellID::BloodRitual, SpellID::Invisibility, SpellID::Rage, SpellID::Teleport, SpellID::Etherealize,
	         SpellID::ItemRepair, SpellID::StaffRecharge, SpellID::TrapDisarm, SpellID::Resurrect, SpellID::Telekinesis, SpellID::BoneSpirit,
	         SpellID::Mana, SpellID::Magi, SpellID::Jester, SpellID::Warp, SpellID::Reflect, SpellID::Berserk, SpellID::Search, SpellID::RuneOfStone,
	         SpellID::Null, SpellID::Invalid })
		EXPECT_EQ(GetSpellDamageRange(spell, 3), std::make_pair(-1, -1)) << static_cast<int>(spell);
}

} // namespace
} // namespace morvellian
