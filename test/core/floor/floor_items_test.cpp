// The floor item table in the arena level: the limit, the tile choices and their draws, level items on a
// level without free floor, gold graphics, pick-up records, the column check, and the items dropped and
// taken by other machines.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "floor/remote_items.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"

namespace morvellian {
namespace {

/// Takes one slot per call and puts a 1-coin pile on its own tile far from the hero.
void AddFloorGold(Point tile)
{
	Item &item = FloorItems.FloorItemSlots[AllocateFloorItem()];
	InitGoldItem(item, 1);
	item.position = tile;
	FloorItems.FloorItemMap[tile.x][tile.y] = static_cast<int8_t>(FloorItemSlotAt(tile) + 1);
}

// The loop runs on ActiveFloorItemCount, not on i, so it also ends at the limit when items already
// lie on the floor. Piles go into rows of 20 from (60, 60): i = 25 gives (65, 61). That keeps them
// away from (30, 31), where the tests create items.
void FillTheFloor()
{
	for (int i = 0; FloorItems.ActiveFloorItemCount < MaxFloorItems; ++i) {
		const int slot = AllocateFloorItem();
		Item &item = FloorItems.FloorItemSlots[slot];
		InitGoldItem(item, 1);
		item.position = { 60 + i % 20, 60 + i / 20 };
		// A map cell holds the slot number plus one, because 0 stands for an empty cell. The cast
		// to int8_t needs slot + 1 to stay within 127.
		FloorItems.FloorItemMap[item.position.x][item.position.y] = static_cast<int8_t>(slot + 1);
	}
}

// The time in milliseconds that TestClock reports. It moves when a test changes it, so time limits
// can be checked to the exact millisecond.
uint32_t clockNow = 0;
uint32_t TestClock()
{
	return clockNow;
}

TEST(FloorItemsTest, AFullFloorCreatesNothingAndDrawsNothingUntilAPickUpFreesASlot)
{
	test::Arena arena;
	FillTheFloor();
	// The generator's state equals its seed until the first draw, so a state of 99 proves that
	// nothing was drawn. The seed is set once for the whole table.
	SetGameRandomSeed(99);
	const std::vector<std::pair<const char *, std::function<void()>>> creators = {
		{ "a random item", [] { SpawnRandomItemAt({ 30, 31 }, false, false, false); } },
		{ "a good item", [] { SpawnRandomItemAt({ 30, 31 }, true, false, false); } },
		{ "gold", [] { SpawnRandomItemOfType({ 30, 31 }, false, ItemType::Gold, -1, false, false, false); } },
		{ "a useful item", [] { SpawnUsefulItemAt({ 30, 31 }, false); } },
		{ "a book", [] { SpawnSpellBookAt({ 30, 31 }, SpellID::Firebolt, false, false); } },
		{ "a quest item", [] { PlaceQuestItem(test::HeroItem::Potion, { 30, 31 }, 2, 1, false); } },
		{ "a special item", [] { PlaceSpecialItem(test::HeroItem::Potion, { 30, 31 }, false); } },
		{ "a respawned item", [] { GetFloorServices().RespawnDeadItem(FloorItems.FloorItemSlots[0], { 30, 31 }); } },
	};
	for (const auto &[name, create] : creators) {
		SCOPED_TRACE(name);
		create();
		EXPECT_EQ(FloorItems.ActiveFloorItemCount, MaxFloorItems);
		EXPECT_EQ(GetGameRandomState(), 99u) << "nothing was drawn";
	}
	// RemoveFloorItem takes a slot number, so the list entry is read first; its place in the list
	// is not the slot.
	RemoveFloorItem(FloorItems.ActiveFloorItems[5]);
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, MaxFloorItems - 1);
	PlaceQuestItem(test::HeroItem::Potion, { 30, 31 }, 0, 1, false);
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, MaxFloorItems);
	EXPECT_EQ(FloorItemSlotAt({ 30, 31 }) >= 0, true);
}

