// Using items from the inventory and the belt: the belt refill, targeted scrolls with the mouse and with a
// gamepad, books at the highest level, runes in town, arena potions, the partial restores, and the uses
// that are swallowed or not handled.
#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "inventory/item_use.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/item_generation.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "players/player_inventory.hpp"
#include "menus/engine_services.hpp"
#include "stash/stash.hpp"
#include "world/spell_data.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleItem;

// SetUp installs this in place of the real engine, so code that asks whether it runs headless is
// told yes in each test here.
struct HeadlessEngine : EngineServices {
	bool IsHeadless() override { return true; }
};

// It lives at namespace scope because the mouse hook in SetUp is a lambda without captures, which
// reads it at the moment of the call. A test can therefore switch device between two uses, and
// TearDown sets it back to false for the next test.
bool gamepad = false;

// Each setter hands back what was installed before. SetUp keeps those values and TearDown
// reinstalls them in reverse order, because the installed engine and network services are members
// of the fixture and die with it. The hero starts hurt and without mana so that a restore shows.
class ItemUseTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The effects the uses play need the effect table.
		files_.Set("txtdata\\sound\\effects.tsv", "name\tflags\tpath\nWalk\tMisc\tsfx\\misc\\walk1.wav\n");
		previousFloor_ = InstallFloorItems();
		previousEngine_ = SetEngineServices(&engine_);
		previousNet_ = SetMultiplayerServices(&net_);
		previousHooks_ = SetItemUseHooks({ .mouseIsInputDevice = [] { return !gamepad; } });
		GetItemServices().ChangeCursor(CursorHand);
		Player &hero = world_.player();
		hero.plrlevel = 1;
		// Life and mana carry 6 fractional bits: 100 points are stored as 6400 and 10 points as
		// 640. Life() shifts the fraction away again.
		hero._pMaxHP = hero._pMaxHPBase = 100 << 6;
		hero._pHitPoints = hero._pHPBase = 10 << 6;
		hero._pMaxMana = hero._pMaxManaBase = 100 << 6;
		hero._pMana = hero._pManaBase = 0;
		// The option is on at the start of each test; the belt test switches it off halfway to see
		// the plain use.
		OptionsInstance().Gameplay.autoRefillBelt.SetValue(true);
	}
	void TearDown() override
	{
		OptionsInstance().Gameplay.autoRefillBelt.SetValue(false);
		SetItemUseHooks(previousHooks_);
		SetMultiplayerServices(previousNet_);
		SetEngineServices(previousEngine_);
		SetFloorServices(previousFloor_);
		GetItemServices().ChangeCursor(CursorHand);
		Store = {};
		Stash.gold = 0;
		gamepad = false;
	}

	// Builds an item from its base data and marks its requirements as met by hand, without
	// comparing them with the hero. Tests then overwrite single fields such as miscId or minStr to
	// get the variant they need.
	static Item Make(int16_t base)
	{
		Item item;
		SetItemBaseAttributes(item, base);
		item.statFlag = true;
		return item;
	}
	// The assertion sits in a helper, so a failure marks the test as failed but returns only from
	// Carry, not from the test that called it.
	void Carry(const Item &item) { ASSERT_TRUE(PlaceItemInInventory(world_.player(), item, false)); }
	int Life() { return world_.player()._pHitPoints >> 6; }

	test::SampleItemWorld world_;
	test::InMemoryDataFiles files_;
	HeadlessEngine engine_;
	MultiplayerServices net_;

private:
	FloorServices *previousFloor_ = nullptr;
	EngineServices *previousEngine_ = nullptr;
	MultiplayerServices *previousNet_ = nullptr;
	ItemUseHooks previousHooks_;
};

