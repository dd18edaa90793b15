// Damage through the mana shield, death and its drops, revival, melee hits and the actions while moving,
// in the arena: the sample monster level with a created hero on it and the floor item table.
#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/item_generation.hpp"
#include "player_actions/hero_creation.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "player_actions/melee.hpp"
#include "player_actions/player_tick.hpp"
#include "players/player_damage.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {
namespace {

/// The first seed from which `draws` (which draws from the game generator) returns true.
uint32_t SeedWhere(const std::function<bool()> &draws)
{
	// Each try reseeds the generator, so the draws start from a known state. On return the
	// generator has already moved past them, so callers set the returned seed again before the
	// code under test. The loop has no end of its own: the condition must be one that some seed
	// meets.
	for (uint32_t seed = 1;; ++seed) {
		SetGameRandomSeed(seed);
		if (draws())
			return seed;
	}
}

/// A client of the host-authoritative protocol, which only shows what the authority decides.
struct AuthorityClient : MultiplayerServices {
	bool IsAsyncNetActive() override { return true; }
	bool IsWorldAuthority() override { return false; }
};

void SetLife(Player &hero, int32_t life, int32_t maximum)
{
	// Current and base values are kept equal, as for a hero without life bonuses, so tests can
	// compare both with one number. The arguments are in 1/64 points, the current value first.
	hero._pMaxHP = hero._pMaxHPBase = maximum;
	hero._pHitPoints = hero._pHPBase = life;
}

void SetMana(Player &hero, int32_t mana, int32_t maximum)
{
	hero._pMaxMana = hero._pMaxManaBase = maximum;
	hero._pMana = hero._pManaBase = mana;
}

TEST(PlayerDamageTest, TheManaShieldLifeAndTheTownAsTheRulesTableGives)
{
	// Damage 21 divides evenly: level 1 takes off 21 / 21 = 1 and leaves 20, level 7 takes off 21
	// / 3 = 7 and leaves 14, and level 9 gives no more than level 7. With only 10 points of mana,
	// 11 of the 21 reach life: 3200 - 704 = 2496. Healing 80 points would give 3200 + 5120 = 8320
	// and stops at 6400.
	struct Row {
		const char *name;
		int shieldLevel; ///< -1: no shield
		int32_t mana;
		int damage; ///< whole points, negative heals
		bool town;
		int32_t manaAfter;
		int32_t lifeAfter;
		bool shieldAfter;
		bool dead;
	};
	// Life 3200 of 6400 (50 points), mana in 1/64 units.
	const Row rows[] = {
		{ "level 0 absorbs one to one", 0, 6400, 21, false, 6400 - 21 * 64, 3200, true, false },
		{ "level 1 takes off a 21st: 21 damage cost 20 mana", 1, 6400, 21, false, 6400 - 20 * 64, 3200, true, false },
		{ "level 7 takes off a third", 7, 6400, 21, false, 6400 - 14 * 64, 3200, true, false },
		{ "level 9 as level 7", 9, 6400, 21, false, 6400 - 14 * 64, 3200, true, false },
		{ "damage equal to the mana empties it and keeps the shield", 0, 21 * 64, 21, false, 0, 3200, true, false },
		{ "more than the mana: the rest hurts and the shield goes", 0, 10 * 64, 21, false, 0, 3200 - 11 * 64, false, false },
		{ "healing skips the shield and stops at the maximum", 0, 6400, -80, false, 6400, 6400, true, false },
		{ "no shield: life falls", -1, 6400, 21, false, 6400, 3200 - 21 * 64, false, false },
		{ "death in the dungeon", -1, 0, 60, false, 0, 0, false, true },
		{ "0 life in the town is no death", -1, 0, 60, true, 0, 0, false, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		test::Arena arena;
		Player &hero = arena.Hero();
		SetLife(hero, 3200, 6400);
		SetMana(hero, row.mana, 6400);
		hero._pManaShield = row.shieldLevel >= 0;
		// Without a shield the level is -1, which would turn into 255 as an unsigned byte, so it
		// is raised to 0 first.
		hero._pSpellLevels[static_cast<int>(SpellID::ManaShield)] = static_cast<uint8_t>(std::max(row.shieldLevel, 0));
		if (row.town)
			hero.plrlevel = 0;
		// The queue belongs to the services, not to the row, so it is emptied first; a shield
		// command left from before could otherwise be counted for this hit.
		GetMultiplayerServices().queuedCommands.clear();
		ApplyPlayerDamage(0, hero, row.damage, 0, 0, DeathReason::MonsterOrTrap);
		EXPECT_EQ(hero._pMana, row.manaAfter);
		EXPECT_EQ(hero._pManaBase, row.manaAfter);
		EXPECT_EQ(hero._pHitPoints, row.lifeAfter);
		EXPECT_EQ(hero._pHPBase, row.lifeAfter);
		const bool shieldOff = std::ranges::any_of(GetMultiplayerServices().queuedCommands, [](const NetCommand &c) { return c.id == CmdManaShieldOff; });
		EXPECT_EQ(shieldOff, row.shieldLevel >= 0 && !row.shieldAfter);
		EXPECT_EQ(ModeOf(hero) == PlayerMode::Death, row.dead);
	}
}

TEST(PlayerDamageTest, AClientOfTheAuthorityIgnoresTheDamageAndTheMinimumLifeHolds)
{
	test::Arena arena;
	Player &hero = arena.Hero();
	SetLife(hero, 3200, 6400);
	AuthorityClient client;
	// The client lives on this test's stack, so the previous services go back as soon as the first
	// hit is checked; the second hit then runs with them and does hurt.
	MultiplayerServices *previous = SetMultiplayerServices(&client);
	ApplyPlayerDamage(0, hero, 40, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(hero._pHitPoints, 3200);
	SetMultiplayerServices(previous);

	// 200 points are 12800 units, far more than the 3200 left. The fourth argument is the life in
	// points that must remain, so the hit stops at 3 x 64 = 192.
	ApplyPlayerDamage(0, hero, 200, 3, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(hero._pHitPoints, 3 * 64);
	EXPECT_NE(ModeOf(hero), PlayerMode::Death);
}

TEST(PlayerDamageTest, TheHostsLifeSwitchKeepsTheLocalHeroAliveThroughAnyHit)
{
	test::Arena arena;
	Player &hero = arena.Hero();
	ASSERT_EQ(&hero, LocalPlayer());
	SetLife(hero, 3200, 6400);
	LocalHeroKeptAlive = true;
	ApplyPlayerDamage(0, hero, 10000, 0, 0, DeathReason::MonsterOrTrap);
	LocalHeroKeptAlive = false;
	// One point, 64 units, is left. The same hit with the switch off kills, which shows that the
	// switch alone made the difference.
	EXPECT_EQ(hero._pHitPoints, 64);
	EXPECT_NE(ModeOf(hero), PlayerMode::Death);

	ApplyPlayerDamage(0, hero, 10000, 0, 0, DeathReason::MonsterOrTrap);
	EXPECT_EQ(ModeOf(hero), PlayerMode::Death);
}

/// The items lying on the floor.
std::vector<Item> FloorContents()
{
	std::vector<Item> items;
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i)
		items.push_back(ActiveFloorItem(i));
	return items;
}

int CountFloorItems(int16_t base)
{
	const std::vector<Item> items = FloorContents();
	return static_cast<int>(std::ranges::count_if(items, [&](const Item &item) { return item.IDidx == base; }));
}

/// The hero's inventory and gold emptied (the loadout's gold goes).
void EmptyInventory(Player &hero)
{
	for (Item &item : hero._pInventory)
		item.clear();
	std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 });
	hero._pNumInv = 0;
	hero._pGold = 0;
}

Item Gold(int amount)
{
	Item gold;
	InitGoldItem(gold, amount);
	return gold;
}

/// Fills the floor table to its 127 items, each on a tile of its own far from the hero.
void FillTheFloor()
{
	// The count rises with each allocated slot and ends the loop; i only spreads the tiles, 20 to
	// a row. On an empty floor it runs from 0 to 126, from tile (60, 60) to (66, 66).
	for (int i = 0; FloorItems.ActiveFloorItemCount < MaxFloorItems; ++i) {
		Item &item = FloorItems.FloorItemSlots[AllocateFloorItem()];
		item = Gold(1);
		item.position = { 60 + i % 20, 60 + i / 20 };
	}
}

TEST(PlayerDeathTest, AMonsterKillDropsHalfTheGoldTheHeldItemAndTheEquipment)
{
	test::Arena arena;
	Player &hero = arena.Hero();
	EmptyInventory(hero);
	ASSERT_TRUE(PlaceItemInInventory(hero, Gold(1001), false));
	hero._pGold = CountInventoryGold(hero);
	SetItemBaseAttributes(hero._pHeldItem, test::HeroItem::Potion);
	int equipped = 0;
	for (const Item &item : hero._pEquipment)
		equipped += item.isEmpty() ? 0 : 1;
	// With nothing equipped, the later check for empty slots would pass without any drop.
	ASSERT_GT(equipped, 0);

	KillPlayerSync(hero, DeathReason::MonsterOrTrap);

	EXPECT_EQ(ModeOf(hero), PlayerMode::Death);
	EXPECT_TRUE(hero._pInvincible);
	EXPECT_EQ(hero._pHitPoints, 0);
	EXPECT_EQ(hero._pGold, 501) << "the 500 coins dropped leave 501 in the inventory";
	EXPECT_EQ(CountInventoryGold(hero), 501);
	EXPECT_TRUE(hero._pHeldItem.isEmpty());
	EXPECT_TRUE(std::ranges::all_of(hero._pEquipment, [](const Item &item) { return item.isEmpty(); }));
	EXPECT_EQ(CountFloorItems(test::HeroItem::Potion), 1);
	EXPECT_EQ(CountFloorItems(test::HeroItem::Gold), 1);
	EXPECT_EQ(static_cast<int>(FloorItems.ActiveFloorItemCount), 2 + equipped);
	EXPECT_EQ(CountFloorItems(test::HeroItem::Ear), 0);
	for (const Item &item : FloorContents()) {
		const Point at = item.position;
		EXPECT_EQ(FloorItemSlotAt(at) >= 0, true);
		EXPECT_NE(at, Point(hero.position.tile.x, hero.position.tile.y)) << "nothing drops on the hero's own tile";
	}
}

TEST(PlayerDeathTest, APlayerKillDropsAnEarOnceAndKeepsTheEquipment)
{
	test::Arena arena;
	Player &hero = arena.Hero();
	hero._pLevel = 40;
	const int equipped = static_cast<int>(std::ranges::count_if(hero._pEquipment, [](const Item &item) { return !item.isEmpty(); }));

	KillPlayerSync(hero, DeathReason::ByPlayer);
	ASSERT_EQ(CountFloorItems(test::HeroItem::Ear), 1);
	// The ear is found by the values that a new ear of the same hero would have. That works
	// because seed and createInfo come from the name, not from the random generator.
	const Item &ear = ActiveFloorItem(FindGroundItemIndex(MakePlayerEar(hero).seed, test::HeroItem::Ear, MakePlayerEar(hero).createInfo));
	EXPECT_STREQ(ear.name, "Ear of Arena");
	EXPECT_STREQ(ear.iName, "Arena");
	EXPECT_EQ(ear.curs, 20) << "a warrior's ear";
	EXPECT_EQ(ear.value, 40);
	// The name is packed into the two fields: the first two letters here, the following ones in
	// the seed, the earlier letter in the higher byte. For Arena that gives 0x4172 and 0x656E6100;
	// the last byte is 0 because the name has only five letters.
	EXPECT_EQ(ear.createInfo, 'A' << 8 | 'r');
	EXPECT_EQ(ear.seed, static_cast<uint32_t>('e') << 24 | static_cast<uint32_t>('n') << 16 | static_cast<uint32_t>('a') << 8);
	EXPECT_EQ(static_cast<int>(std::ranges::count_if(hero._pEquipment, [](const Item &item) { return !item.isEmpty(); })), equipped);

	// Revival ends the death mode, so the second kill is a death of its own. The first ear still
	// lies there with the same seed and createInfo, which is how a second one can be recognised.
	RevivePlayer(hero);
	KillPlayerSync(hero, DeathReason::ByPlayer);
	EXPECT_EQ(CountFloorItems(test::HeroItem::Ear), 1) << "not a second ear while the first lies on the floor";
}

TEST(PlayerDeathTest, AMultiplayerDeathOnLevel16DropsNothing)
{
	test::Arena arena(0, 16);
	Player &hero = arena.Hero();
	MultiplayerFlag = true;
	EmptyInventory(hero);
	ASSERT_TRUE(PlaceItemInInventory(hero, Gold(800), false));
	hero._pGold = 800;
	for (const DeathReason reason : { DeathReason::MonsterOrTrap, DeathReason::ByPlayer }) {
		KillPlayerSync(hero, reason);
		EXPECT_EQ(FloorItems.ActiveFloorItemCount, 0);
		EXPECT_EQ(hero._pGold, 800);
		RevivePlayer(hero);
	}
	MultiplayerFlag = false;
}

TEST(PlayerDeathTest, GoldDropsSkipFullPilesAndSplitOneOfTheRest)
{
	test::Arena arena;
	Player &hero = arena.Hero();
	EmptyInventory(hero);
	ASSERT_TRUE(PlaceItemInInventory(hero, Gold(5000), false));
	ASSERT_TRUE(PlaceItemInInventory(hero, Gold(300), false));

	// The return value is what is still to be dropped: 750 - 300 = 450. With true a pile of 5000
	// is left alone, so a second call with false is needed to split it into 450 on the floor and
	// 4550 kept.
	EXPECT_EQ(DropGold(hero, 750, true), 450) << "the 300 pile drops whole, the full 5000 pile is skipped";
	ASSERT_EQ(hero._pNumInv, 1);
	EXPECT_EQ(hero._pInventory[0].value, 5000);
	EXPECT_EQ(DropGold(hero, 450, false), 0);
	EXPECT_EQ(hero._pInventory[0].value, 4550);
	std::vector<int> dropped;
	for (const Item &item : FloorContents())
		dropped.push_back(item.value);
	std::ranges::sort(dropped);
	EXPECT_EQ(dropped, (std::vector<int> { 300, 450 }));
}

TEST(PlayerDeathTest, WhatFindsNoFloorStaysWithTheHero)
{
	test::Arena arena;
	Player &hero = arena.Hero();
	EmptyInventory(hero);
	ASSERT_TRUE(PlaceItemInInventory(hero, Gold(2000), false));
	hero._pGold = 2000;
	SetItemBaseAttributes(hero._pHeldItem, test::HeroItem::Potion);
	std::vector<int16_t> equipment;
	for (const Item &item : hero._pEquipment)
		equipment.push_back(item.IDidx);
	// A kill by a monster would drop 1000 of the 2000 coins, the held potion and the equipment.
	// With the table full no slot is left, so each of them must stay where it was rather than
	// vanish.
	FillTheFloor();

	KillPlayerSync(hero, DeathReason::MonsterOrTrap);

	EXPECT_EQ(FloorItems.ActiveFloorItemCount, MaxFloorItems);
	EXPECT_EQ(hero._pGold, 2000);
	EXPECT_EQ(CountInventoryGold(hero), 2000);
	EXPECT_EQ(hero._pHeldItem.IDidx, test::HeroItem::Potion);
	for (size_t i = 0; i < equipment.size(); ++i)
		EXPECT_EQ(hero._pEquipment[i].IDidx, equipment[i]);
	EXPECT_EQ(DropGold(hero, 700, false), 700);
	EXPECT_FALSE(DeadItem(hero, hero._pHeldItem, {}));
}

TEST(PlayerDeathTest, RevivalGivesTenLifeOrTheBaseMaximumAndNoMana)
{
	// 10 points are 640 units. A base maximum of 5000 lies above that and gives 640; one of 320
	// lies below and gives 320, so the revived hero's life does not pass the maximum.
	for (const auto &[maximum, expected] : { std::pair { 5000, 640 }, std::pair { 320, 320 } }) {
		test::Arena arena;
		Player &hero = arena.Hero();
		KillPlayerSync(hero, DeathReason::Unspecified);
		SetMana(hero, 900, 1280);
		hero._pMaxHPBase = maximum;
		RevivePlayer(hero);
		EXPECT_EQ(hero._pHitPoints, expected);
		EXPECT_EQ(hero._pMana, 0);
		EXPECT_FALSE(hero._pInvincible);
		EXPECT_EQ(ModeOf(hero), PlayerMode::Stand);
	}
}

/// A monster next to the hero whose type belongs to the class, with plenty of life.
Monster &Target(test::Arena &arena, MonsterClass monsterClass, uint8_t armour)
{
	Monster &monster = *arena.AddMonster({ 31, 30 });
	// The class belongs to the monster's type, not to the monster, so this changes every monster
	// of that type. The 1000 points of life below outlast the strikes in these tests, so life lost
	// can be read as damage dealt.
	MonsterTypeTable[monster.type().typeId].monsterClass = monsterClass;
	monster.armorClass = armour;
	monster.maxLife = monster.life = 1000 * 64;
	return monster;
}

TEST(PlayerMeleeTest, TheChanceToHitAsTheRulesTableGives)
{
	// The chance is level + dexterity / 2 + 70 - armour, held between 5 and 95. Dexterity 20 thus
	// adds 10. In the expansion piercing 3 shifts armour 80 right by 2 to 20, and piercing 1
	// leaves 60. A barbarian with piercing takes off another eighth of the full armour: 80 - 10 =
	// 70 in the base game, 80 - 20 - 10 = 50 in the expansion.
	struct Row {
		const char *name;
		uint8_t heroClass;
		int level;
		int dexterity;
		int enhancedArmourPiercing;
		bool expansion;
		bool adjacent;
		uint8_t armour;
		int chance;
	};
	// The arena classes' melee to-hit base is 70.
	const Row rows[] = {
		{ "clamped to 95", 0, 30, 100, 0, false, false, 0, 95 },
		{ "clamped to 5", 0, 1, 0, 0, false, false, 200, 5 },
		{ "plain", 0, 10, 20, 0, false, false, 60, 10 + 10 + 70 - 60 },
		{ "the base game adds armour piercing to the chance", 0, 10, 20, 2, false, false, 60, 10 + 10 + 70 + 2 - 60 },
		{ "the expansion shifts the armour by piercing - 1", 0, 10, 20, 3, true, false, 80, 10 + 10 + 70 - 20 },
		{ "the expansion takes a quarter off for piercing 1", 0, 10, 20, 1, true, false, 80, 10 + 10 + 70 - 60 },
		{ "a barbarian ignores an eighth with piercing", 5, 10, 20, 1, false, false, 80, 10 + 10 + 70 + 1 - 70 },
		{ "a barbarian without piercing ignores nothing", 5, 10, 20, 0, false, false, 80, 10 + 10 + 70 - 80 },
		{ "a barbarian in the expansion: a quarter and an eighth", 5, 10, 20, 1, true, false, 80, 10 + 10 + 70 - 50 },
		{ "cleaving at level 10 costs 50", 0, 10, 20, 0, false, true, 0, 10 + 10 + 70 - 50 },
		{ "cleaving above level 20 costs 30", 0, 25, 20, 0, false, true, 50, 25 + 10 + 70 - 50 - 30 },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		test::Arena arena(row.heroClass);
		Player &hero = arena.Hero();
		hero._pLevel = static_cast<uint8_t>(row.level);
		hero._pDexterity = row.dexterity;
		hero._pIBonusToHit = 0;
		hero._pIEnAc = row.enhancedArmourPiercing;
		AshmournActive = row.expansion;
		Monster &monster = Target(arena, MonsterClass::Animal, row.armour);
		EXPECT_EQ(PlayerMeleeHitChance(hero, monster, row.adjacent), row.chance);
		AshmournActive = false;
	}
}

/// Strikes once from a seed whose first draw (the hit roll) is `roll`; the damage dealt in 1/64 units,
/// -1 for a miss.
int StrikeWithRoll(test::Arena &arena, Monster &monster, int roll, bool adjacent = false)
{
	SetGameRandomSeed(SeedWhere([&] { return GameRandomBelow(100) == roll; }));
	const int before = monster.life;
	// A hit may deal 0, so a miss needs a value of its own; tests therefore check for a hit with
	// at least 0.
	if (!PlayerHitsMonster(arena.Hero(), monster, adjacent))
		return -1;
	return before - monster.life;
}

TEST(PlayerMeleeTest, TheRollDecidesAgainstTheChanceAndAPetrifiedMonsterIsAlwaysHit)
{
	test::Arena arena;
	Player &hero = arena.Hero();
	hero._pLevel = 30;
	hero._pDexterity = 100;
	Monster &monster = Target(arena, MonsterClass::Animal, 0);
	ASSERT_EQ(PlayerMeleeHitChance(hero, monster, false), 95);
	// A roll hits when it is below the chance: with 95 a 94 hits and a 95 misses, with 5 a 4 hits
	// and a 5 misses.
	EXPECT_GE(StrikeWithRoll(arena, monster, 94), 0);
	EXPECT_EQ(StrikeWithRoll(arena, monster, 95), -1) << "never a certain hit";

	hero._pLevel = 1;
	hero._pDexterity = 0;
	monster.armorClass = 200;
	EXPECT_GE(StrikeWithRoll(arena, monster, 4), 0) << "never impossible";
	EXPECT_EQ(StrikeWithRoll(arena, monster, 5), -1);
	monster.mode = MonsterMode::Petrified;
	EXPECT_GE(StrikeWithRoll(arena, monster, 99), 0) << "a petrified monster takes roll 0";
}

TEST(PlayerMeleeTest, DamageByWeaponAgainstTheMonsterClassAndTheSpecialEffects)
{
	// In damage, -1, -2 and -3 are not amounts but marks for results that are no whole points: 448
	// / 4 = 112, 448 x 350 / 100 = 1568 and 448 x 99 / 100 = 443 after the fraction is cut. The
	// weapon rows work in whole points: half of 7 is 3, which gives 4 or 10.
	struct Row {
		const char *name;
		int16_t weapon;
		MonsterClass monsterClass;
		bool adjacent;
		ItemSpecialEffectAm effect;
		int jestersRoll; ///< the 0..200 draw of the 0x8 effect
		int damage;      ///< whole points dealt
	};
	const Row rows[] = {
		{ "a sword against undead: 7 becomes 4", test::HeroItem::Sword, MonsterClass::Undead, false, ItemSpecialEffectAm::None, 0, 4 },
		{ "a mace against undead: 7 becomes 10", test::HeroItem::Club, MonsterClass::Undead, false, ItemSpecialEffectAm::None, 0, 10 },
		{ "a mace against an animal halves", test::HeroItem::Club, MonsterClass::Animal, false, ItemSpecialEffectAm::None, 0, 4 },
		{ "a sword against an animal adds half", test::HeroItem::Sword, MonsterClass::Animal, false, ItemSpecialEffectAm::None, 0, 10 },
		{ "an adjacent target takes a quarter", test::HeroItem::Sword, MonsterClass::Demon, true, ItemSpecialEffectAm::None, 0, -1 },
		{ "a 0x8 roll of 150 scales by 350 %", test::HeroItem::Sword, MonsterClass::Demon, false, ItemSpecialEffectAm::Jesters, 150, -2 },
		{ "a 0x8 roll of 99 scales by 99 %", test::HeroItem::Sword, MonsterClass::Demon, false, ItemSpecialEffectAm::Jesters, 99, -3 },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		test::Arena arena;
		Player &hero = arena.Hero();
		for (Item &item : hero._pEquipment)
			item.clear();
		SetItemBaseAttributes(hero._pEquipment[static_cast<int>(BodySlot::LeftHand)], row.weapon);
		// Equal limits make the damage roll 7 whatever is drawn, and with the bonuses at 0 it is
		// left to the weapon, the target and the effect to change it.
		hero._pIMinDam = hero._pIMaxDam = 7;
		hero._pIBonusDam = hero._pIBonusDamMod = hero._pDamageMod = 0;
		hero._pDamAcFlags = row.effect;
		Monster &monster = Target(arena, row.monsterClass, 0);
		monster.mode = MonsterMode::Petrified;
		// The search repeats the draws of the strike in their order: hit roll, damage roll over a
		// span of one, then the 0..200 roll. If the strike drew in another order, the seed found
		// would give it another effect roll. Rows without the effect take the first seed.
		SetGameRandomSeed(SeedWhere([&] {
			GameRandomBelow(100);
			GameRandomBelow(1);
			return row.effect != ItemSpecialEffectAm::Jesters || GameRandomBelow(201) == row.jestersRoll;
		}));
		const int before = monster.life;
		ASSERT_TRUE(PlayerHitsMonster(hero, monster, row.adjacent));
		const int dealt = before - monster.life;
		if (row.damage == -1)
			EXPECT_EQ(dealt, 7 * 64 / 4);
		else if (row.damage == -2)
			EXPECT_EQ(dealt, 7 * 64 * 350 / 100);
		else if (row.damage == -3)
			EXPECT_EQ(dealt, 7 * 64 * 99 / 100);
		else
			EXPECT_EQ(dealt, row.damage * 64);
	}
}

TEST(PlayerMeleeTest, ABlockedStrikeShowsTheBlockOnlyOutsideSurvivors)
{
	for (const bool survivors : { false, true }) {
		SCOPED_TRACE(survivors ? "Survivors" : "classic");
		test::Arena arena(0, 5, 2);
		Player &attacker = arena.Hero();
		Player &target = PlayerTable[1];
		CreatePlayer(target, 0);
		target._pActive = true;
		target.plrlevel = attacker.plrlevel;
		target.position.tile = target.position.future = { 31, 30 };
		target._pCanBlock = true;
		target._pDexterity = 200;
		target._pIAC = target._pIBonusAC = 0;
		attacker._pDexterity = 200;
		attacker._pLevel = 30;
		SurvivorsModeActive = survivors;
		// The hit roll low, the block roll 0.
		SetGameRandomSeed(SeedWhere([] { return GameRandomBelow(100) < 10 && GameRandomBelow(100) == 0; }));
		// A blocked strike still counts as a hit, so the return value is true in both modes and
		// only the target's mode tells them apart.
		EXPECT_TRUE(PlayerHitsPlayer(attacker, target));
		EXPECT_EQ(ModeOf(target) == PlayerMode::Block, !survivors);
		SurvivorsModeActive = false;
	}
}

/// The world authority of the host-authoritative mode, whose announcements go nowhere.
struct WorldAuthority : MultiplayerServices {
	bool IsAsyncNetActive() override { return true; }
	bool IsWorldAuthority() override { return true; }
	void SendLocationParam4Command(bool, uint8_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { }
};

TEST(PlayerMeleeTest, TheAuthorityStrikesTheMonsterARemotePlayerNamedWhileItIsInReach)
{
	struct Row {
		const char *name;
		bool authority;
		int stepsAway;     ///< where the monster stands now, behind the attacker
		int stepsAwayThen; ///< where it stood when the attacker's command was given (0: no record)
		bool struck;
	};
	const Row rows[] = {
		{ "next to the attacker, off the target tile", true, 1, 0, true },
		{ "two tiles away", true, 2, 0, false },
		{ "two tiles away now, next to the attacker at the command's tick", true, 2, 1, true },
		{ "two tiles away now and then", true, 2, 2, false },
		{ "outside the mode only the target tile counts", false, 1, 0, false },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		test::Arena arena(0, 5, 2);
		arena.AddHeroes(2);
		Player &remote = PlayerTable[1];
		const Point tile { remote.position.tile.x, remote.position.tile.y };
		const Direction facing = Direction::SouthWest;
		const Point step = DirectionOffset(static_cast<int>(facing));
		// The monster stands opposite to the facing, so the tile the strike aims at is empty and
		// only the named index can lead to it.
		const Point behind = { tile.x - row.stepsAway * step.x, tile.y - row.stepsAway * step.y };
		Monster *monster = arena.AddMonster(behind);
		ASSERT_NE(monster, nullptr);
		monster->mode = MonsterMode::Petrified; // always hit
		monster->maxLife = monster->life = 1000 * 64;
		const auto index = static_cast<int>(MonsterIndexOf(*monster));

		WorldAuthority authority;
		MultiplayerServices *previous = nullptr;
		if (row.authority) {
			previous = SetMultiplayerServices(&authority);
			MultiplayerFlag = true;
			CurrentGameData.syncMode = HostAuthoritativeSyncMode;
			AsyncMode.enabled = true;
			AsyncSession() = {};
			AsyncEngine().Reset(0, 0);
			AsyncEngine().ApplyQueuedCommands([](uint8_t, const async::Command &, uint32_t) {});
			ASSERT_EQ(AsyncEngine().Tick(), 1u);
			if (row.stepsAwayThen != 0) {
				// The command of tick 0 was carried out on tick 1.
				AsyncPositionRecord record;
				record.tick = 0;
				record.players[1] = { tile.x, tile.y };
				record.monsters[static_cast<size_t>(index)] = { tile.x - row.stepsAwayThen * step.x, tile.y - row.stepsAwayThen * step.y };
				AsyncSession().history.push_back(record);
				AsyncSession().rewindDepth[1] = 1;
			}
		}
		remote._pDestParam1 = index;
		StartAttack(remote, facing, false);
		// Skips to the frame at which the strike falls, so one AdvanceAttack call carries it out.
		remote._pAnimInfo.frame = remote._pAttackActionFrame - 1;
		(void)AdvanceAttack(remote);
		EXPECT_EQ(monster->life < 1000 * 64, row.struck);

		// previous is filled only in the authority rows; the other row never replaced the services
		// and must not install the null pointer.
		if (row.authority)
			SetMultiplayerServices(previous);
		MultiplayerFlag = false;
		// These are globals; without the reset the next row would inherit the session, its history
		// and the rewind depth.
		CurrentGameData = {};
		AsyncMode = {};
		AsyncSession() = {};
	}
}

TEST(PlayerMeleeTest, ANamedMonsterBesideTheTargetTileIsStruckOnceByACleavingStrike)
{
	// The life a cleaving monk's strike takes from a monster on the target tile, or, named, on the tile
	// beside it that the cleave also strikes.
	const auto lifeTaken = [](bool onTargetTile) {
		test::Arena arena(0, 5, 2);
		arena.AddHeroes(2);
		Player &remote = PlayerTable[1];
		remote._pClass = 3;
		remote._pEquipment[static_cast<int>(BodySlot::LeftHand)].type = ItemType::Staff;
		// A fixed 10 damage without bonuses makes the two strikes comparable, so a difference
		// points to how often the monster was struck.
		remote._pIMinDam = remote._pIMaxDam = 10;
		remote._pIBonusDam = remote._pIBonusDamMod = remote._pDamageMod = 0;
		remote._pLevel = 0; // no critical strikes
		EXPECT_TRUE(PlayerCanCleave(remote));
		const Point tile { remote.position.tile.x, remote.position.tile.y };
		const Direction facing = Direction::SouthWest;
		const Point step = DirectionOffset(static_cast<int>(onTargetTile ? facing : Direction::South));
		Monster *monster = arena.AddMonster({ tile.x + step.x, tile.y + step.y });
		EXPECT_NE(monster, nullptr);
		// ASSERT macros cannot be used in a lambda that returns a value, so it leaves with -1,
		// which the ASSERT_GT below turns into a failure.
		if (monster == nullptr)
			return -1;
		monster->mode = MonsterMode::Petrified;
		monster->maxLife = monster->life = 1000 * 64;
		WorldAuthority authority;
		MultiplayerServices *previous = SetMultiplayerServices(&authority);
		remote._pDestParam1 = static_cast<int32_t>(MonsterIndexOf(*monster));
		StartAttack(remote, facing, false);
		remote._pAnimInfo.frame = remote._pAttackActionFrame - 1;
		(void)AdvanceAttack(remote);
		SetMultiplayerServices(previous);
		return 1000 * 64 - monster->life;
	};
	const int onTile = lifeTaken(true);
	ASSERT_GT(onTile, 0);
	// A monster struck both by name and by the cleave would lose twice as much as the one on the
	// target tile.
	EXPECT_EQ(lifeTaken(false), onTile);
}

TEST(PlayerMeleeTest, ActionsWhileMovingWaitTheirTimeAtTheGameSpeed)
{
	// The wait is a fixed time turned into ticks: 16 ticks at 20 per second are 0.8 seconds, and
	// at the limit of 120 that makes 96. The shorter one is 13 / 20 = 0.65 seconds, which at speed
	// 1 still gives a full tick.
	EXPECT_EQ(MoveActionCooldownTicks(false, 20), 13);
	EXPECT_EQ(MoveActionCooldownTicks(true, 20), 16);
	EXPECT_EQ(MoveActionCooldownTicks(false, 0), 1) << "the speed is at least 1";
	EXPECT_EQ(MoveActionCooldownTicks(true, 500), 96) << "and at most 120";

	test::Arena arena;
	Player &hero = arena.Hero();
	Target(arena, MonsterClass::Animal, 0);
	SurvivorsModeActive = true;
	// The cooldowns are global and would carry over from earlier actions. Clearing them again
	// before the last call makes the map edge, not a running cooldown, the reason for the refusal.
	ResetMoveActionCooldowns();
	EXPECT_TRUE(ActWhileMoving(hero, { 31, 30 }, false, false, Direction::East));
	EXPECT_EQ(moveActionCooldown[0], MoveActionCooldownTicks(false, GetMultiplayerServices().TickRate()));
	EXPECT_FALSE(ActWhileMoving(hero, { 31, 30 }, false, false, Direction::East)) << "the cooldown runs";
	ResetMoveActionCooldowns();
	EXPECT_FALSE(ActWhileMoving(hero, { 112, 30 }, false, false, Direction::East)) << "outside the map";
	SurvivorsModeActive = false;
}

} // namespace
} // namespace morvellian