TEST(FloorItemsTest, TheBlockAroundATileAndTheGrowingSquares)
{
	// Tiles are blocked here by writing to MonsterMap, which needs no real monster: a nonzero cell
	// is enough to make the tile unfit for an item.
	test::Arena arena;
	const Point t { 25, 25 };
	// Only the centre free: the centre, whatever the draw.
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy) {
			if (dx != 0 || dy != 0)
				MonsterMap[t.x + dx][t.y + dy] = 1;
		}
	}
	for (uint32_t seed : { 1u, 2u, 3u, 77u }) {
		SetGameRandomSeed(seed);
		const int slot = AllocateFloorItem();
		ASSERT_TRUE(PlaceFloorItemAround(t, slot));
		EXPECT_EQ(FloorItems.FloorItemSlots[slot].position, t);
		// The item must go before the next seed, or it would occupy the one free tile of the
		// block.
		RemoveFloorItem(slot);
	}
	std::memset(MonsterMap, 0, sizeof(MonsterMap));

	// All nine free and a draw of 14 (r = 15): one round of nine, then the sixth tile (t.x + 1, t.y).
	SetGameRandomSeed([] {
		// Searches for a seed whose first draw below 15 is 14, so the test does not depend on a
		// hard-coded seed.
		for (uint32_t seed = 1;; ++seed) {
			SetGameRandomSeed(seed);
			if (GameRandomBelow(15) == 14)
				return seed;
		}
	}());
	const uint32_t state = GetGameRandomState();
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy)
			ASSERT_TRUE(IsTileFreeForItem({ t.x + dx, t.y + dy }));
	}
	// Puts the generator back to the chosen seed, so that the draw of 14 is the next one whatever
	// the checks above did to the state.
	SetGameRandomSeed(state);
	int slot = AllocateFloorItem();
	ASSERT_TRUE(PlaceFloorItemAround(t, slot));
	// 14 counts from zero, so it means the fifteenth free tile; 15 - 9 leaves the sixth. Row by
	// row from (24, 24) that is (26, 25). Counting column by column would end at (25, 26), so the
	// check also fixes the order.
	EXPECT_EQ(FloorItems.FloorItemSlots[slot].position, Point(t.x + 1, t.y));
	RemoveFloorItem(slot);

	// A full block falls back to the first free tile of the smallest square: top row first, left to right.
	for (int dx = -1; dx <= 1; ++dx) {
		for (int dy = -1; dy <= 1; ++dy)
			MonsterMap[t.x + dx][t.y + dy] = 1;
	}
	// Blocks x = 23 to 26 in row 23, four of the five top tiles of the next square, which leaves
	// (27, 23) as the first free one.
	for (int x = t.x - 2; x <= t.x + 1; ++x)
		MonsterMap[x][t.y - 2] = 1;
	slot = AllocateFloorItem();
	ASSERT_TRUE(PlaceFloorItemNear(t, slot));
	EXPECT_EQ(FloorItems.FloorItemSlots[slot].position, Point(t.x + 2, t.y - 2));
	std::memset(MonsterMap, 0, sizeof(MonsterMap));
}

TEST(FloorItemsTest, ALevelWithoutFreeFloorFailsTheRandomPlacesWithoutADraw)
{
	test::Arena arena;
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			// Each tile gets both marks, so both have to be lifted below to free (40, 41).
			DungeonFlagMap[x][y] |= TileReserved;
			MonsterMap[x][y] = 1;
		}
	}
	SetGameRandomSeed(5);
	EXPECT_EQ(FindRandomFreeItemTile(), std::nullopt);
	PlaceQuestItem(test::HeroItem::Potion, {}, 3, 1, false);
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 0);
	EXPECT_EQ(GetGameRandomState(), 5u);

	// One free tile left: the random place keeps drawing until it finds it.
	DungeonFlagMap[40][41] &= static_cast<uint8_t>(~TileReserved);
	MonsterMap[40][41] = 0;
	// Finding the tile does not occupy it, so the quest item placed next can still land there.
	EXPECT_EQ(FindRandomFreeItemTile(), Point(40, 41));
	PlaceQuestItem(test::HeroItem::Potion, {}, 3, 1, false);
	ASSERT_EQ(FloorItems.ActiveFloorItemCount, 1);
	EXPECT_EQ(ActiveFloorItem(0).position, Point(40, 41)) << "the area shrinks after 1000 tries";
	// Both maps are globals; clearing them keeps the blocked tiles from reaching later tests.
	std::memset(MonsterMap, 0, sizeof(MonsterMap));
	std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
}

