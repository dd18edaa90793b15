// The fixed records of the save files in both editions: their sizes, where each field lies, the values that
// change on the way, and the edge cases of their Parts.
#include <cstring>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/host_interface/log_capture.hpp"
#include "core/saves/record_support.hpp"
#include "engine/lifecycle.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/missiles/missile_world.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "items/item_data.hpp"
#include "levels/level_grids.hpp"
#include "packing/item_id_remap.hpp"
#include "monsters/monster_data.hpp"
#include "floor/floor_items.hpp"
#include "saves/floor_items_section.hpp"
#include "saves/item_record.hpp"
#include "saves/monster_record.hpp"
#include "saves/player_record.hpp"
#include "saves/save_edition.hpp"
#include "saves/world_records.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/town_stock.hpp"
#include "saves/world_state.hpp"
#include "missiles/town_portals.hpp"
#include "world/quest_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

using test::Le32At;
using test::Recorded;

/// An item with a distinct value in every stored field.
Item DistinctItem()
{
	Item item;
	item.seed = 0x11223344;
	item.createInfo = 0x5566;
	item.type = ItemType::Sword;
	item.position = { 77, 88 };
	item.animFlag = true;
	item.animInfo.frameCount = 13;
	item.animInfo.frame = 9;
	item.selectionRegion = 3;
	item.postDraw = true;
	item.identified = true;
	item.magical = item_quality::Magic;
	SetItemName(item.name, "Blade");
	SetItemName(item.iName, "Keen Blade");
	item.loc = item_equip_type::OneHand;
	item.itemClass = item_class::Weapon;
	item.curs = 60;
	item.value = 1234;
	item.ivalue = 2345;
	item.minDam = 2;
	item.maxDam = 9;
	item.AC = -7;
	item.flags = static_cast<ItemSpecialEffect>(0x40);
	item.miscId = item_misc_id::None;
	item.spell = SpellID::Null;
	item.charges = 4;
	item.maxCharges = 6;
	item.durability = 30;
	item.maxDur = 45;
	// The list runs from 101 for PLDam to 120 for PLEnAc in this order. The layout check counts on
	// PLDam coming first, so a field inserted before it changes the 101 expected at offset 244.
	int16_t v = 101;
	for (int16_t *field : { &item.PLDam, &item.PLToHit, &item.PLAC, &item.PLStr, &item.PLMag, &item.PLDex, &item.PLVit, &item.PLFR, &item.PLLR,
	         &item.PLMR, &item.PLMana, &item.PLHP, &item.PLDamMod, &item.PLGetHit, &item.PLLight, &item.fMinDam, &item.fMaxDam, &item.lMinDam,
	         &item.lMaxDam, &item.PLEnAc })
		*field = v++;
	// This replaces the 114 the loop has just stored, so it has to come after the loop. A negative
	// value here shows whether the sign survives the trip.
	item.PLGetHit = -5;
	item.splLvlAdd = -2;
	item.request = true;
	item.uid = 0;
	item.prePower = item_effect_type::ToHit;
	item.sufPower = static_cast<item_effect_type>(11);
	item.vAdd1 = 31;
	item.vMult1 = 32;
	item.vAdd2 = 33;
	item.vMult2 = 34;
	item.minStr = 17;
	item.minMag = 5;
	item.minDex = 6;
	item.statFlag = true;
	item.IDidx = test::SampleItem::Sabre;
	item.buff = 0x10;
	item.damAcFlags = static_cast<ItemSpecialEffectAm>(0x02);
	return item;
}

// Runs record tests against global edition state. gtest builds a new fixture object for each test,
// but the edition globals outlive it, so TearDown puts them back to classic for whichever test
// runs next.
class SaveRecordTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		SetSaveEditionCounts(false);
		ExpansionSaveFlag = false;
	}
	void TearDown() override
	{
		AshmournActive = false;
		ExpansionSaveFlag = false;
		SetSaveEditionCounts(false);
	}
	/// Writes in the running edition, reads in the same edition.
	void Edition(bool expansion)
	{
		// The three settings have to change together: the record functions take no edition
		// argument, so the layout they use follows from these globals. A test calls this before
		// recording and reads back without switching in between.
		AshmournActive = expansion;
		ExpansionSaveFlag = expansion;
		SetSaveEditionCounts(expansion);
	}

	// Declared before the sample items, so it is constructed first and destroyed last. Both
	// members exist before SetUp runs and until TearDown has finished.
	test::ScratchPrefPath prefPath;
	test::SampleItemWorld items;
};