TEST_F(ItemUseTest, TheBeltRefillsFromTheInventoryOrUsesTheLikeItemFurthestRight)
{
	Player &hero = world_.player();
	hero._pBelt[0] = Make(Sample::Heal);
	Carry(Make(Sample::Mana));
	Carry(Make(Sample::Heal));
	EXPECT_TRUE(UseInventoryItem(InvLocBeltFirst));
	EXPECT_FALSE(hero._pBelt[0].isEmpty()) << "the belt slot keeps its potion";
	ASSERT_EQ(hero._pNumInv, 1) << "the inventory's healing potion was drunk";
	EXPECT_EQ(hero._pInventory[0].miscId, item_misc_id::Mana);
	EXPECT_GT(Life(), 10);

	// The inventory now holds just the mana potion, so the like item has to come from the belt.
	// Slot 0 is emptied to make slot 2 the leftmost healing potion; pressing slot 2 then drinks
	// the one in slot 5.
	hero._pBelt[0].clear();
	hero._pBelt[2] = Make(Sample::Heal);
	hero._pBelt[5] = Make(Sample::Heal);
	EXPECT_TRUE(UseInventoryItem(InvLocBeltFirst + 2));
	EXPECT_FALSE(hero._pBelt[2].isEmpty()) << "the leftmost of the like potions stays";
	EXPECT_TRUE(hero._pBelt[5].isEmpty());

	OptionsInstance().Gameplay.autoRefillBelt.SetValue(false);
	hero._pBelt[5] = Make(Sample::Heal);
	EXPECT_TRUE(UseInventoryItem(InvLocBeltFirst + 2));
	EXPECT_TRUE(hero._pBelt[2].isEmpty()) << "without the option the pressed slot is used";
	EXPECT_FALSE(hero._pBelt[5].isEmpty());
}

TEST_F(ItemUseTest, ATargetedScrollWaitsForTheMouseAndCastsAtOnceWithAGamepad)
{
	Player &hero = world_.player();
	SpellData &portal = SpellDataTable[static_cast<int>(SpellID::TownPortal)];
	// The spell table is shared by the whole program. The flag is added so that the portal scroll
	// needs a target whatever its data says, and the old flags are kept to be written back on the
	// last line.
	const uint8_t flags = portal.flags;
	portal.flags |= SpellFlagTargeted;
	Carry(Make(Sample::Portal));

	EXPECT_TRUE(UseInventoryItem(InvLocInventoryFirst));
	EXPECT_EQ(hero._pNumInv, 1) << "the scroll stays until its spell is cast";
	EXPECT_EQ(GetItemServices().CurrentCursor(), CursorTargetedSpell);
	EXPECT_EQ(hero._pTargetSpell, static_cast<int8_t>(SpellID::TownPortal));
	EXPECT_EQ(hero._pTargetSpellFrom, InvLocInventoryFirst);
	EXPECT_TRUE(net_.queuedCommands.empty());

	// The first use left the targeting cursor up, and a use with any cursor but the hand is
	// swallowed without a command. The hand must be back before the gamepad case can queue its
	// cast.
	GetItemServices().ChangeCursor(CursorHand);
	gamepad = true;
	GetItemServices().targets.tileX = 40;
	GetItemServices().targets.tileY = 50;
	EXPECT_TRUE(UseInventoryItem(InvLocInventoryFirst));
	ASSERT_EQ(net_.queuedCommands.size(), 1U);
	const NetCommand &cast = net_.queuedCommands[0];
	EXPECT_EQ(cast.id, CmdSpellAtTile);
	EXPECT_EQ(cast.x, 40);
	EXPECT_EQ(cast.y, 50);
	EXPECT_EQ(cast.params[0], static_cast<int>(SpellID::TownPortal));
	EXPECT_EQ(cast.params[1], SpellTypeScroll);
	// The cast carries the location of the scroll, the same value the mouse path keeps in
	// _pTargetSpellFrom. The scroll is still in the inventory after the command is queued.
	EXPECT_EQ(cast.params[2], InvLocInventoryFirst);
	EXPECT_EQ(hero._pNumInv, 1);

	// Commands pile up in the queue, so the earlier cast is removed before the size is checked
	// again. Tile (200, 50) is off the map, and direction 0 adds one to both coordinates: from
	// (30, 30) the cast goes to (31, 31).
	net_.queuedCommands.clear();
	GetItemServices().targets.tileX = 200;
	hero.position.future = { 30, 30 };
	hero._pDir = 0;
	EXPECT_TRUE(UseInventoryItem(InvLocInventoryFirst));
	ASSERT_EQ(net_.queuedCommands.size(), 1U);
	EXPECT_EQ(net_.queuedCommands[0].x, 31) << "off the map: one step ahead of the player";
	EXPECT_EQ(net_.queuedCommands[0].y, 31);
	portal.flags = flags;
}

