// The origin checks of received items: creation-flag combinations, the town, dungeon, unique-monster and
// book rules, the stores' price caps, and level-delta item records.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/items/item_fixtures.hpp"
#include "item_generation/item_origin.hpp"
#include "items/item_vocabularies.hpp"
#include "players/class_data.hpp"
#include "world/spell_data.hpp"

namespace morvellian {
namespace {

using test::SampleItem::Book;
using test::SampleItem::Sabre;

// Kept at namespace scope because the lambdas in SetUp capture nothing and can reach only
// variables with static storage.
std::vector<MonsterOriginType> monsterTypes;
// Each element is an index into monsterTypes, one per unique monster. It is signed so that a test
// can list -1, which names no type.
std::vector<int16_t> uniqueBaseTypes;

// Puts the two vectors above in place of the origin tables. The lambdas read the vectors at each
// call, so a test may change entries after SetUp.
class ItemOriginTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The first number is the level and the second the availability, where 0 means that the
		// monster does not appear. With level 1 as the filler, a higher level has to come from an
		// entry that a test sets.
		monsterTypes.assign(120, MonsterOriginType { 1, 1 });
		uniqueBaseTypes.clear();
		previous_ = SetItemOriginTables({
		    [] { return monsterTypes.size(); },
		    [](size_t i) { return monsterTypes[i]; },
		    [] { return uniqueBaseTypes.size(); },
		    [](size_t i) { return uniqueBaseTypes[i]; },
		});
		MultiplayerFlag = true;
	}
	void TearDown() override
	{
		SetItemOriginTables(previous_);
		MultiplayerFlag = false;
		AshmournActive = false;
	}

	/// The sample class tables with an experience table of the given number of levels.
	static void LoadExperienceLevels(int levels)
	{
		std::string experience = "Level\tExperience\n";
		// The loop includes the last level, so the argument is the highest character level the
		// town check finds. For 44 the table ends with level 44 at 44000 experience.
		for (int level = 1; level <= levels; ++level)
			experience += std::to_string(level) + "\t" + std::to_string(level * 1000) + "\n";
		test::InMemoryDataFiles files;
		files.SetAll(test::ClassTableMembers(std::vector<test::ClassFiles>(6, test::MinimalClassFiles()), experience));
		LoadClassData();
	}

	// The default value of 100 lies under the price caps tested below, and a buff of 0 marks no
	// expansion item, so a caller names just what its rule depends on.
	static Item MakeItem(int16_t base, uint16_t createInfo, int32_t value = 100, uint32_t buff = 0)
	{
		Item item;
		item.IDidx = base;
		item.createInfo = createInfo;
		item.value = value;
		item.buff = buff;
		return item;
	}

	test::SampleItemWorld world_;

private:
	ItemOriginTables previous_;
};

TEST_F(ItemOriginTest, CreationFlagCombinations)
{
	struct Row {
		uint16_t flags;
		bool valid;
	};
	// The low six bits hold the level, up to 63, and the higher bits tell the origin. 0x0180 is
	// 0x0080 and 0x0100 together: that pair passes alone but not beside 0x0040, although 0x0080
	// beside 0x0040 passes.
	const Row rows[] = {
		{ 0x0400 | 20, true },      // a store bit alone
		{ 0x0400 | 0x0040, false }, // a store bit with another origin bit
		{ 0x0800 | 0x1000, false },
		{ 0x0180, true },
		{ 0x0180 | 0x0040, false },
		{ 0x0080 | 0x0040, true },
		{ 0x8000, false },
		{ 0x8000 | 10, false },
		{ 0, true },
		{ 0x0040 | 0x0200 | 63, true },
	};
	for (const Row &row : rows)
		EXPECT_EQ(IsCreationFlagComboValid(row.flags), row.valid) << std::hex << row.flags;
}

