/*
 * Runs the text and quest loaders over tab-separated text held in memory and checks either the
 * tables they fill or the exact fatal message they stop with. A test puts rows into the fixture's
 * files, calls the loader inside FatalMessageOf and compares the returned string, which is "<no
 * fatal error>" after a good load. The tables outlive a load, so reloads within one test show what
 * is reset. Quest rows name text ids, so a text id added by a file has to be loaded before the
 * quest row that uses it.
 */
#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "world/quest_data.hpp"
#include "world/text_data.hpp"
#include "world/text_ids.hpp"

namespace morvellian {
namespace {

using test::FatalMessageOf;

constexpr const char *TextPath = "txtdata\\text\\textdat.tsv";
constexpr const char *QuestPath = "txtdata\\quests\\questdat.tsv";
// Messages count columns from 0 in this order, so scrlltxt is column 2, and they count rows from 1
// without the header line.
constexpr const char *TextHeader = "id\ttext\tscrlltxt\tsfxnr\n";

class TextQuestTablesTest : public ::testing::Test {
protected:
	// Sets the header plus the given rows as the text file, replacing what an earlier call set,
	// and returns the loader's fatal message.
	std::string LoadText(const std::string &rows)
	{
		files.Set(TextPath, TextHeader + rows);
		return FatalMessageOf([] { LoadTextData(); });
	}
	/// The standard 24 rows with row `index` (0-based) replaced by the cells.
	std::string LoadQuests(int index = -1, test::QuestRowText replacement = {})
	{
		std::vector<test::QuestRowText> rows = test::StandardQuestRows();
		// The default of -1 leaves the standard rows as they are. There is no upper check, so an
		// index has to stay below 24; index 2 shows up as row 3 in messages.
		if (index >= 0)
			rows[static_cast<std::size_t>(index)] = std::move(replacement);
		files.Set(QuestPath, test::QuestDatText(rows));
		return FatalMessageOf([] { LoadQuestData(); });
	}
	test::InMemoryDataFiles files;
};

TEST_F(TextQuestTablesTest, TextRowsFillBuiltInEntriesAndAddIdsInFileOrder)
{
	// A row with an empty id is passed over before its other cells are checked: "not read" would
	// otherwise be refused as a scrlltxt value. The fifth cell of the last row is ignored.
	ASSERT_EQ(LoadText("TEXT_KING1\tfirst\\nsecond\ttrue\tWalk\n"
	                   "\tskipped\tnot read\tat all\n"
	                   "TEXT_MINE\ta \\\\n b \\x\tfalse\tNone\n"
	                   "TEXT_KING1\toverwritten\tfalse\tNone\n"
	                   "TEXT_OTHER\t\tfalse\tNone\textra\n"),
	    "<no fatal error>");
	// The 407 built-in entries take 0 to 406, then TEXT_MINE gets 407 and TEXT_OTHER 408. The
	// skipped row uses up no number.
	ASSERT_EQ(TextDataTable.size(), 409u);
	EXPECT_EQ(TextDataTable.capacity(), 409u);
	EXPECT_EQ(TextDataTable[0].text, "overwritten") << "a second row of a built-in id wins";
	EXPECT_FALSE(TextDataTable[0].scrlltxt);
	EXPECT_EQ(TextDataTable[0].sfxnr, -1);
	const TextData &untouched = TextDataTable[4];
	EXPECT_EQ(untouched.text, "") << "TEXT_KING5 is never named";
	EXPECT_FALSE(untouched.scrlltxt);
	// An entry without a row keeps sound 0, which differs from the -1 that a row with None stores.
	EXPECT_EQ(untouched.sfxnr, 0);
	// The cell holds two backslashes before the n. The second one and the n become the line break,
	// and the first one stays in the text.
	EXPECT_EQ(TextDataTable[407].text, "a \\\n b \\x") << "backslash-n is a line break; other backslashes stay";
	EXPECT_EQ(ParseTextId("TEXT_MINE"), 407);
	EXPECT_EQ(ParseTextId("TEXT_OTHER"), 408);
	EXPECT_EQ(ParseTextId("TEXT_NOBODY"), std::unexpected(std::string_view("Invalid value.")));
	// An empty id is a valid "no text" and gives -1, while an unknown name gives an error.
	EXPECT_EQ(ParseTextId(""), -1);
	EXPECT_EQ(ParseTextId("NUM_DEFAULT_TEXT_IDS"), 407) << "the enumeration's own value";

	ASSERT_EQ(LoadText("TEXT_OTHER\tnow first\tfalse\tNone\n"), "<no fatal error>");
	EXPECT_EQ(ParseTextId("TEXT_OTHER"), 407) << "a reload numbers added ids again from 407";
	EXPECT_FALSE(ParseTextId("TEXT_MINE").has_value());
	EXPECT_EQ(TextDataTable[0].text, "") << "a reload starts from empty entries";
	// After the reload the table has 408 entries, so 408 is one past the last index.
	EXPECT_EQ(FindTextData(408), nullptr);
	EXPECT_EQ(FindTextData(-1), nullptr);
}

TEST_F(TextQuestTablesTest, TextRowsAreRefusedWithTheirRowAndColumn)
{
	// The flag takes just the lower-case words, so True, 1 and an empty cell are refused. A
	// repeated id that is not built in ends the load, although a repeated built-in id overwrites
	// its entry.
	const struct {
		std::string rows;
		std::string message;
	} cases[] = {
		{ "TEXT_KING1\tt\tTrue\tNone\n", "Invalid value True for scrlltxt in txtdata\\text\\textdat.tsv at row 1 and column 2" },
		{ "TEXT_KING1\tt\t1\tNone\n", "Invalid value 1 for scrlltxt in txtdata\\text\\textdat.tsv at row 1 and column 2" },
		{ "TEXT_KING1\tt\t\tNone\n", "Invalid value  for scrlltxt in txtdata\\text\\textdat.tsv at row 1 and column 2" },
		{ "TEXT_KING1\tt\tfalse\twalk\n", "Invalid value walk for sfxnr in txtdata\\text\\textdat.tsv at row 1 and column 3\nUnknown enum value." },
		{ "TEXT_KING1\tt\tfalse\n", "Your txtdata\\text\\textdat.tsv file doesn't have the expected columns, please make sure it matches the documented format." },
		{ "TEXT_KING2\tt\tfalse\tNone\nTEXT_NONE\tt\tfalse\tNone\n",
		    "Invalid value TEXT_NONE for id in txtdata\\text\\textdat.tsv at row 2 and column 0\nThe id names no text entry." },
		{ "NUM_DEFAULT_TEXT_IDS\tt\tfalse\tNone\n",
		    "Invalid value NUM_DEFAULT_TEXT_IDS for id in txtdata\\text\\textdat.tsv at row 1 and column 0\nThe id names no text entry." },
		{ "TEXT_TWICE\ta\tfalse\tNone\nTEXT_TWICE\tb\tfalse\tNone\n", "Loading Text Data Failed: A text data entry already exists for ID \"TEXT_TWICE\"." },
	};
	for (const auto &c : cases)
		EXPECT_EQ(LoadText(c.rows), c.message) << c.rows;
	// A header without rows and an absent file are different failures with different messages.
	files.Set(TextPath, TextHeader);
	EXPECT_EQ(FatalMessageOf([] { LoadTextData(); }), "txtdata\\text\\textdat.tsv is incomplete, please check the file contents.");
	files.Remove(TextPath);
	EXPECT_EQ(FatalMessageOf([] { LoadTextData(); }), "Unable to load data from file txtdata\\text\\textdat.tsv");
}

TEST_F(TextQuestTablesTest, QuestRowsLoadWithTheirNamesAndEmptyFields)
{
	// Adds one text, which gets id 407, so that the quest row below can name an id that exists
	// just because of this file.
	files.Set(TextPath, std::string(TextHeader) + "TEXT_ADDED\tt\tfalse\tNone\n");
	ASSERT_EQ(FatalMessageOf([] { LoadTextData(); }), "<no fatal error>");
	ASSERT_EQ(LoadQuests(5, { .qdlvl = "16", .qdmultlvl = "-1", .qlvlt = "DTYPE_HELL", .bookOrder = "-3", .qdrnd = "255", .qslvl = "SL_ARENA_HELL", .isSinglePlayerOnly = "true", .qdmsg = "TEXT_ADDED", .name = "The End" }),
	    "<no fatal error>");
	ASSERT_EQ(QuestDataTable.size(), 24u);
	const QuestData &q = QuestDataTable[5];
	EXPECT_EQ(q.qdlvl, 16);
	EXPECT_EQ(q.qdmultlvl, -1);
	EXPECT_EQ(q.qlvlt, 4);
	EXPECT_EQ(q.bookOrder, -3);
	EXPECT_EQ(q.qdrnd, 255);
	EXPECT_EQ(q.qslvl, 7);
	EXPECT_TRUE(q.isSinglePlayerOnly);
	// The quest loader resolves the name against the ids the text load added.
	EXPECT_EQ(q.qdmsg, 407);
	EXPECT_EQ(q.name, "The End");
	const QuestData &plain = QuestDataTable[0];
	EXPECT_EQ(plain.qlvlt, 255) << "an empty level type is none";
	EXPECT_EQ(plain.qdmsg, -1) << "an empty text is none";
	EXPECT_EQ(plain.qslvl, 0) << "SL_NONE";
	EXPECT_EQ(QuestDataTable[12].qslvl, 1);
	EXPECT_EQ(QuestDataTable[12].qlvlt, 1);
}

TEST_F(TextQuestTablesTest, QuestRowsAreRefusedWithTheirRowAndColumn)
{
	// The limits show the stored types: qdlvl stops at 255 and the signed qdmultlvl at 127. An
	// empty qslvl is an error, unlike an empty qlvlt or qdmsg.
	const struct {
		test::QuestRowText row;
		std::string message;
	} cases[] = {
		{ { .qdlvl = "256" }, "Out of range value 256 for qdlvl in txtdata\\quests\\questdat.tsv at row 3 and column 0" },
		{ { .qdmultlvl = "128" }, "Out of range value 128 for qdmultlvl in txtdata\\quests\\questdat.tsv at row 3 and column 1" },
		{ { .qdlvl = "x" }, "Non-numeric value x for qdlvl in txtdata\\quests\\questdat.tsv at row 3 and column 0" },
		{ { .qlvlt = "DTYPE_Town" }, "Invalid value DTYPE_Town for qlvlt in txtdata\\quests\\questdat.tsv at row 3 and column 2\nUnknown enum value" },
		{ { .qslvl = "" }, "Invalid value  for qslvl in txtdata\\quests\\questdat.tsv at row 3 and column 5\nUnknown enum value" },
		{ { .isSinglePlayerOnly = "True" }, "Invalid value True for isSinglePlayerOnly in txtdata\\quests\\questdat.tsv at row 3 and column 6" },
		{ { .qdmsg = "TEXT_NOBODY" }, "Invalid value TEXT_NOBODY for qdmsg in txtdata\\quests\\questdat.tsv at row 3 and column 7\nInvalid value." },
	};
	for (const auto &c : cases)
		EXPECT_EQ(LoadQuests(2, c.row), c.message);

	std::vector<test::QuestRowText> rows = test::StandardQuestRows();
	// Keeps indices 0 to 19, so the first quest without a row is index 20, which the message
	// reports as row 21.
	rows.resize(20);
	files.Set(QuestPath, test::QuestDatText(rows));
	EXPECT_EQ(FatalMessageOf([] { LoadQuestData(); }),
	    "txtdata\\quests\\questdat.tsv ends after row 20: the row of quest Q_DEFILER (row 21) and the rows after it are missing; 24 quests need a row each.");
	// The one-word header is accepted, as its content is not compared. The row has eight cells and
	// ends before the ninth, the name, which causes the message.
	files.Set(QuestPath, "header\n1\t1\t\t0\t0\tSL_NONE\tfalse\t\n");
	EXPECT_EQ(FatalMessageOf([] { LoadQuestData(); }), "Your txtdata\\quests\\questdat.tsv file doesn't have the expected columns, please make sure it matches the documented format.");
}

TEST(SetLevelNamesTest, TheNamesOfTheQuestTableParse)
{
	EXPECT_EQ(ParseSetLevelName("SL_NONE"), 0);
	EXPECT_EQ(ParseSetLevelName("SL_VILEBETRAYER"), 5);
	EXPECT_EQ(ParseSetLevelName("SL_ARENA_CIRCLE_OF_LIFE"), 8);
	// Set level names are matched with their case.
	EXPECT_EQ(ParseSetLevelName("sl_none"), std::unexpected(std::string("Unknown enum value")));
}

} // namespace
} // namespace morvellian