TEST_F(ItemUseTest, ABookAtTheHighestLevelStillGivesManaAndIsRead)
{
	Player &hero = world_.player();
	Item book = Make(Sample::Book);
	// The base book is turned into a Firebolt book with no magic requirement, so that nothing but
	// the spell level, already at its highest of 15, could stand in the way of reading it.
	book.spell = SpellID::Firebolt;
	book.minMag = 0;
	hero._pSpellLevels[static_cast<int>(SpellID::Firebolt)] = 15;
	Carry(book);
	EXPECT_TRUE(UseInventoryItem(InvLocInventoryFirst));
	EXPECT_EQ(hero._pNumInv, 0);
	EXPECT_EQ(hero._pSpellLevels[static_cast<int>(SpellID::Firebolt)], 15);
	// Mana started at 0, so the total is the gain itself: the spell's cost in whole points,
	// shifted into the 6-bit fraction form.
	EXPECT_EQ(hero._pMana, SpellDataTable[static_cast<int>(SpellID::Firebolt)].manaCost << 6);
	// The command is looked up by its id, not by position, so other commands sent by the same use
	// do not disturb the test.
	const auto sent = std::find_if(net_.queuedCommands.begin(), net_.queuedCommands.end(), [](const NetCommand &c) { return c.id == CmdSpellLevel; });
	ASSERT_NE(sent, net_.queuedCommands.end()) << "the level is sent";
	EXPECT_EQ(sent->params[0], static_cast<int>(SpellID::Firebolt));
	EXPECT_EQ(sent->params[1], 15);
}

TEST_F(ItemUseTest, RunesWaitOutsideTownAndArenaPotionsWorkOnlyInTheArenas)
{
	Player &hero = world_.player();
	// Both items keep the healing potion's base data and differ in miscId alone, which is enough
	// to make the use treat them as a rune and an arena potion.
	Item rune = Make(Sample::Heal);
	rune.miscId = item_misc_id::RuneOfFire;
	Item arena = Make(Sample::Heal);
	arena.miscId = item_misc_id::ArenaPotion;
	Carry(rune);
	Carry(arena);

	// Level 0 is the town. The use returns true there although nothing happens, so the unchanged
	// cursor is what shows that no targeting began.
	hero.plrlevel = 0;
	EXPECT_TRUE(UseInventoryItem(InvLocInventoryFirst)) << "a rune in town is swallowed";
	EXPECT_EQ(GetItemServices().CurrentCursor(), CursorHand);
	hero.plrlevel = 3;
	EXPECT_TRUE(UseInventoryItem(InvLocInventoryFirst));
	EXPECT_EQ(GetItemServices().CurrentCursor(), CursorTargetedSpell) << "the rune's spell waits for a target";
	// For a rune the pending spell field holds the item's miscId value, not a SpellID as it does
	// for a scroll.
	EXPECT_EQ(hero._pTargetSpell, static_cast<int8_t>(item_misc_id::RuneOfFire));
	EXPECT_EQ(hero._pNumInv, 2);
	GetItemServices().ChangeCursor(CursorHand);

	EXPECT_TRUE(UseInventoryItem(InvLocInventoryFirst + 1));
	EXPECT_EQ(hero._pNumInv, 2) << "outside the arenas the potion stays";
	EXPECT_EQ(Life(), 10);
	// Level number 7 is entered together with the set level flag, and the same potion that did
	// nothing on level 3 now fills life from 10 to 100 and mana to its maximum.
	hero._pOnSetLevel = true;
	hero.plrlevel = 7;
	EXPECT_TRUE(UseInventoryItem(InvLocInventoryFirst + 1));
	EXPECT_EQ(hero._pNumInv, 1);
	EXPECT_EQ(Life(), 100);
	EXPECT_EQ(hero._pMana, hero._pMaxMana);
}