// Checks fixed offsets in the stored bytes first and the full round trip second. The offsets are
// needed because a writer and a reader that misplace a field in the same way would still agree
// with each other.
TEST_F(SaveRecordTest, ItemRecordsRoundTripEveryFieldInBothEditions)
{
	for (bool expansion : { false, true }) {
		SCOPED_TRACE(expansion ? "expansion" : "classic");
		Edition(expansion);
		Item item = DistinctItem();
		// The classic record ends at byte 368, exactly where the expansion keeps this field. A
		// nonzero value would not come back from a classic record, so it is cleared before the two
		// items are compared.
		if (!expansion)
			item.damAcFlags = ItemSpecialEffectAm::None;
		const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { WriteItemRecord(w, item); });
		ASSERT_EQ(bytes.size(), expansion ? 372u : 368u);
		EXPECT_EQ(Le32At(bytes, 0), 0x11223344u);
		EXPECT_EQ(Le32At(bytes, 32), 10u) << "the current frame is stored 1-based";
		// DistinctItem sets neither of the next two values. They fit the width rule of the object
		// records further down: (96 - 64) / 2 = 16.
		EXPECT_EQ(Le32At(bytes, 36), 96u);
		EXPECT_EQ(Le32At(bytes, 40), 16u);
		// Building the string from a bare pointer stops at the first zero byte, so the stored name
		// needs its terminator. The two names start 64 bytes apart, at 61 and 125.
		EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data()) + 61), "Blade");
		EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data()) + 125), "Keen Blade");
		EXPECT_EQ(Le32At(bytes, 212), 0xFFFFFFF9u) << "armour class sign-extended";
		EXPECT_EQ(Le32At(bytes, 244), 101u) << "PLDam";
		// The stored number is the mapping id of the table row, not the row index held in IDidx.
		// Reading has to turn it back into a row, so the same item table must be loaded on both
		// sides.
		EXPECT_EQ(Le32At(bytes, 360), static_cast<uint32_t>(ItemTable[test::SampleItem::Sabre].mappingId));
		EXPECT_EQ(Le32At(bytes, 364), 0x10u);
		if (expansion) {
			EXPECT_EQ(Le32At(bytes, 368), 2u);
		}

		SaveFileReader reader(bytes.data(), bytes.size());
		Item back;
		ASSERT_TRUE(ReadItemRecord(reader, back));
		// Records lie back to back in a save, so a reader that stops short or runs over would
		// shift whatever follows. The position must equal the full record length of 368 or 372
		// bytes.
		EXPECT_EQ(reader.Position(), bytes.size());
		EXPECT_EQ(test::ItemToJson(back), test::ItemToJson(item));
	}
}

TEST_F(SaveRecordTest, ItemRecordEdgeCases)
{
	Edition(false);
	// A current frame of 0 is stored as 1 and read back as 0; a stored 0 reads back as -1.
	Item item = DistinctItem();
	item.animInfo.frame = 0;
	std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { WriteItemRecord(w, item); });
	EXPECT_EQ(Le32At(bytes, 32), 1u);
	std::memset(bytes.data() + 32, 0, 4);
	SaveFileReader zeroFrame(bytes.data(), bytes.size());
	Item back;
	ASSERT_TRUE(ReadItemRecord(zeroFrame, back));
	EXPECT_EQ(back.animInfo.frame, -1);

	// A unique whose mapping id the data does not know reads as empty, and the next record from its own start.
	Item unique = DistinctItem();
	unique.magical = item_quality::Unique;
	// Two records in one buffer make the boundary at byte 368 visible. Only the first one is
	// damaged, so the second shows whether reading went on from the right place.
	std::vector<uint8_t> two = Recorded([&](SaveFileWriter &w) {
		WriteItemRecord(w, unique);
		WriteItemRecord(w, DistinctItem());
	});
	const uint32_t unknown = 9999;
	std::memcpy(two.data() + 308, &unknown, 4);
	SaveFileReader reader(two.data(), two.size());
	Item first;
	// The rejected item must still use up its whole 368 bytes. If loading stopped at the unknown
	// id, the second call would start in the middle of the first record.
	LoadItemRecordChecked(reader, first);
	EXPECT_TRUE(first.isEmpty());
	EXPECT_EQ(reader.Position(), 368u);
	Item second;
	LoadItemRecordChecked(reader, second);
	EXPECT_FALSE(second.isEmpty());
	EXPECT_EQ(second.seed, 0x11223344u);

	// An expansion-only base row written by the classic edition reads back as empty.
	Item expansionOnly = DistinctItem();
	expansionOnly.IDidx = 84;
	// Row 84 is checked only when the loaded table has that many rows; with a smaller table this
	// block does nothing.
	if (static_cast<std::size_t>(expansionOnly.IDidx) < ItemTable.size()) {
		bytes = Recorded([&](SaveFileWriter &w) { WriteItemRecord(w, expansionOnly); });
		// The empty form is checked in the stored bytes themselves: type -1 at offset 8 and id 0
		// at offset 360. Id 84 lies in 83..86, the expansion ids that have no classic number.
		EXPECT_EQ(static_cast<int32_t>(Le32At(bytes, 8)), -1);
		EXPECT_EQ(Le32At(bytes, 360), 0u);
	}
}