TEST_F(ItemOriginTest, TownItemsUpToTheHighestCharacterLevel)
{
	LoadExperienceLevels(50);
	// The store bits have different limits. 0x1000 follows the highest character level, so 45
	// passes with 50 levels, while 0x0400 ends at 30 even with that table.
	EXPECT_TRUE(IsTownItemValid(0x1000 | 45, world_.player()));
	EXPECT_FALSE(IsTownItemValid(0x0400 | 45, world_.player()));
	EXPECT_TRUE(IsTownItemValid(0x0400 | 30, world_.player()));
	LoadExperienceLevels(44);
	EXPECT_FALSE(IsTownItemValid(0x1000 | 45, world_.player()));
	EXPECT_TRUE(IsTownItemValid(0x1000 | 30, world_.player()));
}

TEST_F(ItemOriginTest, DungeonItemsNeedAMonsterOfTheirLevel)
{
	monsterTypes[5] = { 31, 1 };
	monsterTypes[6] = { 33, 0 }; // never appears
	monsterTypes[7] = { 38, 2 };
	monsterTypes[110] = { 20, 0 }; // Vhorak's level counts whatever its availability
	// Level 30 passes although no monster has it, but 32 does not. With buff 1, Vhorak's 20 counts
	// as 20 + 15 = 35, so 35 passes with the bit and fails without it, and 36 is one too high.
	struct Row {
		int level;
		uint32_t buff;
		bool valid;
	};
	// clang-format off
	const Row rows[] = {
		{ 31, 0, true }, { 33, 0, false }, { 38, 0, true }, { 30, 0, true }, { 32, 0, false }, { 20, 0, true },
		{ 35, 1, true }, // Vhorak + 15 for an expansion item
		{ 35, 0, false }, { 34, 1, true }, { 36, 1, false },
	};
	// clang-format on
	for (const Row &row : rows)
		EXPECT_EQ(IsDungeonItemValid(static_cast<uint16_t>(row.level), row.buff), row.valid) << row.level << " buff " << row.buff;
}

TEST_F(ItemOriginTest, UniqueMonsterItemsNeedAUniqueOfTheirLevel)
{
	monsterTypes[5] = { 40, 1 };
	monsterTypes[123] = { 41, 1 };
	monsterTypes[119] = { 42, 0 };
	// Type 119 has availability 0, yet level 42 passes below: a unique monster counts even if its
	// base type does not appear by itself.
	uniqueBaseTypes = { 5, 123, -1, 500, 119 };
	EXPECT_TRUE(IsUniqueMonsterItemValid(0x0080 | 40, 0));
	// Base type 123 drops nothing of its own; -1 and 500 name no type.
	EXPECT_FALSE(IsUniqueMonsterItemValid(0x0080 | 41, 0));
	EXPECT_TRUE(IsUniqueMonsterItemValid(0x0080 | 42, 0));
	// Level 1 fills most of monsterTypes, but no unique monster listed here has it, so an ordinary
	// monster's level is not enough.
	EXPECT_FALSE(IsUniqueMonsterItemValid(0x0080 | 1, 0));

	EXPECT_TRUE(IsItemOriginValid(world_.player(), MakeItem(Sabre, 0x0080 | 40)));
	EXPECT_FALSE(IsItemOriginValid(world_.player(), MakeItem(Sabre, 0x0080 | 41)));
}

TEST_F(ItemOriginTest, StorePriceCaps)
{
	LoadExperienceLevels(50);
	struct Row {
		bool expansion;
		uint16_t flags;
		int32_t value;
		bool valid;
	};
	// The caps are inclusive: 90000 passes and 90001 fails. With 0x4000 even 5000000 passes. The
	// last row costs 100, so it can fail only on its level.
	const Row rows[] = {
		{ false, 0x1000 | 10, 90000, true },
		{ false, 0x1000 | 10, 90001, false },
		{ true, 0x1000 | 10, 90001, true },
		{ false, 0x0800 | 10, 140000, true },
		{ false, 0x0800 | 10, 140001, false },
		{ true, 0x0800 | 10, 140001, true },
		{ false, 0x2000 | 10, 140001, false },
		{ false, 0x0400 | 10, 140001, false },
		{ true, 0x2000 | 10, 200000, true },
		{ true, 0x0400 | 10, 200001, false },
		{ false, 0x4000 | 10, 5000000, true },
		{ false, 0x0400 | 31, 100, false }, // beyond the town level
	};
	for (const Row &row : rows) {
		// MakeItem leaves buff at 0, so the higher caps follow this game-wide flag and not the
		// item's own expansion bit.
		AshmournActive = row.expansion;
		EXPECT_EQ(IsItemOriginValid(world_.player(), MakeItem(Sabre, row.flags, row.value)), row.valid)
		    << std::hex << row.flags << std::dec << " " << row.value << (row.expansion ? " expansion" : "");
	}
}

