// The companions' reflex decisions as a table of vitals and memory, the drink's pause, the low-life latch
// held until 60%, and drinking from the belt in the potions' order.
#include <gtest/gtest.h>

#include "companions/companion_reflexes.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "item_generation/item_generation.hpp"

namespace morvellian {
namespace {

// Full life is 100 whole points, or 6400 in 1/64 units, so a percentage converts without rounding:
// 35 gives 2240. The mana fields keep their defaults, and a row that tests mana has to set them
// itself.
CompanionVitals Vitals(int percent, bool healing, int adjacent, int nearest, bool ranged = true)
{
	CompanionVitals vitals;
	vitals.maxLife = 100 << 6;
	vitals.life = vitals.maxLife * percent / 100;
	vitals.hasHealing = healing;
	vitals.adjacent = adjacent;
	vitals.nearest = nearest;
	vitals.ranged = ranged;
	return vitals;
}

TEST(CompanionReflexes, DecisionsAsRows)
{
	// Life is full, so only the mana rule can act. The spell costs 10 points and `mana` is left at
	// its default, while the two copies differ only in the enemy's distance: 8 against 11.
	CompanionVitals sorcerer = Vitals(100, false, 0, 8);
	sorcerer.spellCost = 10 << 6;
	sorcerer.hasMana = true;
	CompanionVitals farSorcerer = sorcerer;
	farSorcerer.nearest = 11;
	struct Row {
		const char *what;
		CompanionVitals vitals;
		bool retreatStarted;
		ReflexDecision expected;
	};
	const Row rows[] = {
		{ "35% with a healing potion drinks", Vitals(35, true, 0, 5), false, ReflexDecision::Drink },
		{ "55% drinks only with two enemies adjacent", Vitals(55, true, 1, 1), false, ReflexDecision::Retreat },
		{ "55% with two adjacent drinks", Vitals(55, true, 2, 1), false, ReflexDecision::Drink },
		{ "25% without potions retreats from an enemy within 3", Vitals(25, false, 0, 3), false, ReflexDecision::Retreat },
		{ "and recovers from one further away", Vitals(25, false, 0, 4), false, ReflexDecision::Recover },
		{ "a Sorcerer short of mana drinks with an enemy within 10", sorcerer, false, ReflexDecision::DrinkMana },
		{ "but not with the nearest at 11", farSorcerer, false, ReflexDecision::None },
		{ "a melee companion stands its ground", Vitals(45, false, 1, 1, false), false, ReflexDecision::None },
		{ "a healthy ranged one steps back from an adjacent enemy", Vitals(90, false, 1, 1), false, ReflexDecision::Retreat },
		{ "but only once while above half life", Vitals(90, false, 1, 1), true, ReflexDecision::None },
		{ "and again below it", Vitals(45, false, 1, 1), true, ReflexDecision::Retreat },
		{ "no enemy near a healthy one", Vitals(90, false, 0, 99), false, ReflexDecision::None },
	};
	for (const Row &row : rows) {
		// A new record for each row, because `DecideReflex` also writes to it; a low-life latch
		// left by one row would change the next.
		CompanionOrder memory;
		memory.retreatStarted = row.retreatStarted;
		EXPECT_EQ(DecideReflex(row.vitals, memory, 1000, 20), row.expected) << row.what;
	}
}

// One record runs through all the calls, so each result depends on the ones before it.
TEST(CompanionReflexes, TheLatchAndTheDrinksPause)
{
	CompanionOrder memory;
	// 25% life sets the latch, and with the nearest enemy 9 tiles off the companion recovers
	// instead of retreating.
	EXPECT_EQ(DecideReflex(Vitals(25, false, 0, 9), memory, 100, 20), ReflexDecision::Recover);
	EXPECT_TRUE(memory.lowLifeLatch);
	EXPECT_EQ(DecideReflex(Vitals(59, false, 0, 2), memory, 101, 20), ReflexDecision::Retreat) << "still latched below 60%";
	// 60% itself already releases the latch. The same healthy-enough life with the latch still set
	// would not give `None`.
	EXPECT_EQ(DecideReflex(Vitals(60, false, 0, 9), memory, 102, 20), ReflexDecision::None);
	EXPECT_FALSE(memory.lowLifeLatch);

	memory.drankRecently = true;
	memory.lastDrinkTick = 200;
	// The pause is one and a half seconds: 30 ticks at a rate of 20. Drinking at tick 200
	// therefore blocks tick 229 and allows 230. Only drinking is ruled out here, since another
	// reflex may take its place.
	EXPECT_NE(DecideReflex(Vitals(35, true, 0, 9), memory, 229, 20), ReflexDecision::Drink) << "29 ticks after a drink";
	EXPECT_EQ(DecideReflex(Vitals(35, true, 0, 9), memory, 230, 20), ReflexDecision::Drink) << "30 ticks after";
	EXPECT_EQ(DecideReflex(Vitals(35, true, 0, 9), memory, 230, 0), ReflexDecision::Drink) << "a rate of 0 reads as 20";
	EXPECT_EQ(ReflexWord(ReflexDecision::DrinkMana), "drink-mana");
	EXPECT_EQ(ReflexWord(ReflexDecision::None), "");
}

TEST(CompanionReflexes, DrinkingTakesTheFirstPotionOfTheKind)
{
	test::Arena arena;
	Player &companion = arena.Hero();
	// Emptied first so that belt place 3 holds the only potion, and finding it there proves the
	// search passes over empty places.
	for (Item &item : companion._pBelt)
		item.clear();
	SetItemBaseAttributes(companion._pBelt[3], test::HeroItem::Potion);
	companion._pMaxHP = companion._pMaxHPBase = 100 << 6;
	companion._pHitPoints = companion._pHPBase = 10 << 6;
	CompanionOrder record;
	// `false` asks for mana. The healing potion must survive this refusal, as the next call drinks
	// it.
	EXPECT_FALSE(DrinkBeltPotion(companion, record, false, 50)) << "no mana potion";
	ASSERT_TRUE(DrinkBeltPotion(companion, record, true, 50));
	EXPECT_TRUE(companion._pBelt[3].isEmpty());
	EXPECT_GT(companion._pHitPoints, 10 << 6);
	// These are the fields `DecideReflex` reads for its pause, so a drink at tick 50 holds off the
	// next one until tick 80 at 20 ticks per second.
	EXPECT_TRUE(record.drankRecently);
	EXPECT_EQ(record.lastDrinkTick, 50u);
	EXPECT_EQ(record.lastDrinkKind, 1);
}

} // namespace
} // namespace morvellian