TEST_F(SaveRecordTest, TheTwoNumberingsOfBaseItems)
{
	// Classic 0..4 and 6..82 keep their number, 83..87 become 87..91, 88..155 93..160, 156..167 166..177,
	// and 5 becomes 166.
	const std::pair<int16_t, int16_t> classicToExpansion[] = { { 0, 0 }, { 5, 166 }, { 6, 6 }, { 82, 82 }, { 83, 87 }, { 87, 91 }, { 88, 93 },
		{ 155, 160 }, { 156, 166 }, { 167, 177 } };
	for (const auto &[classic, expansion] : classicToExpansion)
		EXPECT_EQ(ClassicToExpansionItemId(classic), expansion) << classic;
	// 166 becomes 5; 83..86, 92 and every id above 160 have no classic number.
	const std::pair<int16_t, int16_t> expansionToClassic[] = { { 166, 5 }, { 82, 82 }, { 87, 83 }, { 91, 87 }, { 93, 88 }, { 160, 155 }, { 83, -1 },
		{ 86, -1 }, { 92, -1 }, { 161, -1 }, { 177, -1 } };
	for (const auto &[expansion, classic] : expansionToClassic)
		EXPECT_EQ(ExpansionToClassicItemId(expansion), classic) << expansion;
	// The loop stops at 155 because the two mappings are not inverses above it: classic 156
	// becomes 166, and 166 goes back to 5. Classic 167 becomes 177, which has no way back at all.
	for (int16_t classic = 6; classic < 156; ++classic)
		EXPECT_EQ(ExpansionToClassicItemId(ClassicToExpansionItemId(classic)), classic) << classic;
}

TEST_F(SaveRecordTest, PlayerRecordsHaveTheirLayoutInBothEditions)
{
	for (bool expansion : { false, true }) {
		SCOPED_TRACE(expansion ? "expansion" : "classic");
		Edition(expansion);
		Player &player = items.player();
		std::strcpy(player._pName, "Distinct");
		player._pClass = 2;
		player._pMode = 1;
		player.position.tile = { 40, 41 };
		// In mode 1 the temporary tile is stored relative to the player's tile: 41 - 40 = 1 and 40
		// - 41 = -1, which appears as 0xFFFFFFFF. Reading adds the tile again and gets 41 and 40.
		player.position.temp = { 41, 40 };
		player._pNumInv = 3;
		player._pHeldItem = DistinctItem();
		player._pGold = 777;
		// 321 does not fit in one byte. Its low byte, 321 & 0xFF = 65, is what the layout check
		// finds, while the value read back is the full 321, so the rest of the number is stored
		// too.
		player._pReflections = 321;
		player._pSectionStartLevel = 5;
		GameDifficulty = 2;
		const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { WritePlayerRecord(w, player); });
		// The editions differ by 240 bytes, which is 60 item records at 4 extra bytes each. The
		// offsets drift apart in the same way: by 204 at the inventory count, after 51 items, and
		// by the full 240 behind the held item.
		ASSERT_EQ(bytes.size(), expansion ? 21920u : 21680u);
		EXPECT_EQ(Le32At(bytes, 0), 1u) << "mode";
		EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data()) + 320), "Distinct");
		EXPECT_EQ(bytes[352], 2) << "class";
		EXPECT_EQ(Le32At(bytes, 460), 777u) << "gold";
		EXPECT_EQ(Le32At(bytes, 468), 1u) << "temporary tile x relative in mode 1";
		EXPECT_EQ(Le32At(bytes, 472), 0xFFFFFFFFu) << "temporary tile y relative in mode 1";
		EXPECT_EQ(Le32At(bytes, expansion ? 18392 : 18188), 3u) << "inventory count";
		// Eight item records lie between the base offset and the held item, so the sum depends on
		// the edition twice: 18232 + 8 * 368 = 21176 for classic and 18436 + 8 * 372 = 21412 for
		// the expansion.
		const std::size_t held = (expansion ? 18436 : 18232) + 8 * (expansion ? 372 : 368);
		EXPECT_EQ(Le32At(bytes, held), 0x11223344u) << "held item";
		EXPECT_EQ(bytes[expansion ? 21872 : 21632], 321 & 0xFF) << "reflect charges";
		EXPECT_EQ(Le32At(bytes, expansion ? 21892 : 21652), 2u) << "difficulty";
		// The last of the four tag bytes is the section start level, 5 here. The bytes before it
		// mark the value as present, and the edge case test below patches the same four bytes.
		const std::size_t tag = expansion ? 21900 : 21660;
		EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + tag, bytes.begin() + tag + 4), (std::vector<uint8_t> { 'F', 'P', 1, 5 }));

		SaveFileReader reader(bytes.data(), bytes.size());
		Player back;
		// These globals must be set before the read, because the player's level is taken from the
		// running game and not from the record.
		CurrentLevel = 6;
		OnSetLevel = false;
		ReadPlayerRecord(reader, back);
		EXPECT_EQ(reader.Position(), bytes.size());
		EXPECT_STREQ(back._pName, "Distinct");
		EXPECT_EQ(back.position.temp.x, 41);
		EXPECT_EQ(back.position.temp.y, 40) << "restored from the relative form";
		EXPECT_EQ(back._pReflections, 321);
		EXPECT_EQ(back.plrlevel, 6) << "the level of the game";
		EXPECT_EQ(back._pSectionStartLevel, 5);
		EXPECT_EQ(back._pHeldItem.seed, 0x11223344u);
		EXPECT_EQ(back._pAltTown, !expansion) << "a classic file marks the classic origin";
		// The difficulty is a global that the record writers read, so it goes back to 0 before the
		// next edition and later tests.
		GameDifficulty = 0;
	}
}