TEST(FloorItemsTest, GoldGraphicsByCoinsAndPickUpRecordsLiveSixSeconds)
{
	test::Arena arena;
	// The pairs sit on both sides of each step: up to 1000 coins give graphic 4, 1001 to 2499 give
	// 5, and 2500 gives 6.
	for (const auto &[coins, graphic] : { std::pair { 1000, 4 }, std::pair { 1001, 5 }, std::pair { 2499, 5 }, std::pair { 2500, 6 } }) {
		Item gold;
		InitGoldItem(gold, coins);
		EXPECT_EQ(gold.curs, graphic) << coins;
	}

	// The setter returns the clock it replaces. It is put back at the end, or later code would go
	// on reading the hand-moved time.
	const MillisecondClock previous = SetItemPickupClock(TestClock);
	clockNow = 100000;
	RecordItemPickup(7, 3, 2);
	clockNow += 6000;
	EXPECT_FALSE(IsItemPickupFree(7, 3, 2)) << "a repeat within 6000 ms is refused";
	EXPECT_TRUE(IsItemPickupFree(7, 3, 1)) << "another item is free";
	clockNow += 1;
	EXPECT_TRUE(IsItemPickupFree(7, 3, 2)) << "after 6001 ms it is served";
	// No call removed the record explicitly: asking about it after its time had run out was
	// enough.
	EXPECT_EQ(ItemPickupRecordCount(), 0) << "the stale record went on the way";
	RecordItemPickup(7, 3, 2);
	// Forgetting frees the item at once; the clock has not moved since the second record.
	ForgetItemPickup(7, 3, 2);
	EXPECT_TRUE(IsItemPickupFree(7, 3, 2));
	SetItemPickupClock(previous);
}

TEST(FloorItemsTest, TheColumnCheckClearsStaleCellsInMultiplayerOnly)
{
	test::Arena arena;
	AddFloorGold({ 40, 20 });
	const int slot = FloorItemSlotAt({ 40, 20 });
	FloorItems.FloorItemSlots[slot].position = { 41, 20 };
	for (int tick = 0; tick < 80; ++tick)
		ProcessFloorItems();
	EXPECT_EQ(FloorItemSlotAt({ 40, 20 }), slot) << "single player never checks";
	// The same 80 ticks run again with the flag as the sole change, so a different result comes
	// from the multiplayer branch.
	MultiplayerFlag = true;
	for (int tick = 0; tick < 80; ++tick)
		ProcessFloorItems();
	MultiplayerFlag = false;
	EXPECT_EQ(FloorItemSlotAt({ 40, 20 }), -1);
}

TEST(FloorItemsTest, ItemsOfOtherMachinesAreRebuiltWithTheirLiveValuesClamped)
{
	test::Arena arena;
	Item sword;
	GenerateItem(GeneratingPlayer(), sword, test::HeroItem::Sword, 1234, 10, 1, false, false);
	ReceivedItemValues values;
	// 999 and the 50 charges below are deliberately more than the sword can have, so that both
	// limits are exercised.
	values.durability = 999;
	values.maxDurability = sword.maxDur;
	values.maxCharges = 50;
	SetGameRandomSeed(0x12345678);
	// The rebuild starts from the base item, createInfo and seed; the received values are applied
	// on top, within the limits of the rebuilt item.
	const int slot = SyncDropItem({ 33, 31 }, test::HeroItem::Sword, sword.createInfo, sword.seed, values);
	ASSERT_GE(slot, 0);
	EXPECT_EQ(GetGameRandomState(), 0x12345678U) << "the rebuild leaves the game generator as it was";
	const Item &rebuilt = FloorItems.FloorItemSlots[slot];
	EXPECT_EQ(rebuilt.durability, sword.maxDur) << "clamped to the maximum";
	EXPECT_EQ(rebuilt.maxCharges, 0) << "never above what the rebuild gave";
	EXPECT_EQ(rebuilt.seed, sword.seed);
	EXPECT_EQ(rebuilt.position, Point(33, 31));

	// The last number packs two things: the value 40 comes back without the 0x80 bit.
	const int ear = SyncDropEar({ 34, 31 }, 0x4142, 0x43444546, 0x80 | 40, "Voru");
	ASSERT_GE(ear, 0);
	EXPECT_STREQ(FloorItems.FloorItemSlots[ear].name, "Ear of Voru");
	EXPECT_EQ(FloorItems.FloorItemSlots[ear].curs, 21);
	EXPECT_EQ(FloorItems.FloorItemSlots[ear].value, 40);

	// The tile (1, 1) is deliberately wrong, as the sword lies on (33, 31). Seed, base item and
	// createInfo together identify it.
	SyncPickUpItem({ 1, 1 }, sword.seed, test::HeroItem::Sword, sword.createInfo);
	EXPECT_EQ(FloorItemSlotAt({ 33, 31 }), -1) << "found by its key when the tile holds another";
	SyncPickUpItem({ 1, 1 }, sword.seed, test::HeroItem::Sword, sword.createInfo);
	// The one item left is the ear, which the repeated pick-up must not take in the sword's place.
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 1) << "already taken: nothing happens";
}

} // namespace
} // namespace morvellian
