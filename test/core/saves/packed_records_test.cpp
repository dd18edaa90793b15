// The packed item and hero records: what they carry, the checks on a hero from another player, the clamps
// on a hero from a save, and random records validated without a fault.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "engine/gameplay_services.hpp"
#include "items/item_data.hpp"
#include "item_generation/item_recreation.hpp"
#include "packing/packed_item.hpp"
#include "packing/packed_player.hpp"
#include "packing/saved_player_pack.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/class_data.hpp"
#include "players/player_item_bonuses.hpp"

namespace morvellian {
namespace {

namespace SampleItem = test::SampleItem;

// Packs items and heroes into their network and save records, changes single fields and unpacks
// them again. The two kinds of record are treated differently: a record from another player is
// refused when a field is impossible, while a record from a save is clamped into range and kept.
// Most tests therefore start from a record that passes and alter one thing, so that the result can
// be traced to that change. The hero made in SetUp is both the sender and the player for whom
// items are rebuilt. Refusals leave texts in the shared playerMessages list.
class PackedRecordTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A hero the rules could have made: a new warrior.
		CreatePlayer(hero(), 0);
		std::strcpy(hero()._pName, "Tester");
		hero()._pActive = true;
	}
	void TearDown() override
	{
		// Both are shared between tests: a left-over edition flag would change how records are
		// packed, and old messages would spoil a count.
		AshmournActive = false;
		GetGameplayServices().playerMessages.clear();
	}
	Player &hero() { return items.player(); }
	test::SampleItemWorld items;
};

TEST_F(PackedRecordTest, EmptyItemsPackToMinusOneInBothRecords)
{
	Item empty;
	PackedItem packed;
	PackItemRecord(empty, packed);
	EXPECT_EQ(packed.idx, -1);
	SavedItemPack saved;
	PackSavedItem(saved, empty, false);
	EXPECT_EQ(saved.idx, -1);
	// The target starts as a real item, so an empty result shows that unpacking cleared it. An
	// empty slot is also a valid one and returns true.
	Item back = test::GenerateSampleItem(SampleItem::Cap, 1, 1);
	EXPECT_TRUE(UnpackAndValidateItem(hero(), packed, back));
	EXPECT_TRUE(back.isEmpty());
	back = test::GenerateSampleItem(SampleItem::Cap, 1, 1);
	UnpackSavedItem(saved, hero(), back, false);
	EXPECT_TRUE(back.isEmpty());
}

TEST_F(PackedRecordTest, SavedItemsClampDurabilityAndDropArenaPotions)
{
	Item item = test::GenerateSampleItem(SampleItem::Buckler, 5, 3);
	struct Case {
		int32_t maxDur;
		int32_t durability;
		uint8_t storedMax;
		uint8_t storedDurability;
	};
	// A maximum of 255 is stored as it is and leaves the durability alone, so larger values stop
	// at 254 and cannot turn into it: 300 and 280 both become 254. In the last case the durability
	// 50 is cut to its own maximum of 40.
	for (const Case &c : { Case { 255, 100, 255, 100 }, Case { 300, 280, 254, 254 }, Case { 40, 50, 40, 40 } }) {
		item.maxDur = c.maxDur;
		item.durability = c.durability;
		SavedItemPack saved;
		PackSavedItem(saved, item, false);
		EXPECT_EQ(saved.maxDurability, c.storedMax) << c.maxDur;
		EXPECT_EQ(saved.durability, c.storedDurability) << c.maxDur;
	}
	Item potion = test::GenerateSampleItem(SampleItem::Heal, 5, 1);
	// Only the kind is changed on an ordinary potion, so the empty record is due to the kind
	// alone.
	potion.miscId = item_misc_id::ArenaPotion;
	SavedItemPack saved;
	PackSavedItem(saved, potion, true);
	EXPECT_EQ(saved.idx, -1) << "arena potions are never saved";

	Item gold;
	// The picture of a gold pile follows its amount and changes between 2499 and 2500.
	RecreateItem(hero(), gold, SampleItem::Gold, 0, 77, 2499, 0);
	EXPECT_EQ(gold.curs, 5);
	RecreateItem(hero(), gold, SampleItem::Gold, 0, 77, 2500, 0);
	EXPECT_EQ(gold.curs, 6);
	PackSavedItem(saved, gold, true);
	EXPECT_EQ(uint16_t { saved.value }, 2500) << "gold keeps its amount"; // a packed field: copied, not bound
}