TEST_F(SaveRecordTest, PlayerRecordEdgeCases)
{
	Edition(false);
	Player &player = items.player();
	std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { WritePlayerRecord(w, player); });
	struct Case {
		const char *what;
		std::size_t offset;
		std::vector<uint8_t> stored;
		bool onSetLevel;
		uint8_t level;
	};
	// A tier tag of 6 is no tier start: the tier comes from the level; on a set level it is 1.
	const Case tags[] = { { "tag 6", 21660, { 'F', 'P', 1, 6 }, false, 10 }, { "tag 6 set level", 21660, { 'F', 'P', 1, 6 }, true, 10 } };
	// Each case patches its own copy of the bytes, so no change leaks into the next one. With the
	// tag rejected, level 10 gives a tier start of 9, and the set level gives 1 although the level
	// is still 10.
	for (const Case &c : tags) {
		std::vector<uint8_t> copy = bytes;
		std::memcpy(copy.data() + c.offset, c.stored.data(), c.stored.size());
		OnSetLevel = c.onSetLevel;
		CurrentLevel = c.level;
		SetLevelId = 2;
		SaveFileReader reader(copy.data(), copy.size());
		Player back;
		ReadPlayerRecord(reader, back);
		EXPECT_EQ(back._pSectionStartLevel, c.onSetLevel ? 1 : 9) << c.what;
	}
	// The loop leaves this flag true after its last case, and the read below as well as later
	// tests would still see it.
	OnSetLevel = false;
	// A name without a terminator keeps its first 31 bytes; a queued spell source outside 0 and 7..54 is 0;
	// a character level of 0 loads as 1.
	std::vector<uint8_t> copy = bytes;
	// Fills the name field from 320 to 351 without leaving a zero byte. The class byte at 352
	// stays as it was. The reader has to place the terminator itself, which leaves 31 characters.
	std::memset(copy.data() + 320, 'n', 32);
	copy[169] = 60;
	copy[440] = 0;
	SaveFileReader reader(copy.data(), copy.size());
	Player back;
	ReadPlayerRecord(reader, back);
	EXPECT_EQ(std::string(back._pName), std::string(31, 'n'));
	EXPECT_EQ(back._pQueuedSpell.spellFrom, 0);
	EXPECT_EQ(back._pLevel, 1);
}

// Grid cells refer to inventory entries by index plus one, and a negative number refers to the
// same entry as its positive twin. Moving an entry therefore means rewriting both signs.
TEST_F(SaveRecordTest, RemoveEmptyInventoryCellsDropsOnlyEmptiedEntries)
{
	Player &player = items.player();
	player._pNumInv = 2;
	player._pInventory[0] = DistinctItem();
	player._pInventory[1] = DistinctItem();
	// Clearing the type alone is enough to make the entry count as empty, even though its other
	// fields keep their values.
	player._pInventory[0].type = ItemType::None;
	std::memset(player._pInvGrid, 0, sizeof(player._pInvGrid));
	player._pInvGrid[30] = 1;
	player._pInvGrid[35] = 2;
	player._pInvGrid[25] = -2;
	RemoveEmptyInventoryCells(player);
	EXPECT_EQ(player._pNumInv, 1);
	EXPECT_FALSE(player._pInventory[0].isEmpty()) << "the last entry took the gap";
	// Cell 30 named the removed entry and becomes 0. Entry 1 moved to index 0, so its cells go
	// from 2 to 1 and from -2 to -1; left alone, they would point past the new count of 1.
	EXPECT_EQ(player._pInvGrid[30], 0);
	EXPECT_EQ(player._pInvGrid[35], 1);
	EXPECT_EQ(player._pInvGrid[25], -1);
}

class MonsterRecordTest : public ::testing::Test {
protected:
	// A fatal assertion in SetUp makes gtest skip the test body, so the tests never index
	// ActiveMonsters after a failed population.
	void SetUp() override { ASSERT_TRUE(world.Populate(7)); }
	test::ScratchPrefPath prefPath;
	test::SampleMonsterWorld world { 3 };
};