TEST_F(ItemOriginTest, WholeItemChecks)
{
	// Single player: anything passes.
	MultiplayerFlag = false;
	EXPECT_TRUE(IsItemOriginValid(world_.player(), MakeItem(Sabre, 0x8000 | 63)));
	MultiplayerFlag = true;

	// An ear always passes; gold skips the combination check, nothing else does.
	EXPECT_TRUE(IsItemOriginValid(world_.player(), MakeItem(IDI_EAR, 0x8000 | 63)));
	EXPECT_TRUE(IsItemOriginValid(world_.player(), MakeItem(IDI_GOLD, 0x0180 | 0x0040 | 10)));
	EXPECT_FALSE(IsItemOriginValid(world_.player(), MakeItem(Sabre, 0x0180 | 0x0040 | 10)));

	// A book of the expansion at twice its book level (+ 1) passes beyond the dungeon's levels.
	SpellDataTable[static_cast<size_t>(SpellID::Lightning)].bookLevel = 19;
	// The limit for Lightning is 2 * (19 + 1) = 40, so 40 passes and 41 fails. The monsters here
	// are all level 1, so the dungeon rule cannot be what lets level 40 through.
	Item book = MakeItem(Book, 40, 100, 1);
	book.spell = SpellID::Lightning;
	EXPECT_TRUE(IsItemOriginValid(world_.player(), book));
	book.createInfo = 41;
	EXPECT_FALSE(IsItemOriginValid(world_.player(), book));
	book.createInfo = 40;
	book.buff = 0;
	EXPECT_FALSE(IsItemOriginValid(world_.player(), book));
	Item notABook = MakeItem(Sabre, 40, 100, 1);
	notABook.spell = SpellID::Lightning;
	EXPECT_FALSE(IsItemOriginValid(world_.player(), notABook));
}

std::array<uint8_t, DeltaItemRecordSize> Record(uint8_t kind, uint8_t x, uint8_t y, int16_t base, uint16_t createInfo)
{
	std::array<uint8_t, DeltaItemRecordSize> record {};
	record.fill(0xAB);
	record[0] = kind;
	record[1] = x;
	record[2] = y;
	// The low byte comes first: 999 is 0x03E7, so record[3] gets 0xE7 and record[4] gets 0x03.
	record[3] = static_cast<uint8_t>(base & 0xFF);
	record[4] = static_cast<uint8_t>((base >> 8) & 0xFF);
	record[5] = static_cast<uint8_t>(createInfo & 0xFF);
	record[6] = static_cast<uint8_t>(createInfo >> 8);
	return record;
}

TEST_F(ItemOriginTest, LevelDeltaItemRecords)
{
	int rebuilds = 0;
	// The stand-in rebuild takes the base index and the creation flags from the packed item's first bytes.
	const auto rebuild = [&](const Player &, std::span<const uint8_t> packed, Item &item) {
		++rebuilds;
		// packed[0] corresponds to record[3], because the kind and the position come before the
		// packed item. The shifts undo the split made in Record.
		item.IDidx = static_cast<int16_t>(packed[0] | (packed[1] << 8));
		item.createInfo = static_cast<uint16_t>(packed[2] | (packed[3] << 8));
	};
	struct Row {
		const char *name;
		std::array<uint8_t, DeltaItemRecordSize> record;
		bool valid;
		// Tells whether the check may get as far as the rebuild. A bad kind, position or base
		// index has to be refused before it.
		bool rebuilt;
	};
	// 111 is the last coordinate accepted. The ear passes without a rebuild despite 0x8000, while
	// the same bit on a Sabre is refused after the rebuild.
	const Row rows[] = {
		{ "empty record, whatever follows", Record(0xFF, 200, 200, 999, 0x8000), true, false },
		{ "kind 3", Record(3, 10, 10, Sabre, 10), false, false },
		{ "x = 112", Record(0, 112, 10, Sabre, 10), false, false },
		{ "y = 112", Record(1, 10, 112, Sabre, 10), false, false },
		{ "ear", Record(2, 10, 10, IDI_EAR, 0x8000), true, false },
		{ "base beyond the table", Record(0, 10, 10, 999, 10), false, false },
		{ "sound dungeon item", Record(0, 111, 111, Sabre, 10), true, true },
		{ "forbidden origin bit", Record(0, 10, 10, Sabre, 0x8000 | 10), false, true },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		rebuilds = 0;
		EXPECT_EQ(IsDeltaItemRecordValid(row.record, rebuild), row.valid);
		EXPECT_EQ(rebuilds, row.rebuilt ? 1 : 0);
	}
}

} // namespace
} // namespace morvellian