TEST_F(PackedRecordTest, EarsKeepTheirNameInBothRecords)
{
	Item ear;
	// The byte is 64 + 40 = 104. The low six bits come back as the value 40, and the bits above
	// them choose the picture, here 20.
	MakeEarItem(ear, 0x1234, 0x55667788, static_cast<uint8_t>(1 << 6 | 40), "ABCDEFGHIJKLMNOP");
	EXPECT_EQ(ear.curs, 20);
	EXPECT_EQ(ear.value, 40);
	EXPECT_STREQ(ear.name, "Ear of ABCDEFGHIJKLMNOP");
	SavedItemPack saved;
	PackSavedItem(saved, ear, true);
	Item back;
	UnpackSavedItem(saved, hero(), back, true);
	EXPECT_STREQ(back.iName, "ABCDEFGHIJKLMNOP") << "16 ASCII characters survive the fold";
	EXPECT_EQ(back.curs, 20);
	EXPECT_EQ(back.value, 40);

	MakeEarItem(ear, 0, 0, 0, "\xC3\xA9t\xC3\xA9");
	PackSavedItem(saved, ear, true);
	UnpackSavedItem(saved, hero(), back, true);
	// 0xC3 loses its top bit and becomes 0x43, so names outside ASCII do not survive the saved
	// record.
	EXPECT_EQ(static_cast<uint8_t>(back.iName[0]), 0xC3 & 0x7F) << "only 7 bits survive";

	// A packed ear keeps at most 16 bytes of its name and never half a character.
	MakeEarItem(ear, 0, 0, 0, "ABCDEFGHIJKLMNO\xC3\xA9");
	PackedItem packed;
	PackItemRecord(ear, packed);
	// The name is 15 letters and one two-byte character, 17 bytes in all. Cutting at 16 would
	// split that character, so it is dropped whole and 15 bytes remain.
	EXPECT_STREQ(packed.ear.earName, "ABCDEFGHIJKLMNO");
}

TEST_F(PackedRecordTest, ReceivedItemsAreCheckedByTheirCreationFlags)
{
	Item item = test::GenerateSampleItem(SampleItem::Cap, 9, 3);
	PackedItem packed;
	PackItemRecord(item, packed);
	struct Case {
		const char *what;
		uint16_t createInfo;
		bool valid;
	};
	// The value 3 passes alone, so each refusal comes from the flags added to it. Some flags fail
	// by themselves and others only in combination.
	const Case cases[] = {
		{ "plain dungeon item", 3, true },
		{ "0x8000", 0x8000 | 3, false },
		{ "0x0180 with 0x0040", 0x0180 | 0x0040 | 3, false },
		{ "two store flags", 0x0400 | 0x0800 | 3, false },
	};
	for (const Case &c : cases) {
		// Only the creation flags change and the rest of the record stays that of a valid cap.
		packed.createInfo = c.createInfo;
		Item back;
		EXPECT_EQ(UnpackAndValidateItem(hero(), packed, back), c.valid) << c.what;
	}
	// An index past the base table arrives as an empty slot and does not fail.
	packed.idx = 30000;
	// Starts as a filled item, so that the empty result must come from unpacking.
	Item back = item;
	EXPECT_TRUE(UnpackAndValidateItem(hero(), packed, back));
	EXPECT_TRUE(back.isEmpty());
	// Gold skips the combination check.
	Item gold;
	// Uses 0x8000, the flag that made the cap above fail, and the amount still arrives.
	RecreateItem(hero(), gold, SampleItem::Gold, 0x8000, 1, 300, 0);
	PackItemRecord(gold, packed);
	EXPECT_TRUE(UnpackAndValidateItem(hero(), packed, back));
	EXPECT_EQ(back.value, 300);
}

TEST_F(PackedRecordTest, RebuildingAReceivedItemLeavesTheGameGeneratorAsItWas)
{
	// Lockstep peers take a received item in on different ticks: its rebuild must not change their draws.
	PackedItem packed;
	// Both records are packed before the generator is seeded, so only the rebuild itself lies
	// between seeding and checking.
	PackItemRecord(test::GenerateSampleItem(SampleItem::Cap, 9, 3), packed);
	PackedPlayer hero;
	PackPlayer(hero, this->hero());
	const std::vector<std::pair<const char *, std::function<void()>>> rebuilds = {
		{ "an item record", [&] {
		     Item back;
		     ASSERT_TRUE(UnpackAndValidateItem(this->hero(), packed, back));
		     EXPECT_EQ(back.seed, packed.seed);
		 } },
		{ "a hero record", [&] {
		     Player receiver;
		     ASSERT_TRUE(ValidateRemotePlayer(hero, receiver));
		 } },
	};
	for (const auto &[what, rebuild] : rebuilds) {
		SetGameRandomSeed(0x12345678);
		// Gives the first draw after this seed. The generator is then seeded again, so the draw
		// after the rebuild can be compared with it.
		const int32_t expected = NextGameRandom();
		SetGameRandomSeed(0x12345678);
		rebuild();
		// The state is checked before the next draw, because drawing moves it on.
		EXPECT_EQ(GetGameRandomState(), 0x12345678U) << what;
		EXPECT_EQ(NextGameRandom(), expected) << what;
	}
}