TEST_F(MonsterRecordTest, RecordsHaveTheirLayoutAndEdgeCases)
{
	ASSERT_GT(ActiveMonsterCount, 5u);
	Monster &monster = Monsters[ActiveMonsters[0]];
	monster.goalData1 = 1234;
	monster.anim.frame = 0;
	monster.anim.tickInFrame = 3;
	// The next three fields express "none" as 255, -1 and -1 in memory, yet all are stored as 0.
	// The reader has to restore a different value for each field.
	monster.leader = 255;
	monster.lightId = -1;
	monster.talkText = -1;
	std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveMonsterRecord(w, monster, nullptr); });
	ASSERT_EQ(bytes.size(), MonsterRecordSize);
	EXPECT_EQ(Le32At(bytes, 12), 1234u);
	EXPECT_EQ(Le32At(bytes, 100), 1u) << "the current frame is stored 1-based";
	// The id is stored plus one in a single byte, so 255 wraps round to 0.
	EXPECT_EQ(bytes[188], static_cast<uint8_t>(monster.uniqueId + 1));
	EXPECT_EQ(bytes[212], 0) << "no leader is stored as 0";
	EXPECT_EQ(bytes[215], 0) << "no light is stored as 0";
	EXPECT_EQ(Le32At(bytes, 208), 0u) << "no talk message is stored as 0";

	struct Case {
		const char *what;
		std::size_t offset;
		int32_t stored;
		std::function<bool(const Monster &)> holds;
	};
	// Each case overwrites four bytes of a good record and checks one rule of the reader: values
	// too large for the field are clamped (40000 to 32767, 300 to 255, -5 to 0), and one-based
	// counters drop by one (127 to 126).
	const Case cases[] = {
		{ "goal 40000", 12, 40000, [](const Monster &m) { return m.goalData1 == 32767; } },
		{ "frame 0", 100, 0, [](const Monster &m) { return m.anim.frame == -1; } },
		{ "frame 1", 100, 1, [](const Monster &m) { return m.anim.frame == 0; } },
		{ "ticks 127", 92, 127, [](const Monster &m) { return m.anim.tickInFrame == 126; } },
		{ "aux x 300", 124, 300, [](const Monster &m) { return m.position.temp.x == 255; } },
		{ "aux x -5", 124, -5, [](const Monster &m) { return m.position.temp.x == 0; } },
		{ "petrified", 4, 15, [](const Monster &m) { return m.anim.frozen; } },
	};
	for (const Case &c : cases) {
		std::vector<uint8_t> copy = bytes;
		std::memcpy(copy.data() + c.offset, &c.stored, 4);
		SaveFileReader reader(copy.data(), copy.size());
		Monster back = Monster {};
		ASSERT_TRUE(LoadMonsterRecord(reader, back, nullptr)) << c.what;
		EXPECT_EQ(reader.Position(), MonsterRecordSize);
		EXPECT_TRUE(c.holds(back)) << c.what;
		EXPECT_EQ(back.leader, 255) << "0 is the stored form of no leader";
		EXPECT_EQ(back.lightId, -1);
		EXPECT_EQ(back.talkText, -1);
	}
}

// Level and experience in the record are worked out while saving, from the monster data and the
// global difficulty, so the difficulty must be set before each recording.
TEST_F(MonsterRecordTest, ComputedLevelAndExperienceFollowTheDifficulty)
{
	Monster &monster = Monsters[ActiveMonsters[0]];
	monster.uniqueId = 255;
	const MonsterTypeRecord &data = monster.data();
	struct Case {
		int difficulty;
		bool unique;
	};
	for (const Case &c : { Case { 0, false }, Case { 2, false } }) {
		GameDifficulty = c.difficulty;
		const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveMonsterRecord(w, monster, nullptr); });
		const int level = data.level + (c.difficulty == 2 ? 30 : 0);
		// With a base experience of 100, difficulty 2 gives 4 * 100 + 4000 = 4400. The record has
		// two bytes for it, low byte first, so larger results stop at 65535.
		const int experience = c.difficulty == 2 ? 4 * data.exp + 4000 : data.exp;
		EXPECT_EQ(bytes[192], static_cast<uint8_t>(level)) << c.difficulty;
		EXPECT_EQ(bytes[194] | bytes[195] << 8, std::min(experience, 65535)) << c.difficulty;
	}
	GameDifficulty = 0;
}