namespace morvellian {
namespace {

/// Generated items pass the installed validity check of a multiplayer game; the same items with creation
/// flags or a value that no generation gives are refused (and pass again in single player).
TEST_F(ItemOriginTest, GeneratedItemsAreValidForThePlayerAndAlteredOnesAreNot)
{
	const ItemValidityCheck previous = SetItemValidityCheck(IsItemOriginValid);
	struct Alteration {
		const char *name;
		void (*alter)(Item &item);
	};
	const Alteration alterations[] = {
		{ "the flag no received item carries", [](Item &item) { item.createInfo |= 0x8000; } },
		{ "a dungeon level no monster has, above 30", [](Item &item) { item.createInfo = static_cast<uint16_t>((item.createInfo & ~0x3F) | 40); } },
		{ "two origins beside a store bit", [](Item &item) { item.createInfo |= 0x0400 | 0x0040; } },
		{ "the unique monster pair with another origin", [](Item &item) { item.createInfo |= 0x0180 | 0x0040; } },
		{ "a unique monster's drop where no unique monster is", [](Item &item) { item.createInfo = static_cast<uint16_t>((item.createInfo & 0x3F) | 0x0080); } },
		{ "a town item dearer than its store sells", [](Item &item) {
		     // Keeps the level and replaces the origin bits with 0x1000. The value is one above
		     // that store's cap outside the expansion.
		     item.createInfo = static_cast<uint16_t>((item.createInfo & 0x3F) | 0x1000);
		     item.value = 90001;
		 } },
	};
	// The loops make 6 * 4 * 12 = 288 attempts and skip empty results. The count keeps the test
	// from passing when hardly any item was generated.
	int generated = 0;
	for (const int16_t base : { test::SampleItem::Sabre, test::SampleItem::ShortBow, test::SampleItem::Buckler, test::SampleItem::Ring,
	         test::SampleItem::Amulet, test::SampleItem::Cap }) {
		for (const int level : { 1, 8, 16, 30 }) {
			for (uint32_t seed = 1; seed <= 12; ++seed) {
				const Item item = test::GenerateSampleItem(base, seed * 7919U, level, 1, level == 30);
				if (item.isEmpty())
					continue;
				++generated;
				SCOPED_TRACE(testing::Message() << "base " << base << " level " << level << " seed " << seed);
				// The untouched item must pass first, or the refusals below would not show that
				// the alteration caused them.
				ASSERT_TRUE(IsItemValidForPlayer(world_.player(), item)) << "created " << item.createInfo;
				for (const Alteration &alteration : alterations) {
					// A fresh copy for each alteration, so that every refusal comes from a single
					// change.
					Item altered = item;
					alteration.alter(altered);
					EXPECT_FALSE(IsItemValidForPlayer(world_.player(), altered)) << alteration.name;
					MultiplayerFlag = false;
					EXPECT_TRUE(IsItemValidForPlayer(world_.player(), altered)) << alteration.name << ", in single player";
					MultiplayerFlag = true;
				}
			}
		}
	}
	EXPECT_GT(generated, 200);
	SetItemValidityCheck(previous);
}

} // namespace
} // namespace morvellian
