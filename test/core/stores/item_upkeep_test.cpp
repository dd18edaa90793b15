// The identify, repair, recharge and oil actions on a hero's inventory locations: the oils' effects,
// limits and refusals as one table, and the repair that has nothing to do.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "players/player_inventory.hpp"
#include "menus/engine_services.hpp"
#include "stores/item_upkeep.hpp"

namespace morvellian {
namespace {

/// The totals after an action load no graphics.
struct HeadlessEngine : EngineServices {
	bool IsHeadless() override { return true; }
};

Item Weapon()
{
	Item item;
	item.type = ItemType::Sword;
	item.itemClass = item_class::Weapon;
	item.minDam = 5;
	item.maxDam = 10;
	item.durability = 20;
	item.maxDur = 40;
	return item;
}

Item Armour()
{
	Item item;
	item.type = ItemType::MediumArmor;
	item.itemClass = item_class::Armor;
	item.AC = 20;
	item.durability = 20;
	item.maxDur = 40;
	return item;
}

TEST(ItemUpkeepTest, OilsAsOneTable)
{
	test::SampleItemWorld world;
	Player &hero = world.player();
	auto with = [](Item item, auto change) {
		change(item);
		return item;
	};
	struct Row {
		const char *what;
		item_misc_id oil;
		Item item;
		bool applied;
		/// The fields after the oil; empty when nothing may change.
		std::function<bool(const Item &)> holds;
	};
	const Row rows[] = {
		{ "accuracy adds 1 or 2 to-hit", item_misc_id::OilAccuracy, Weapon(), true, [](const Item &i) { return i.PLToHit >= 1 && i.PLToHit <= 2; } },
		{ "accuracy at 50 does nothing", item_misc_id::OilAccuracy, with(Weapon(), [](Item &i) { i.PLToHit = 50; }), true,
		    [](const Item &i) { return i.PLToHit == 50; } },
		{ "mastery adds 3 to 5", item_misc_id::OilMastery, Weapon(), true, [](const Item &i) { return i.PLToHit >= 3 && i.PLToHit <= 5; } },
		{ "sharpness on 5..35 does nothing but is used", item_misc_id::OilSharpness, with(Weapon(), [](Item &i) { i.maxDam = 35; }), true,
		    [](const Item &i) { return i.minDam == 5 && i.maxDam == 35; } },
		{ "sharpness on 5..10", item_misc_id::OilSharpness, Weapon(), true, [](const Item &i) { return i.maxDam == 11; } },
		{ "death adds 1 and 2", item_misc_id::OilDeath, Weapon(), true, [](const Item &i) { return i.minDam == 6 && i.maxDam == 12; } },
		{ "skill never below 0", item_misc_id::OilSkill, with(Weapon(), [](Item &i) { i.minStr = 3; i.minMag = 30; }), true,
		    [](const Item &i) { return i.minStr == 0 && i.minMag >= 20 && i.minMag <= 25 && i.minDex == 0; } },
		{ "blacksmith repairs a fifth", item_misc_id::OilBlacksmith, Weapon(), true, [](const Item &i) { return i.durability == 28 && i.maxDur == 40; } },
		{ "blacksmith on an undamaged 99 raises it to 100", item_misc_id::OilBlacksmith,
		    with(Weapon(), [](Item &i) { i.durability = i.maxDur = 99; }), true, [](const Item &i) { return i.durability == 100 && i.maxDur == 100; } },
		{ "blacksmith at 100 does nothing", item_misc_id::OilBlacksmith, with(Weapon(), [](Item &i) { i.durability = i.maxDur = 100; }), true,
		    [](const Item &i) { return i.durability == 100 && i.maxDur == 100; } },
		{ "blacksmith leaves an indestructible item", item_misc_id::OilBlacksmith,
		    with(Weapon(), [](Item &i) { i.durability = 10; i.maxDur = 255; }), true, [](const Item &i) { return i.durability == 10; } },
		{ "fortitude adds 10 to 50 to both", item_misc_id::OilFortitude, Weapon(), true,
		    [](const Item &i) { return i.maxDur - 40 == i.durability - 20 && i.maxDur >= 50 && i.maxDur <= 90; } },
		{ "permanence", item_misc_id::OilPermanence, Weapon(), true, [](const Item &i) { return i.durability == 255 && i.maxDur == 255; } },
		{ "hardening on armour", item_misc_id::OilHardening, Armour(), true, [](const Item &i) { return i.AC >= 21 && i.AC <= 22; } },
		{ "imperviousness at 120 does nothing", item_misc_id::OilImperviousness, with(Armour(), [](Item &i) { i.AC = 120; }), true,
		    [](const Item &i) { return i.AC == 120; } },
		{ "accuracy refuses armour", item_misc_id::OilAccuracy, Armour(), false, nullptr },
		{ "death refuses a bow", item_misc_id::OilDeath, with(Weapon(), [](Item &i) { i.type = ItemType::Bow; }), false, nullptr },
		{ "hardening refuses a weapon", item_misc_id::OilHardening, Weapon(), false, nullptr },
		{ "no oil takes a misc item", item_misc_id::OilPermanence, with(Weapon(), [](Item &i) { i.itemClass = item_class::Misc; }), false, nullptr },
		{ "no oil takes a quest item", item_misc_id::OilPermanence, with(Weapon(), [](Item &i) { i.itemClass = item_class::Quest; }), false, nullptr },
		{ "a kind outside 31..40 is refused", item_misc_id::OilOf, Weapon(), false, nullptr },
	};
	for (const Row &row : rows) {
		hero._pOilType = static_cast<int8_t>(row.oil);
		Item item = row.item;
		SetGameRandomSeed(99);
		const uint32_t before = GetGameRandomState();
		EXPECT_EQ(ApplyOilToItem(item, hero), row.applied) << row.what;
		if (row.holds) {
			EXPECT_TRUE(row.holds(item)) << row.what;
		} else {
			EXPECT_EQ(test::ItemToJson(item), test::ItemToJson(row.item)) << row.what << ": a refused oil changes nothing";
			EXPECT_EQ(GetGameRandomState(), before) << row.what << ": a refused oil draws nothing";
		}
	}
}

TEST(ItemUpkeepTest, LocationsActionsAndARepairWithNothingToDo)
{
	test::SampleItemWorld world;
	Player &hero = world.player();
	FloorServices *previousFloor = InstallFloorItems();
	HeadlessEngine engine;
	EngineServices *previousEngine = SetEngineServices(&engine);
	hero._pEquipment[static_cast<int>(BodySlot::Chest)] = Armour();
	Item sword = Weapon();
	sword.magical = item_quality::Magic;
	ASSERT_TRUE(PlaceItemInInventory(hero, sword, false));

	IdentifyPlayerItem(hero, InvLocInventoryFirst);
	EXPECT_TRUE(hero._pInventory[0].identified);

	hero._pEquipment[static_cast<int>(BodySlot::Chest)].durability = 40;
	SetGameRandomSeed(5);
	const uint32_t before = GetGameRandomState();
	RepairPlayerItem(hero, static_cast<int>(BodySlot::Chest));
	EXPECT_EQ(GetGameRandomState(), before) << "a fully repaired item draws nothing";
	EXPECT_EQ(hero._pEquipment[static_cast<int>(BodySlot::Chest)].maxDur, 40);

	hero._pLevel = 1;
	RepairPlayerItem(hero, InvLocInventoryFirst);
	EXPECT_EQ(hero._pInventory[0].durability, hero._pInventory[0].maxDur);
	EXPECT_LT(hero._pInventory[0].maxDur, 40) << "each pass wears the maximum down";

	hero._pOilType = static_cast<int8_t>(item_misc_id::OilHardening);
	EXPECT_FALSE(OilPlayerItem(hero, InvLocInventoryFirst)) << "the weapon refuses hardening";
	EXPECT_TRUE(OilPlayerItem(hero, static_cast<int>(BodySlot::Chest)));

	for (const int location : { -1, InvLocInventoryFirst + 1, InvLocBeltFirst, 200 }) {
		EXPECT_EQ(UpkeepTarget(hero, location), nullptr) << location;
		IdentifyPlayerItem(hero, location);
		RechargePlayerItem(hero, location);
		EXPECT_FALSE(OilPlayerItem(hero, location)) << location;
	}
	SetEngineServices(previousEngine);
	SetFloorServices(previousFloor);
	ClearFloorItems();
}

} // namespace
} // namespace morvellian