TEST_F(MonsterRecordTest, DroppedMonstersLeaveTheListAndTheirTargeters)
{
	// Two consecutive monsters that no longer fit the data (their type slot is gone) at list positions 3
	// and 4: both are dropped, the one after them moves to position 3, the count drops by two.
	ASSERT_GE(ActiveMonsterCount, 6u);
	// Loading overwrites both the count and the list, so the expected values are copied
	// beforehand.
	const std::size_t count = ActiveMonsterCount;
	const uint32_t third = ActiveMonsters[3], fourth = ActiveMonsters[4], fifth = ActiveMonsters[5];
	Monster &targeter = Monsters[ActiveMonsters[0]];
	// The targeter points at the first dropped monster by its index in Monsters, not by its list
	// position. After loading it must carry the 0x400 flag, since that target no longer exists.
	targeter.flags |= 0x10;
	targeter.enemy = static_cast<uint8_t>(third);
	std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) {
		// The whole list array is written, unused entries included, while records follow only for
		// the active monsters. That is why the first record starts at a fixed offset of 800,
		// whatever the count.
		for (uint32_t entry : ActiveMonsters)
			w.WriteBE<uint32_t>(entry);
		for (std::size_t i = 0; i < ActiveMonsterCount; ++i)
			SaveMonsterRecord(w, Monsters[ActiveMonsters[i]], nullptr);
	});
	// Byte 0 of a record holds the type slot. Two neighbours are damaged because the list closes
	// up after a removal: a loader that moved on after dropping position 3 would step over the
	// monster that had just slid into it.
	for (std::size_t position : { 3u, 4u })
		bytes[800 + position * MonsterRecordSize] = 99;
	LogCapture log;
	SaveFileReader reader(bytes.data(), bytes.size());
	RemovedMonsterSet removed;
	LoadLevelMonsters(reader, removed, false, nullptr);
	EXPECT_EQ(ActiveMonsterCount, count - 2);
	EXPECT_EQ(ActiveMonsters[3], fifth);
	// The removed set names monsters by their index in Monsters, so it stays meaningful after the
	// list positions have shifted.
	EXPECT_EQ(removed, (RemovedMonsterSet { third, fourth }));
	EXPECT_NE(Monsters[ActiveMonsters[0]].flags & 0x400, 0u) << "its target is gone";
	EXPECT_EQ(log.Count("Monster no longer valid, skipping it."), 2u);
}

// Shares the edition handling and sample items of SaveRecordTest under a separate suite name.
class WorldRecordTest : public SaveRecordTest {
};

TEST_F(WorldRecordTest, ObjectTypesAreStoredInTheClassicNumbering)
{
	struct Case {
		int8_t levelType;
		int8_t type;
		int8_t stored;
	};
	const Case cases[] = { { DTYPE_CRYPT, OBJ_URN, OBJ_BARREL }, { DTYPE_HIVE, OBJ_POD, OBJ_BARREL }, { DTYPE_CATHEDRAL, OBJ_BARREL, OBJ_BARREL },
		{ DTYPE_CRYPT, OBJ_L5LDOOR, OBJ_L1LDOOR }, { DTYPE_CRYPT, OBJ_STORYCANDLE, OBJ_STORYCANDLE } };
	for (const Case &c : cases) {
		// Writing and reading both depend on this global. An urn, a pod and a barrel share one
		// stored number, and only the level type tells them apart again.
		CurrentLevelType = c.levelType;
		DungeonObject object;
		object.type = c.type;
		object.animWidth = 96;
		const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveObjectRecord(w, object); });
		ASSERT_EQ(bytes.size(), ObjectRecordSize);
		EXPECT_EQ(static_cast<int8_t>(bytes[0]), c.stored) << int(c.type);
		EXPECT_EQ(Le32At(bytes, 40), 96u);
		EXPECT_EQ(Le32At(bytes, 44), 16u);
		SaveFileReader reader(bytes.data(), bytes.size());
		DungeonObject back;
		LoadObjectRecord(reader, back);
		// The story candle on a crypt level is the one case here that does not return as itself:
		// its stored number is read there as the crypt's own candle.
		const int8_t expected = c.type == OBJ_STORYCANDLE && c.levelType == DTYPE_CRYPT ? static_cast<int8_t>(OBJ_L5CANDLE) : c.type;
		EXPECT_EQ(back.type, expected) << int(c.type);
	}
	// A stored 105 on a crypt level reads back as 105; a stored 57 on the nest as a pod; 0x1FF as -1.
	for (const auto &[levelType, stored, expected] : { std::tuple { DTYPE_CRYPT, 105, 105 }, std::tuple { DTYPE_HIVE, 57, 99 }, std::tuple { DTYPE_CATHEDRAL, 0x1FF, -1 } }) {
		CurrentLevelType = levelType;
		std::vector<uint8_t> bytes(ObjectRecordSize);
		const int32_t value = stored;
		// Only the low byte counts as the type, and it is signed: 0x1FF keeps 0xFF, which is -1.
		std::memcpy(bytes.data(), &value, 4);
		SaveFileReader reader(bytes.data(), bytes.size());
		DungeonObject back;
		LoadObjectRecord(reader, back);
		EXPECT_EQ(back.type, expected);
	}
	// Width 0 gives -32 and 63 gives 0; a lit object's light state is not stored unless it is -1.
	CurrentLevelType = DTYPE_CATHEDRAL;
	for (const auto &[width, expected] : { std::pair { 0, -32 }, std::pair { 63, 0 }, std::pair { 64, 0 } }) {
		DungeonObject object;
		object.animWidth = static_cast<uint16_t>(width);
		const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveObjectRecord(w, object); });
		// The stored offset is (width - 64) / 2 with the division rounding towards zero, so 63
		// gives -1 / 2 = 0. A right shift would normally turn that into -1.
		EXPECT_EQ(static_cast<int32_t>(Le32At(bytes, 44)), expected) << width;
	}
	for (const auto &[type, value, stored] : { std::tuple { OBJ_TORCHL, 1, 0 }, std::tuple { OBJ_TORCHL, -1, -1 }, std::tuple { OBJ_CHEST1, 1, 1 } }) {
		DungeonObject object;
		object.type = static_cast<int8_t>(type);
		object.param1 = value;
		const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveObjectRecord(w, object); });
		EXPECT_EQ(static_cast<int32_t>(Le32At(bytes, 88)), stored) << type;
	}
}