TEST_F(PackedRecordTest, APackedHeroIsRebuiltAndImpossibleFieldsAreRefused)
{
	Player &sender = hero();
	PackedPlayer good;
	PackPlayer(good, sender);

	Player receiver;
	ASSERT_TRUE(ValidateRemotePlayer(good, receiver));
	EXPECT_STREQ(receiver._pName, "Tester");
	EXPECT_EQ(receiver._pLevel, 1);
	EXPECT_EQ(receiver._pEquipment[4].IDidx, sender._pEquipment[4].IDidx);

	struct Case {
		const char *what;
		std::function<void(PackedPlayer &)> change;
		bool valid;
	};
	// Each case changes a record that is known to pass. The pairs mark the edges: tile 111 and
	// 112, dungeon level 24 and 25. A level of 128 wraps to -128 in the signed byte. An unknown
	// item index is no reason to refuse the hero, since that slot arrives empty.
	const Case cases[] = {
		{ "level 0", [](PackedPlayer &p) { p.pLevel = 0; }, false },
		{ "level 128", [](PackedPlayer &p) { p.pLevel = static_cast<int8_t>(128); }, false },
		{ "level 1", [](PackedPlayer &p) { p.pLevel = 1; }, true },
		{ "tile 111", [](PackedPlayer &p) { p.tileX = 111; }, true },
		{ "tile 112", [](PackedPlayer &p) { p.tileX = 112; }, false },
		{ "level 24", [](PackedPlayer &p) { p.plrlevel = 24; }, true },
		{ "level 25", [](PackedPlayer &p) { p.plrlevel = 25; }, false },
		{ "lowest legal life", [](PackedPlayer &p) {
		     // The base life may fall below zero as long as the total does not. With a base
		     // maximum of 1920 and a total maximum of 4480, for example, the lowest base is -2560.
		     const int32_t lowest = p.baseHpMax - p.pMaxHP;
		     // The total falls by the same amount as the base, so the two still agree. This must
		     // come first, while baseHp still has its old value: in the example 4480 - (1920 +
		     // 2560) = 0.
		     p.pHitPoints -= p.baseHp - lowest;
		     p.baseHp = lowest;
		 },
		    true },
		{ "one below", [](PackedPlayer &p) { p.baseHp = p.baseHpMax - p.pMaxHP - 1; }, false },
		{ "class past the table", [](PackedPlayer &p) { p.pClass = 200; }, false },
		{ "41 inventory items", [](PackedPlayer &p) { p.numInventory = 41; }, false },
		{ "direction 8", [](PackedPlayer &p) { p.pdir = 8; }, false },
		{ "strength not recomputed", [](PackedPlayer &p) { p.pStrength += 1; }, false },
		{ "an index past the table", [](PackedPlayer &p) { p.bodyItems[0].idx = 30000; }, true },
	};
	for (const Case &c : cases) {
		PackedPlayer packed = good;
		c.change(packed);
		Player player;
		// Cleared for each case, so that the count below is that of this refusal only.
		GetGameplayServices().playerMessages.clear();
		EXPECT_EQ(ValidateRemotePlayer(packed, player), c.valid) << c.what;
		if (!c.valid) {
			// Exactly one message is expected, and the test must stop without one because the next
			// line reads the first entry.
			ASSERT_EQ(GetGameplayServices().playerMessages.size(), 1u) << c.what;
			EXPECT_EQ(GetGameplayServices().playerMessages[0].text, "Player 'Tester' sent invalid player data during attempt to join the game.");
		}
	}
	// An item that does not fit its slot: a ring in the chest slot.
	PackedPlayer packed = good;
	// The ring is a proper item and the rest of the hero is unchanged, so only its place can be
	// the reason for the refusal.
	PackItemRecord(test::GenerateSampleItem(SampleItem::Ring, 4, 3), packed.bodyItems[6]);
	Player player;
	EXPECT_FALSE(ValidateRemotePlayer(packed, player));
}