TEST_F(ItemUseTest, PartialRestoresByClass)
{
	Player &hero = world_.player();
	struct Row {
		uint8_t heroClass;
		int lowest; ///< whole points restored by a draw of 0
		int highest;
	};
	// 100 life: rnd(25) + 12 whole points, doubled for classes 0 and 5, a half more for 1, 3 and 4.
	const Row rows[] = { { 0, 24, 72 }, { 5, 24, 72 }, { 2, 12, 36 }, { 1, 18, 54 }, { 3, 18, 54 } };
	// The highest draw is 24, giving 24 + 12 = 36 points, 72 when doubled and 54 with a half more.
	// The 399 seeds have to hit both ends of the 25 possible draws for the lowest and highest
	// values to match.
	for (const Row &row : rows) {
		hero._pClass = row.heroClass;
		int lowest = 1000;
		int highest = 0;
		for (uint32_t seed = 1; seed < 400; ++seed) {
			// Life goes back to 0 before each draw, so Life() reads the restored amount alone. The
			// largest amount, 72, stays under the maximum of 100 and is never cut.
			hero._pHitPoints = hero._pHPBase = 0;
			SetGameRandomSeed(seed);
			RestorePartialLife(hero);
			lowest = std::min(lowest, Life());
			highest = std::max(highest, Life());
		}
		EXPECT_EQ(lowest, row.lowest) << static_cast<int>(row.heroClass);
		EXPECT_EQ(highest, row.highest) << static_cast<int>(row.heroClass);
	}
	hero._pClass = 0;
	hero._pIFlags = ItemSpecialEffect::NoMana;
	SetGameRandomSeed(5);
	// The random state is compared around the call: a hero with the flag gains nothing but still
	// advances the generator, so the flag does not shift the draws that follow.
	const uint32_t before = GetGameRandomState();
	RestorePartialMana(hero);
	EXPECT_EQ(hero._pMana, 0) << "no mana with the item flag";
	EXPECT_NE(GetGameRandomState(), before) << "but the draw is made";
	hero._pIFlags = ItemSpecialEffect::None;
}

TEST_F(ItemUseTest, UsesSwallowedOrNotHandled)
{
	Player &hero = world_.player();
	Item strong = Make(Sample::Heal);
	strong.minStr = 120;
	struct Row {
		const char *what;
		int location;
		std::function<void()> arrange;
		bool handled;
	};
	// Three items are carried for each row: the healing potion at the first inventory location,
	// the ring at +1 and the potion that needs 120 strength at +2. Entry +5 is therefore empty,
	// and location 3 lies among the body slots.
	const Row rows[] = {
		{ "a body slot is not this path", 3, [] {}, false },
		{ "an empty entry", InvLocInventoryFirst + 5, [] {}, false },
		{ "a ring is not usable", InvLocInventoryFirst + 1, [] {}, false },
		{ "an open store swallows the use", InvLocInventoryFirst, [] { Store.activeScreen = StoreScreen::HealerMenu; }, true },
		{ "a cursor other than the hand swallows it", InvLocInventoryFirst, [] { GetItemServices().ChangeCursor(CursorRepair); }, true },
		{ "an item the hero cannot use yet is refused with a speech", InvLocInventoryFirst + 2, [] {}, true },
	};
	for (const Row &row : rows) {
		// Entries, grid and count describe the same inventory and have to be cleared together; a
		// grid left over from the last row would still show its cells as taken.
		for (Item &item : hero._pInventory)
			item.clear();
		std::fill(std::begin(hero._pInvGrid), std::end(hero._pInvGrid), int8_t { 0 });
		hero._pNumInv = 0;
		Carry(Make(Sample::Heal));
		Carry(Make(Sample::Ring));
		Carry(strong);
		Store = {};
		Stash.gold = 0;
		GetItemServices().ChangeCursor(CursorHand);
		// The row's own change comes after the resets of store, stash and cursor, which would
		// otherwise undo it. Those resets also keep one row's open store or cursor from reaching
		// the next.
		row.arrange();
		EXPECT_EQ(UseInventoryItem(row.location), row.handled) << row.what;
		EXPECT_EQ(hero._pNumInv, 3) << row.what << ": nothing is used";
		EXPECT_EQ(Life(), 10) << row.what;
	}
}

} // namespace
} // namespace morvellian