TEST_F(WorldRecordTest, MissilesKeepEveryStoredField)
{
	// The graphic number is checked against the installed table on loading, so the tables have to
	// be in place first and 200 has to lie beyond their end.
	test::InstallSampleMissileTables();
	Missile missile;
	missile.missileId = MissileID::Firebolt;
	missile.position.tile = { 20, 21 };
	missile.position.offset = { -3, 4 };
	missile.position.velocity = { 5, -6 };
	missile.position.start = { 22, 23 };
	missile.position.traveled = { 7, 8 };
	missile.direction = 9;
	missile.spellLevel = 10;
	missile.graphic = 200;
	// 40000 is 0x9C40, above the signed 16-bit range. It must be widened with zeros to 40 9C 00
	// 00, while the -16 below is widened with its sign to F0 FF FF FF.
	missile.animWidth = 40000;
	missile.animWidth2 = -16;
	missile.source = -1;
	missile.lightId = 12;
	missile.aux7 = 77;
	missile.limitReached = true;
	const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveMissileRecord(w, missile); });
	ASSERT_EQ(bytes.size(), MissileRecordSize);
	EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 80, bytes.begin() + 84), (std::vector<uint8_t> { 0xF0, 0xFF, 0xFF, 0xFF }));
	EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 76, bytes.begin() + 80), (std::vector<uint8_t> { 0x40, 0x9C, 0x00, 0x00 }));
	// Loading appends to the global list instead of returning a missile, so the list is emptied
	// first for the size check to mean one loaded record.
	Missiles.clear();
	SaveFileReader reader(bytes.data(), bytes.size());
	LoadMissileRecord(reader);
	ASSERT_EQ(Missiles.size(), 1u);
	const Missile &back = Missiles.back();
	EXPECT_EQ(back.graphic, MissileGraphicNone) << "a graphic past the table is none";
	EXPECT_EQ(back.animWidth, 40000);
	EXPECT_EQ(back.animWidth2, -16);
	EXPECT_EQ(back.position.offset, missile.position.offset);
	EXPECT_EQ(back.position.traveled, missile.position.traveled);
	EXPECT_EQ(back.aux7, 77);
	EXPECT_TRUE(back.limitReached);
	Missiles.clear();
}

