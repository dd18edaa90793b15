// The monster data tables: every column reader with its exact message, built-in and appended type slots,
// the table limit and repeated ids, unique rows, shared sprite names, and the load order with the mods'
// rows.
#include "monsters/monster_data.hpp"

#include <functional>
#include <lua.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"
#include "core/lua_fixture.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "luabind/luabind.hpp"
#include "monsters/monster_data_script.hpp"
#include "world/text_ids.hpp"

namespace morvellian {
namespace {

using test::FatalMessageOf;
using test::MonsterRowText;
using test::UniqueMonsterRowText;

// Prefix of the two complaints about a whole row, a repeated id or a full table. Messages about a
// single cell or a wrong column count come without it.
constexpr std::string_view Caption = "Loading Monster Data Failed: ";

// Empties the three global tables together, because an id left in ExtraMonsterTypeIds would point
// at a slot that is gone. The sprite names are not reset here, so tests must expect names from
// earlier loads.
void ClearTables()
{
	MonsterTypeTable.clear();
	ExtraMonsterTypeIds.clear();
	UniqueMonsterTable.clear();
}

// Turns the rows into table text in memory and runs the real row reader on it. The name "t.tsv" is
// what the expected messages quote. The tests pass grow as true when they add rows to a table that
// an earlier call filled.
void LoadTypes(const std::vector<MonsterRowText> &rows, bool grow = false)
{
	DataFile file = DataFile::FromText(test::MonsterDatText(rows));
	LoadMonsterTypeRows(file, "t.tsv", grow);
}

// Counterpart of LoadTypes for unique monsters, quoted as "u.tsv" in messages. It appends to what
// is there, so a caller that wants only its own rows clears UniqueMonsterTable first.
void LoadUniques(const std::vector<UniqueMonsterRowText> &rows)
{
	DataFile file = DataFile::FromText(test::UniqueMonsterDatText(rows));
	LoadUniqueMonsterRows(file, "u.tsv");
}

// The tables are globals shared by the whole test program, so they are emptied before a test, to
// start from nothing, and after it, to leave nothing for the next suite.
class MonsterDataTest : public ::testing::Test {
protected:
	void SetUp() override { ClearTables(); }
	void TearDown() override { ClearTables(); }
};

TEST_F(MonsterDataTest, EveryTypeColumnIsCheckedWithItsMessage)
{
	struct Case {
		const char *name;
		// Edits one cell of an otherwise valid default row, so a failure can only come from the
		// column under test.
		std::function<void(MonsterRowText &)> change;
		std::string message; ///< empty: loads, and `check` holds
		// Called only when message is empty. Cases that expect a message leave it null, and
		// calling an empty std::function would throw.
		std::function<bool(const MonsterTypeRecord &)> check;
	};
	// Builds the expected text for a rejected value. Columns count from 0, while the single row of
	// the file is reported as row 1. With a detail, the text gains a second line: "always" for
	// column 5 ends in a newline and the list of accepted names. Numeric failures use other
	// wording and are written out in the cases.
	const auto invalid = [](std::string_view value, std::string_view column, int index, std::string_view detail = {}) {
		std::string text = fmt::format("Invalid value {} for {} in t.tsv at row 1 and column {}", value, column, index);
		if (!detail.empty())
			text += fmt::format("\n{}", detail);
		return text;
	};
	// The cases pin how strict each kind of reader is. Numbers may have trailing text, so "7
	// points" reads as 7, but an empty piece is non-numeric. Names are case-sensitive and a blank
	// after a comma makes the next one unknown. An empty piece is an error in a resistance list
	// yet skipped in a selection region, where "Bottom,,Top" gives 5. Messages quote the whole
	// cell, even when only one piece of the list is bad.
	const Case cases[] = {
		{ "every field of the default row", [](MonsterRowText &) {}, "",
		    [](const MonsterTypeRecord &r) {
		        // Compares against the literal defaults of MonsterRowText, so changing a default
		        // there means changing it here. The six frame counts check that the list keeps its
		        // order.
		        return r.name == "Shambler" && r.availability == MonsterAvailability::Always && r.width == 128 && r.image == 800
		            && r.frames == std::array<int8_t, 6> { 11, 24, 12, 6, 16, 0 } && r.rate[0] == 4 && r.minDunLvl == 1 && r.maxDunLvl == 4
		            && r.hitPointsMaximum == 7 && r.ai == MonsterAiId::Zombie && r.toHit == 10 && r.animFrameNum == 8 && r.armorClass == 5
		            && r.selectionRegion == (SelectBottom | SelectMiddle) && r.treasure == 0 && r.exp == 54;
		    } },
		{ "availability in lower case", [](MonsterRowText &r) { r.availability = "always"; },
		    invalid("always", "availability", 5, "Expected one of: Always, Never, or Retail"), nullptr },
		{ "Retail is eligible", [](MonsterRowText &r) { r.availability = "Retail"; }, "",
		    [](const MonsterTypeRecord &r) { return r.availability == MonsterAvailability::Retail; } },
		{ "a width of 65536", [](MonsterRowText &r) { r.width = "65536"; }, "Out of range value 65536 for width in t.tsv at row 1 and column 6",
		    nullptr },
		{ "an empty image", [](MonsterRowText &r) { r.image = ""; }, "Non-numeric value  for image in t.tsv at row 1 and column 7", nullptr },
		{ "a boolean in capitals", [](MonsterRowText &r) { r.hasSpecial = "True"; }, invalid("True", "hasSpecial", 8), nullptr },
		{ "five frame counts", [](MonsterRowText &r) { r.frames = "1,2,3,4,5"; }, invalid("1,2,3,4,5", "frames", 10), nullptr },
		{ "seven frame counts", [](MonsterRowText &r) { r.frames = "1,2,3,4,5,6,7"; }, invalid("1,2,3,4,5,6,7", "frames", 10), nullptr },
		{ "an empty frame count", [](MonsterRowText &r) { r.frames = "1,,3,4,5,6"; },
		    "Non-numeric value 1,,3,4,5,6 for frames in t.tsv at row 1 and column 10", nullptr },
		{ "a rate beyond a signed byte", [](MonsterRowText &r) { r.rate = "1,1,128,1,1,1"; },
		    "Out of range value 1,1,128,1,1,1 for rate in t.tsv at row 1 and column 11", nullptr },
		{ "only the first frame count set", [](MonsterRowText &r) { r.frames = "9,0,0,0,0,0"; }, "",
		    [](const MonsterTypeRecord &r) { return r.frames == std::array<int8_t, 6> { 9, 0, 0, 0, 0, 0 }; } },
		{ "a negative level", [](MonsterRowText &r) { r.minDunLvl = "-3"; }, "", [](const MonsterTypeRecord &r) { return r.minDunLvl == -3; } },
		{ "a negative unsigned number", [](MonsterRowText &r) { r.hitPointsMinimum = "-3"; },
		    "Non-numeric value -3 for hitPointsMinimum in t.tsv at row 1 and column 15", nullptr },
		{ "an unknown AI", [](MonsterRowText &r) { r.ai = "Wizard"; }, invalid("Wizard", "ai", 17, "Unknown enum value"), nullptr },
		{ "the Invalid AI", [](MonsterRowText &r) { r.ai = "Invalid"; }, "", [](const MonsterTypeRecord &r) { return r.ai == MonsterAiId::Invalid; } },
		{ "two ability flags", [](MonsterRowText &r) { r.abilityFlags = "HIDDEN,SEARCH"; }, "",
		    [](const MonsterTypeRecord &r) { return r.abilityFlags == 0x101; } },
		{ "a blank after the comma", [](MonsterRowText &r) { r.abilityFlags = "HIDDEN, SEARCH"; },
		    invalid("HIDDEN, SEARCH", "abilityFlags", 18, "Unknown enum value"), nullptr },
		{ "an intelligence of 256", [](MonsterRowText &r) { r.intelligence = "256"; },
		    "Out of range value 256 for intelligence in t.tsv at row 1 and column 19", nullptr },
		{ "trailing text after the digits", [](MonsterRowText &r) { r.reducePlayerMaxMana = "7 points"; }, "",
		    [](const MonsterTypeRecord &r) { return r.reducePlayerMaxMana == 7; } },
		{ "an unknown class", [](MonsterRowText &r) { r.monsterClass = "Beast"; }, invalid("Beast", "monsterClass", 35, "Unknown enum value"),
		    nullptr },
		{ "acid immunity", [](MonsterRowText &r) { r.resistance = "IMMUNE_ACID,RESIST_FIRE"; }, "",
		    [](const MonsterTypeRecord &r) { return r.resistance == 0x82; } },
		{ "an empty resistance piece", [](MonsterRowText &r) { r.resistanceHell = "RESIST_FIRE,,IMMUNE_FIRE"; },
		    invalid("RESIST_FIRE,,IMMUNE_FIRE", "resistanceHell", 37, "Unknown enum value"), nullptr },
		{ "an empty selection piece", [](MonsterRowText &r) { r.selectionRegion = "Bottom,,Top"; }, "",
		    [](const MonsterTypeRecord &r) { return r.selectionRegion == 5; } },
		{ "no selection region", [](MonsterRowText &r) { r.selectionRegion = ""; }, "", [](const MonsterTypeRecord &r) { return r.selectionRegion == 0; } },
		{ "no treasure", [](MonsterRowText &r) { r.treasure = "None"; }, "", [](const MonsterTypeRecord &r) { return r.treasure == 0x4000; } },
		{ "the cleaver", [](MonsterRowText &r) { r.treasure = "Uniq(CLEAVER)"; }, "", [](const MonsterTypeRecord &r) { return r.treasure == 0x8000; } },
		{ "the crown", [](MonsterRowText &r) { r.treasure = "Uniq(SKCROWN)"; }, "", [](const MonsterTypeRecord &r) { return r.treasure == 0x8001; } },
		{ "another unique item", [](MonsterRowText &r) { r.treasure = "Uniq(RING)"; },
		    invalid("Uniq(RING)", "treasure", 39, "Invalid value. NOTE: Parser is incomplete"), nullptr },
		{ "an experience of 65536", [](MonsterRowText &r) { r.exp = "65536"; }, "Out of range value 65536 for exp in t.tsv at row 1 and column 40",
		    nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A successful case leaves a filled table behind, so each case starts empty and the size
		// check below counts only its own load.
		ClearTables();
		MonsterRowText row;
		c.change(row);
		if (c.message.empty()) {
			// FatalMessageOf returns this marker when the call ends normally. The assertion stops
			// the test here, before the check could read a record that was never loaded.
			ASSERT_EQ(FatalMessageOf([&] { LoadTypes({ row }); }), "<no fatal error>");
			// One row was read, yet the table has a slot for each built-in type, because the
			// built-in slots are created up front and the row only fills its own.
			ASSERT_EQ(MonsterTypeTable.size(), static_cast<size_t>(NUM_DEFAULT_MTYPES));
			EXPECT_TRUE(c.check(MonsterTypeTable[MT_NZOMBIE]));
		} else {
			// Compares the complete message, so a change of wording, row number or column number
			// in the reader shows up here.
			EXPECT_EQ(FatalMessageOf([&] { LoadTypes({ row }); }), c.message);
		}
	}
	// Dropping the last cell tests the column count of a row, which no edit of a cell's value can
	// reach.
	ClearTables();
	std::vector<std::string> cells = MonsterRowText {}.Cells();
	cells.pop_back();
	// Text built from no rows supplies the part in front of the data, and the shortened row is
	// appended to it by hand, since MonsterRowText cannot describe a row with a missing cell.
	const std::string shortRow = test::MonsterDatText({}) + test::TsvText({ cells });
	EXPECT_EQ(FatalMessageOf([&] {
		DataFile file = DataFile::FromText(shortRow);
		LoadMonsterTypeRows(file, "t.tsv", false);
	}),
	    "Your t.tsv file doesn't have the expected columns, please make sure it matches the documented format.");
}

TEST_F(MonsterDataTest, BuiltInIdsOverwriteTheirSlotsAndNewIdsAreAppended)
{
	// The rows without an id use the default one, MT_NZOMBIE, so "First" and "Second" aim at the
	// same slot, with an appended type read between them. The HIDDEN flag on "First" would reveal
	// a merge of the two rows instead of a replacement.
	LoadTypes({ MonsterRowText { .name = "First", .abilityFlags = "HIDDEN" }, MonsterRowText { .id = "MT_NEWONE", .name = "New" },
	    MonsterRowText { .name = "Second" }, MonsterRowText { .id = "MT_GOLEM", .name = "Golem" } });
	// Four rows make the table grow by one: three carry built-in ids and land in existing slots,
	// and only MT_NEWONE is appended.
	ASSERT_EQ(MonsterTypeTable.size(), static_cast<size_t>(NUM_DEFAULT_MTYPES) + 1);
	EXPECT_EQ(MonsterTypeTable[MT_NZOMBIE].name, "Second") << "a repeated built-in id replaces its slot again";
	EXPECT_EQ(MonsterTypeTable[MT_NZOMBIE].abilityFlags, 0) << "nothing of the first row stays";
	EXPECT_EQ(MonsterTypeTable[MT_GOLEM].name, "Golem");
	EXPECT_EQ(MonsterTypeTable[NUM_DEFAULT_MTYPES].name, "New");
	// An appended id resolves to its index in the table, and the first one takes the index right
	// after the built-in types.
	EXPECT_EQ(ParseMonsterTypeId("MT_NEWONE"), NUM_DEFAULT_MTYPES);
	// Slots that no row filled still exist, and their Invalid AI and empty name are how they can
	// be told from loaded ones.
	EXPECT_EQ(MonsterTypeTable[MT_BZOMBIE].ai, MonsterAiId::Invalid) << "an unread built-in slot";
	EXPECT_TRUE(MonsterTypeTable[MT_BZOMBIE].name.empty());

	// The table is not cleared before this call, so the clash is with the id remembered from the
	// first load. Built-in ids may repeat, but added ids may not.
	EXPECT_EQ(FatalMessageOf([] { LoadTypes({ MonsterRowText { .id = "MT_NEWONE" } }, true); }),
	    std::string(Caption) + "A monster type already exists for ID \"MT_NEWONE\".")
	    << "across files too";
	// These two names are refused as ids although they look like the others. NUM_DEFAULT_MTYPES
	// has the same value as the index of the first appended type, so accepting it would mix the
	// two up.
	for (const char *reserved : { "MT_INVALID", "NUM_DEFAULT_MTYPES" }) {
		EXPECT_EQ(FatalMessageOf([&] { LoadTypes({ MonsterRowText { .id = reserved } }); }),
		    fmt::format("{}The monster type ID \"{}\" names no monster type.", Caption, reserved));
	}
}

TEST_F(MonsterDataTest, TheTableHoldsAtMostTwoHundredTypes)
{
	std::vector<MonsterRowText> rows;
	// The built-in slots count toward the limit. With N of them, 200 - N - 1 added rows bring the
	// table to 199, one below the limit.
	for (int i = 0; i < MaxMonsterTypes - NUM_DEFAULT_MTYPES - 1; ++i)
		rows.push_back(MonsterRowText { .id = fmt::format("MT_EXTRA{}", i) });
	LoadTypes(rows);
	ASSERT_EQ(MonsterTypeTable.size(), 199u);
	LoadTypes({ MonsterRowText { .id = "MT_LAST" } }, true);
	EXPECT_EQ(MonsterTypeTable.size(), 200u) << "the row that reaches 200 loads";
	const std::string full = std::string(Caption) + "Could not add a monster, since the maximum monster type number of 200 has already been reached.";
	// The limit is tested before the row's id is looked at, so the default row in the second
	// check, which would add nothing, gets the same message as a new type.
	EXPECT_EQ(FatalMessageOf([] { LoadTypes({ MonsterRowText { .id = "MT_MORE" } }); }), full);
	EXPECT_EQ(FatalMessageOf([] { LoadTypes({ MonsterRowText {} }); }), full) << "even a row that would only overwrite a built-in slot";
}

TEST_F(MonsterDataTest, TypesSharingASpriteNameShareItsEntry)
{
	// Names from earlier tests may already be stored, so the count is measured against this
	// starting value and not against 0.
	const size_t before = MonsterSpriteNameCount();
	// Three types use two different names. The first and the third must end up with the same
	// index, although another name was read between them.
	LoadTypes({ MonsterRowText { .sprite = "shared\\one" }, MonsterRowText { .id = "MT_BZOMBIE", .sprite = "shared\\other" },
	    MonsterRowText { .id = "MT_GZOMBIE", .sprite = "shared\\one" } });
	// A reference into the table, so it must not be used after ClearTables below destroys the
	// records.
	const MonsterTypeRecord &first = MonsterTypeTable[MT_NZOMBIE];
	EXPECT_EQ(first.spriteIndex, MonsterTypeTable[MT_GZOMBIE].spriteIndex);
	EXPECT_NE(first.spriteIndex, MonsterTypeTable[MT_BZOMBIE].spriteIndex);
	EXPECT_EQ(GetMonsterSpriteName(first), "shared\\one");
	ClearTables();
	// Only the second name is used now. Indexes given out before the clear stay valid because the
	// name list outlives the type table.
	LoadTypes({ MonsterRowText { .sprite = "shared\\other" } });
	// An upper bound and not an exact count, since the two names may have been stored before this
	// test began. Storing "shared\other" a second time would exceed it on a first run.
	EXPECT_LE(MonsterSpriteNameCount(), before + 2) << "the names are kept across reloads";
	EXPECT_EQ(GetMonsterSpriteName(MonsterTypeTable[MT_NZOMBIE]), "shared\\other");
}

TEST_F(MonsterDataTest, EveryUniqueColumnIsCheckedWithItsMessage)
{
	// Unique rows name their type by id, so the types have to be loaded first. MT_MODTYPE becomes
	// the first appended type, at index NUM_DEFAULT_MTYPES.
	LoadTypes({ MonsterRowText { .id = "MT_MODTYPE" } });
	AddedTextIds.clear();
	// A speech id registered at run time, with a number of its own, to show that the talkMessage
	// column also searches the added ids.
	AddedTextIds.emplace("TEXT_MODDED", 500);
	struct Case {
		const char *name;
		std::function<void(UniqueMonsterRowText &)> change;
		std::string message;
		std::function<bool(const UniqueMonsterRecord &)> check;
	};
	// Unknown ids and MT_INVALID are refused with different details, because MT_INVALID does parse
	// and is rejected afterwards. For speeches, -1 means none, as 0 is already the number of
	// TEXT_KING1. In the resistance case 0x08 and 0x80 combine to 0x88.
	const Case cases[] = {
		{ "the default row", [](UniqueMonsterRowText &) {}, "",
		    [](const UniqueMonsterRecord &r) {
		        return r.type == MT_NZOMBIE && r.name == "Grimcheek" && r.trnName == "grimcheek" && r.level == 2 && r.maxHp == 60
		            && r.monsterPack == UniqueMonsterPack::None && r.talkMessage == -1;
		    } },
		{ "a type that a mod added", [](UniqueMonsterRowText &r) { r.type = "MT_MODTYPE"; }, "",
		    [](const UniqueMonsterRecord &r) { return r.type == NUM_DEFAULT_MTYPES; } },
		{ "a type nobody defined", [](UniqueMonsterRowText &r) { r.type = "MT_NOBODY"; },
		    "Invalid value MT_NOBODY for type in u.tsv at row 1 and column 0\nUnknown enum value", nullptr },
		{ "the invalid type", [](UniqueMonsterRowText &r) { r.type = "MT_INVALID"; },
		    "Invalid value MT_INVALID for type in u.tsv at row 1 and column 0\nNot a monster type", nullptr },
		{ "a pack", [](UniqueMonsterRowText &r) { r.monsterPack = "Leashed"; }, "",
		    [](const UniqueMonsterRecord &r) { return r.monsterPack == UniqueMonsterPack::Leashed; } },
		{ "an unknown pack", [](UniqueMonsterRowText &r) { r.monsterPack = "leashed"; },
		    "Invalid value leashed for monsterPack in u.tsv at row 1 and column 16\nUnknown enum value", nullptr },
		{ "a 16-bit resistance set", [](UniqueMonsterRowText &r) { r.resistance = "IMMUNE_MAGIC,IMMUNE_ACID"; }, "",
		    [](const UniqueMonsterRecord &r) { return r.resistance == 0x88; } },
		{ "a built-in speech", [](UniqueMonsterRowText &r) { r.talkMessage = "TEXT_KING1"; }, "",
		    [](const UniqueMonsterRecord &r) { return r.talkMessage == 0; } },
		{ "an added speech", [](UniqueMonsterRowText &r) { r.talkMessage = "TEXT_MODDED"; }, "",
		    [](const UniqueMonsterRecord &r) { return r.talkMessage == 500; } },
		{ "an unknown speech", [](UniqueMonsterRowText &r) { r.talkMessage = "TEXT_HELLO"; },
		    "Invalid value TEXT_HELLO for talkMessage in u.tsv at row 1 and column 19\nInvalid value.", nullptr },
		{ "a custom armour class of 256", [](UniqueMonsterRowText &r) { r.customArmorClass = "256"; },
		    "Out of range value 256 for customArmorClass in u.tsv at row 1 and column 18", nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Only the unique table is emptied here. Clearing the types as well would lose MT_MODTYPE,
		// which one of the cases needs.
		UniqueMonsterTable.clear();
		UniqueMonsterRowText row;
		c.change(row);
		if (c.message.empty()) {
			ASSERT_EQ(FatalMessageOf([&] { LoadUniques({ row }); }), "<no fatal error>");
			ASSERT_EQ(UniqueMonsterTable.size(), 1u);
			EXPECT_TRUE(c.check(UniqueMonsterTable[0]));
		} else {
			EXPECT_EQ(FatalMessageOf([&] { LoadUniques({ row }); }), c.message);
		}
	}
	// The added speech ids are global and not covered by ClearTables, so the test removes its own
	// entry.
	AddedTextIds.clear();

	UniqueMonsterTable.clear();
	// The 255 rows are identical, which also shows that unique monsters, unlike added types, may
	// repeat a type and a name.
	LoadUniques(std::vector<UniqueMonsterRowText>(MaxUniqueMonsters));
	EXPECT_EQ(UniqueMonsterTable.size(), 255u);
	// The table is full from the load above, so this is row 256 and the first one refused.
	EXPECT_EQ(FatalMessageOf([] { LoadUniques({ UniqueMonsterRowText {} }); }),
	    std::string(Caption) + "Could not add a unique monster, since the maximum unique monster number of 255 has already been reached.");
}

// Adds what a full LoadMonsterData needs: data files held in memory in place of the installed
// ones, and a script environment whose functions can add rows while the tables load.
class MonsterDataLoadTest : public MonsterDataTest {
protected:
	void SetUp() override
	{
		MonsterDataTest::SetUp();
		// Supplies the game's own tables in a minimal form, which a test can then extend with Set
		// or break with Remove.
		files.SetAll(test::MinimalMonsterTableMembers());
	}
	void Run(const std::string &code) { mod.Run(code); }

	// Makes the monster data functions available to the script under the name "monsters", which is
	// how the code strings below call them.
	test::ScriptedMod mod { "monsters", SetMonsterDataScriptFunctions };
	test::InMemoryDataFiles files;
};

TEST_F(MonsterDataLoadTest, ModsAddAndReplaceRowsWhenTheTablesLoad)
{
	// One new type and one row with a built-in id, so a single file exercises both appending and
	// replacing.
	files.Set("mod\\monsters.tsv", test::MonsterDatText({ MonsterRowText { .id = "MT_MODBEAST", .name = "Beast" }, MonsterRowText { .name = "Replaced Shambler" } }));
	files.Set("mod\\uniques.tsv", test::UniqueMonsterDatText({ UniqueMonsterRowText { .type = "MT_MODBEAST", .name = "Beast Lord" } }));
	// The handlers must be registered before the load that raises the events. Backslashes are
	// doubled twice, once for C++ and once for Lua, so four of them here make one in the path.
	Run("events.MonsterDataLoaded.add(function() monsters.addMonsterDataFromTsv('mod\\\\monsters.tsv') end) "
	    "events.UniqueMonsterDataLoaded.add(function() monsters.addUniqueMonsterDataFromTsv('mod\\\\uniques.tsv') end)");

	LoadMonsterData();
	// The streamed text is evaluated only when the check fails, so front() is not reached while
	// the list is empty.
	EXPECT_TRUE(mod.log.Errors().empty()) << mod.log.Errors().front();
	// The order matters: the types' event comes first, so MT_MODBEAST already exists when the
	// mod's unique row refers to it.
	EXPECT_EQ(mod.TakeRaised(), (std::vector<std::string> { "MonsterDataLoaded", "UniqueMonsterDataLoaded" }));
	ASSERT_EQ(MonsterTypeTable.size(), static_cast<size_t>(NUM_DEFAULT_MTYPES) + 1);
	EXPECT_EQ(MonsterTypeTable[MT_NZOMBIE].name, "Replaced Shambler");
	EXPECT_EQ(MonsterTypeTable[NUM_DEFAULT_MTYPES].name, "Beast");
	EXPECT_EQ(MonsterTypeTable[MT_GOLEM].name, "Golem");
	// One unique monster comes from the game's minimal file and one from the mod.
	ASSERT_EQ(UniqueMonsterTable.size(), 2u);
	EXPECT_EQ(UniqueMonsterTable[1].type, NUM_DEFAULT_MTYPES) << "the mod's type was defined first";

	// The handlers are still registered and run again. If the load did not empty the tables first,
	// MT_MODBEAST would be refused as a repeated id.
	LoadMonsterData();
	EXPECT_TRUE(mod.log.Errors().empty()) << "a reload starts from scratch";
	EXPECT_EQ(MonsterTypeTable.size(), static_cast<size_t>(NUM_DEFAULT_MTYPES) + 1);
	EXPECT_EQ(UniqueMonsterTable.size(), 2u);

	EXPECT_FALSE(mod.Try("monsters.addMonsterDataFromTsv(5)").has_value());
	// Read directly from C++, the same repeated id is a fatal error, whereas a script gets an
	// error it can handle.
	EXPECT_EQ(FatalMessageOf([] {
		DataFile file = LoadDataFileOrDie("mod\\monsters.tsv");
		LoadMonsterTypeRows(file, "mod\\monsters.tsv", true);
	}),
	    std::string(Caption) + "A monster type already exists for ID \"MT_MODBEAST\".");
	EXPECT_EQ(FatalMessageOf([] {
		DataFile file = LoadDataFileOrDie("mod\\missing.tsv");
		LoadUniqueMonsterRows(file, "mod\\missing.tsv");
	}),
	    "Unable to load data from file mod\\missing.tsv");
	// The game's own table is required, so its absence ends the load, with the path in the
	// message.
	files.Remove("txtdata\\monsters\\monstdat.tsv");
	EXPECT_EQ(FatalMessageOf([] { LoadMonsterData(); }), "Unable to load data from file txtdata\\monsters\\monstdat.tsv");
}

// A mod's file that cannot be added is refused in its script with the file's path and the reader's
// message, and both tables are as they were before the call.
TEST_F(MonsterDataLoadTest, AFileThatCannotBeAddedRaisesInTheScriptAndChangesNoTable)
{
	LoadMonsterData();
	// Size with the game's types only, used below to work out how many rows fill the table.
	const size_t builtIn = MonsterTypeTable.size();
	files.Set("mod\\builtin.tsv", test::MonsterDatText({ MonsterRowText { .name = "Replaced Shambler" } }));
	ASSERT_TRUE(mod.Try("monsters.addMonsterDataFromTsv('mod\\\\builtin.tsv')").has_value());
	EXPECT_EQ(MonsterTypeTable.size(), builtIn) << "built-in ids add no type";
	EXPECT_EQ(MonsterTypeTable[MT_NZOMBIE].name, "Replaced Shambler");

	std::vector<MonsterRowText> fill;
	// Makes exactly as many rows as there are free slots, numbered by the index each will get, so
	// ids and names are distinct.
	for (size_t type = builtIn; type < MaxMonsterTypes; ++type)
		fill.push_back(MonsterRowText { .id = fmt::format("MT_MOD{}", type), .name = fmt::format("Beast {}", type) });
	files.Set("mod\\fill.tsv", test::MonsterDatText(fill));
	files.Set("mod\\more.tsv", test::MonsterDatText({ MonsterRowText { .name = "Shambler Again" } }));
	// The first row is valid and the second repeats its id, so the failure comes after a row was
	// already accepted. That makes it a test of undoing work, not just of refusing it.
	files.Set("mod\\repeat.tsv", test::MonsterDatText({ MonsterRowText { .id = "MT_MODREPEAT", .name = "First" }, MonsterRowText { .id = "MT_MODREPEAT" } }));
	files.Set("mod\\broken.tsv", test::MonsterDatText({ MonsterRowText { .id = "MT_MODBROKEN", .width = "wide" } }));
	files.Set("mod\\uniques.tsv", test::UniqueMonsterDatText({ UniqueMonsterRowText { .type = "MT_NZOMBIE", .name = "Lost Lord" } }));
	// Gives the script's error text, or a marker when the call succeeds, so that one string can be
	// compared either way.
	const auto errorOf = [this](const std::string &code) {
		const auto result = mod.Try(code);
		return result.has_value() ? std::string("<no error>") : result.error();
	};
	// Compares both sizes and the name of each type with copies taken earlier. The loop stops at
	// the shorter table because a failed size check does not end the test.
	const auto unchangedSince = [](const std::vector<MonsterTypeRecord> &types, const std::vector<UniqueMonsterRecord> &uniques) {
		EXPECT_EQ(MonsterTypeTable.size(), types.size());
		EXPECT_EQ(UniqueMonsterTable.size(), uniques.size());
		for (size_t type = 0; type < std::min(types.size(), MonsterTypeTable.size()); ++type)
			EXPECT_EQ(MonsterTypeTable[type].name, types[type].name) << type;
	};

	// Full copies, not references, since the calls below act on the global tables themselves.
	std::vector<MonsterTypeRecord> types = MonsterTypeTable;
	std::vector<UniqueMonsterRecord> uniques = UniqueMonsterTable;
	std::string error = errorOf("monsters.addMonsterDataFromTsv('mod\\\\repeat.tsv')");
	EXPECT_NE(error.find("mod\\repeat.tsv: Loading Monster Data Failed: A monster type already exists for ID \"MT_MODREPEAT\"."), std::string::npos) << error;
	unchangedSince(types, uniques);
	// The id has to be withdrawn together with the row, otherwise a corrected file with the same
	// id would be refused as a repeat.
	EXPECT_FALSE(ExtraMonsterTypeIds.contains("MT_MODREPEAT")) << "the first row of the refused file is gone too";
	error = errorOf("monsters.addMonsterDataFromTsv('mod\\\\broken.tsv')");
	EXPECT_TRUE(error.starts_with("mod\\broken.tsv: ")) << error;
	EXPECT_NE(error.find("row 1"), std::string::npos) << error;
	unchangedSince(types, uniques);

	// Loaded after the two refusals on purpose: it fits exactly only if the refused files kept no
	// slot.
	ASSERT_TRUE(mod.Try("monsters.addMonsterDataFromTsv('mod\\\\fill.tsv')").has_value());
	ASSERT_EQ(MonsterTypeTable.size(), static_cast<size_t>(MaxMonsterTypes)) << "exactly 200 types";
	// The table has legitimately changed, so the copy is renewed. The one of the unique monsters
	// still holds, because the fill file added none.
	types = MonsterTypeTable;
	error = errorOf("monsters.addMonsterDataFromTsv('mod\\\\more.tsv')");
	EXPECT_NE(error.find("the maximum monster type number of 200 has already been reached."), std::string::npos) << error;
	unchangedSince(types, uniques);
	EXPECT_EQ(MonsterTypeTable[MT_NZOMBIE].name, "Replaced Shambler") << "even a built-in row is refused then";
	// A missing file, fatal when read from C++, reaches a script as an error that starts with the
	// path.
	EXPECT_TRUE(errorOf("monsters.addUniqueMonsterDataFromTsv('mod\\\\missing.tsv')").starts_with("mod\\missing.tsv: Unable to load data from file mod\\missing.tsv"));
	EXPECT_NE(errorOf("monsters.addUniqueMonsterDataFromTsv(42)"), "<no error>");
	unchangedSince(types, uniques);

	// Unique monsters added while the types load are dropped when the game's own unique file is read.
	mod.Run("events.MonsterDataLoaded.add(function() monsters.addUniqueMonsterDataFromTsv('mod\\\\uniques.tsv') end)");
	// The handler adds "Lost Lord" while the types load, before the unique file is read. Reading
	// that file starts from an empty table, so the early row must be gone afterwards.
	LoadMonsterData();
	EXPECT_TRUE(mod.log.Errors().empty()) << mod.log.Errors().front();
	for (const UniqueMonsterRecord &unique : UniqueMonsterTable)
		EXPECT_NE(unique.name, "Lost Lord");
	// Each function is accompanied by a text with its parameter list. A mismatch makes the Lua
	// assert raise, which errorOf would return in place of the marker.
	EXPECT_EQ(errorOf("assert(monsters.__sig_addMonsterDataFromTsv == '(path: string)' and monsters.__sig_addUniqueMonsterDataFromTsv == '(path: string)')"), "<no error>");
}

} // namespace
} // namespace morvellian