TEST_F(PackedRecordTest, RandomPackedHeroesAreCheckedWithoutFault)
{
	// Random bytes in every field: the check must end, and a refused hero must never pass.
	std::mt19937 random(12345);
	// The generator has a fixed seed, so a failing record comes up again at the same round.
	PackedPlayer packed;
	int accepted = 0;
	for (int i = 0; i < 100000; ++i) {
		auto *bytes = reinterpret_cast<uint8_t *>(&packed);
		// Fills the record byte by byte, so counts, indexes and signed fields also get values that
		// PackPlayer would not write.
		for (std::size_t b = 0; b < sizeof(packed); ++b)
			bytes[b] = static_cast<uint8_t>(random());
		Player player;
		accepted += ValidateRemotePlayer(packed, player) ? 1 : 0;
	}
	EXPECT_EQ(accepted, 0) << "random records are impossible heroes";
	// Refused records leave messages behind, and these are dropped here.
	GetGameplayServices().playerMessages.clear();
}

TEST_F(PackedRecordTest, SavedHeroesAreClamped)
{
	Player &player = hero();
	player._pLevel = 7;
	// The common starting record. Each case below changes its own copy, so no clamp hides another.
	SavedPlayerPack pack;
	PackSavedPlayer(pack, player, false);
	struct Case {
		const char *what;
		std::function<void(SavedPlayerPack &)> change;
		std::function<bool(const Player &)> holds;
	};
	// Values out of range move to the nearest legal one: class 200 to the last class, dungeon
	// level -3 to 0 and 30 to 24. A base life of 0 becomes 64, and a life above its maximum
	// becomes that maximum.
	const Case cases[] = {
		{ "class 200", [](SavedPlayerPack &p) { p.heroClass = 200; }, [](const Player &q) { return q._pClass == GetNumPlayerClasses() - 1; } },
		{ "level -3", [](SavedPlayerPack &p) { p.dungeonLevel = -3; }, [](const Player &q) { return q.plrlevel == 0; } },
		{ "level 30", [](SavedPlayerPack &p) { p.dungeonLevel = 30; }, [](const Player &q) { return q.plrlevel == 24; } },
		{ "base life 0", [](SavedPlayerPack &p) { p.baseHp = 0; }, [](const Player &q) { return q._pHPBase == 64; } },
		{ "life above its maximum", [](SavedPlayerPack &p) { p.baseHp = p.baseHpMax + 100; }, [](const Player &q) { return q._pHPBase == q._pMaxHPBase; } },
		{ "classic record on 10", [](SavedPlayerPack &p) {
			 // With marker1 at 0 the record is read as a classic one and the section start is
			 // worked out from the dungeon level: level 10 gives 9, and the town gives 1.
			 p.marker1 = 0;
			 p.dungeonLevel = 10; },
		    [](const Player &q) { return q._pSectionStartLevel == 9; } },
		{ "classic record in town", [](SavedPlayerPack &p) {
			 p.marker1 = 0;
			 p.dungeonLevel = 0; },
		    [](const Player &q) { return q._pSectionStartLevel == 1; } },
	};
	for (const Case &c : cases) {
		SavedPlayerPack changed = pack;
		c.change(changed);
		Player back;
		UnpackSavedPlayer(changed, back);
		EXPECT_TRUE(c.holds(back)) << c.what;
	}
	// Two gold piles with the same seed get different seeds; the rest stays.
	Item gold;
	RecreateItem(player, gold, SampleItem::Gold, 0, 99, 100, 0);
	player._pInventory[0] = gold;
	player._pInventory[1] = gold;
	// The count must cover both piles for them to be part of the hero's inventory.
	player._pNumInv = 2;
	PackSavedPlayer(pack, player, false);
	Player back;
	UnpackSavedPlayer(pack, back);
	EXPECT_NE(back._pInventory[0].seed, back._pInventory[1].seed);
	// Nova and apocalypse levels are lost in the classic edition.
	player._pSpellLevels[static_cast<int>(SpellID::Nova)] = 3;
	// The flag is on for packing and off for unpacking, so the record comes from the expansion and
	// is read by the classic edition.
	AshmournActive = true;
	PackSavedPlayer(pack, player, false);
	AshmournActive = false;
	UnpackSavedPlayer(pack, back);
	EXPECT_EQ(back._pSpellLevels[static_cast<int>(SpellID::Nova)], 0);
}

} // namespace
} // namespace morvellian