TEST_F(WorldRecordTest, QuestPortalAndLightRecords)
{
	// A message of 300 is kept whole by the expansion's layout and as its low byte by the classic one.
	for (bool expansion : { false, true }) {
		Edition(expansion);
		Quests[2] = Quest { 2, 3, 5, { 40, 41 }, 4, 9, true, 300, 7, 8 };
		SetLevelReturn = { 6, 2, { 50, 51 } };
		const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveQuestRecord(w, 2); });
		ASSERT_EQ(bytes.size(), expansion ? 48u : 44u);
		// The quest and the return point are both cleared, so the values checked afterwards can
		// only have come from the record, which carries the two together.
		Quests[2] = {};
		SetLevelReturn = {};
		SaveFileReader reader(bytes.data(), bytes.size());
		LoadQuestRecord(reader, 2);
		EXPECT_EQ(reader.Position(), bytes.size());
		// The classic record keeps 300 - 256 = 44. That this equals the classic record size of 44
		// bytes is a coincidence.
		EXPECT_EQ(Quests[2].message, expansion ? 300 : 44);
		EXPECT_EQ(Quests[2].progress2, 8);
		EXPECT_TRUE(Quests[2].logged);
		EXPECT_EQ(SetLevelReturn.position, (Point { 50, 51 }));
		EXPECT_EQ(SetLevelReturn.level, 6);
	}
	Edition(false);
	// A portal on crypt level 22 is stored as a cathedral and comes back as a crypt; a set level's keeps its type.
	for (const auto &[setLevel, level, type, storedType, readType] : { std::tuple { false, 22, DTYPE_CRYPT, DTYPE_CATHEDRAL, DTYPE_CRYPT },
	         std::tuple { true, 3, DTYPE_HIVE, DTYPE_HIVE, DTYPE_HIVE } }) {
		Portals[1] = Portal { true, { 10, 11 }, level, static_cast<uint8_t>(type), setLevel };
		const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveTownPortal(w, 1); });
		ASSERT_EQ(bytes.size(), TownPortalRecordSize);
		EXPECT_EQ(Le32At(bytes, 16), static_cast<uint32_t>(storedType));
		Portals[1] = {};
		SaveFileReader reader(bytes.data(), bytes.size());
		LoadTownPortal(reader, 1);
		// The crypt type is rebuilt from the level number 22, since the stored type says
		// cathedral. For a set level the number says nothing about the type, so the stored one is
		// used.
		EXPECT_EQ(Portals[1].levelType, readType);
	}
	// A vision entry holds 1 in both kind slots; an offset of -3 is stored sign-extended.
	Light light;
	light.tile = { 30, 31 };
	light.offsetX = -3;
	light.radius = 9;
	const std::vector<uint8_t> bytes = Recorded([&](SaveFileWriter &w) { SaveLightRecord(w, light, true); });
	ASSERT_EQ(bytes.size(), LightRecordSize);
	EXPECT_EQ(Le32At(bytes, 12), 1u);
	EXPECT_EQ(Le32At(bytes, 48), 1u);
	EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 44), (std::vector<uint8_t> { 0xFD, 0xFF, 0xFF, 0xFF }));
	Light back;
	SaveFileReader reader(bytes.data(), bytes.size());
	LoadLightRecord(reader, back);
	EXPECT_EQ(back.offsetX, -3);
	EXPECT_EQ(back.tile.x, 30);
	EXPECT_EQ(back.radius, 9);
}

TEST_F(WorldRecordTest, FloorItemsRenumberTheMapAndLeaveNoGaps)
{
	Edition(false);
	ClearFloorItems();
	EXPECT_EQ(Recorded([](SaveFileWriter &w) { WriteFloorItems(w); }).size(), FloorItemPlaceholderBytes) << "no floor items: 254 bytes";

	// Active slots [7, 2]: their map cells 8 and 3 are written as 1 and 2.
	FloorItems.FloorItemSlots[7] = DistinctItem();
	FloorItems.FloorItemSlots[7].position = { 10, 11 };
	FloorItems.FloorItemSlots[2] = DistinctItem();
	FloorItems.FloorItemSlots[2].position = { 12, 13 };
	// Three structures must agree: the active list holds slot numbers, the slots hold the items,
	// and the map holds slot plus one, with 0 for an empty cell.
	FloorItems.ActiveFloorItems[0] = 7;
	FloorItems.ActiveFloorItems[1] = 2;
	FloorItems.ActiveFloorItemCount = 2;
	FloorItems.FloorItemMap[10][11] = 8;
	FloorItems.FloorItemMap[12][13] = 3;
	// WriteFloorItems is the argument, so it runs first and the item records precede the map. Its
	// result carries the new numbering that the map is written with.
	std::vector<uint8_t> bytes = Recorded([](SaveFileWriter &w) { WriteItemMap(w, WriteFloorItems(w)); });
	const std::size_t map = FloorItemPlaceholderBytes + 2 * ClassicItemRecordSize;
	ASSERT_EQ(bytes.size(), map + 112 * 112);
	// The stored map runs row by row, y * 112 + x, while the array in memory is indexed x first.
	// Tile (10, 11) therefore lies at 11 * 112 + 10 = 1242 within the map.
	EXPECT_EQ(bytes[map + 11 * 112 + 10], 1);
	EXPECT_EQ(bytes[map + 13 * 112 + 12], 2);

	// The first record empty: the next item takes slot 0 and the map names it with 1.
	Item empty;
	std::vector<uint8_t> section = Recorded([&](SaveFileWriter &w) {
		w.Skip(FloorItemPlaceholderBytes);
		WriteItemRecord(w, empty);
		WriteItemRecord(w, FloorItems.FloorItemSlots[2]);
	});
	SaveFileReader reader(section.data(), section.size());
	// The count of 2 is the number of stored records, including the empty one. The loader must
	// read both but keep only one item.
	LoadFloorItems(reader, 2);
	EXPECT_EQ(FloorItems.ActiveFloorItemCount, 1);
	EXPECT_EQ(FloorItems.ActiveFloorItems[0], 0);
	EXPECT_EQ(FloorItems.FloorItemMap[12][13], 1);
	// This cell still held 8 before the load, so the check shows that loading clears old map
	// entries.
	EXPECT_EQ(FloorItems.FloorItemMap[10][11], 0);
	ClearFloorItems();
}

} // namespace
} // namespace morvellian
