/*
 * Checks the loaders of the towner table and of the quest dialog table against files held in
 * memory. The towner loader is strict about its scalar cells and stops with a message naming row
 * and column, but it passes over bad entries inside the gossip and frame order lists. The dialog
 * loader finds its columns by their header names and skips what it does not know. Both fill global
 * tables that a new load replaces, so the fixture empties them before a test starts.
 */
#include "world/towner_data.hpp"

#include <gtest/gtest.h>

#include "core/data/fatal_capture.hpp"
#include "fixtures/datatables/data_tables.hpp"

namespace morvellian {
namespace {

using test::FatalMessageOf;

// The error messages use other names than this header for some columns, such as position_x for x
// and animWidth for width.
constexpr const char *TownersHeader = "type\tname\tx\ty\tdir\twidth\tsprite\tframes\tdelay\tgossip\torder\n";
constexpr const char *DialogPath = "txtdata\\towners\\quest_dialog.tsv";
constexpr const char *TownersPath = "txtdata\\towners\\towners.tsv";

class TownerDataTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The tables are global, so rows left by an earlier test would otherwise still be there
		// when a test reads them before a load.
		QuestDialogTable.clear();
		TownerDataTable.clear();
	}
	std::string LoadTowners(const std::string &rows)
	{
		files.Set(TownersPath, TownersHeader + rows);
		return FatalMessageOf([] { LoadTownersTsv(); });
	}
	test::InMemoryDataFiles files;
};

TEST_F(TownerDataTest, TownerRowsLoadWithTheirLists)
{
	// The first row has a twelfth cell, which is ignored. The second row leaves the sprite, both
	// frame cells and both lists empty and is still accepted.
	ASSERT_EQ(LoadTowners("TOWN_SMITH\tGriswold\t62\t63\tSouthWest\t96\ttowners\\smith\t16\t3\tTEXT_KING1,,NO_SUCH_TEXT\t0,1,x,300\textra\n"
	                      "TOWN_COWFARM\tFarmer\t-5\t0\tNoDirection\t0\t\t\t\t\t\n"),
	    "<no fatal error>");
	ASSERT_EQ(TownerDataTable.size(), 2u);
	EXPECT_EQ(TownerDataTable.capacity(), 2u);
	const TownerData &smith = TownerDataTable[0];
	EXPECT_EQ(smith.type, TownerType::Smith);
	EXPECT_EQ(smith.name, "Griswold");
	EXPECT_EQ(smith.positionX, 62);
	EXPECT_EQ(smith.direction, 1);
	EXPECT_EQ(smith.animWidth, 96);
	EXPECT_EQ(smith.spritePath, "towners\\smith");
	EXPECT_EQ(smith.animFrames, 16);
	EXPECT_EQ(smith.animDelay, 3);
	// An empty list entry is dropped, but an unknown text name is kept as -1, so three entries
	// give two values.
	EXPECT_EQ(smith.gossip, (std::vector<int16_t> { 0, -1 }));
	// The entry x is dropped, and 300 is cut to a byte: 300 - 256 = 44. A list value out of range
	// does not stop the load, unlike a frame count of 256.
	EXPECT_EQ(smith.frameOrder, (std::vector<uint8_t> { 0, 1, 44 }));
	const TownerData &farmer = TownerDataTable[1];
	EXPECT_EQ(farmer.type, TownerType::CowFarmer);
	EXPECT_EQ(farmer.positionX, -5);
	EXPECT_EQ(farmer.direction, 8);
	EXPECT_EQ(farmer.animFrames, 0) << "an empty frame count keeps 0";
	EXPECT_TRUE(farmer.gossip.empty());
	EXPECT_TRUE(farmer.frameOrder.empty());

	ASSERT_EQ(LoadTowners("TOWN_HEALER\tPepin\t1\t2\tSouth\t1\tp\t1\t1\tTEXT_KING2,\t,5\n"), "<no fatal error>");
	EXPECT_EQ(TownerDataTable.size(), 1u) << "a load replaces the table";
	// The gossip cell is "TEXT_KING2," and the order cell is ",5", so neither a trailing nor a
	// leading comma makes an entry.
	EXPECT_EQ(TownerDataTable[0].gossip, (std::vector<int16_t> { 1 })) << "a trailing comma adds nothing";
	EXPECT_EQ(TownerDataTable[0].frameOrder, (std::vector<uint8_t> { 5 }));
}

TEST_F(TownerDataTest, TownerErrorsStopTheLoad)
{
	// Names are matched with their case, and an empty position is an error although an empty frame
	// count is not. The last row has ten cells and lacks the order column, which has to exist even
	// when it is empty.
	const struct {
		std::string row;
		std::string message;
	} cases[] = {
		{ "TOWN_Smith\tn\t1\t1\tSouth\t1\tp\t1\t1\t\t\n", "Invalid value TOWN_Smith for type in txtdata\\towners\\towners.tsv at row 1 and column 0" },
		{ "TOWN_SMITH\tn\t\t1\tSouth\t1\tp\t1\t1\t\t\n", "Non-numeric value  for position_x in txtdata\\towners\\towners.tsv at row 1 and column 2" },
		{ "TOWN_SMITH\tn\t1\t1\tsouth\t1\tp\t1\t1\t\t\n", "Invalid value south for direction in txtdata\\towners\\towners.tsv at row 1 and column 4" },
		{ "TOWN_SMITH\tn\t1\t1\tSouth\t65536\tp\t1\t1\t\t\n", "Out of range value 65536 for animWidth in txtdata\\towners\\towners.tsv at row 1 and column 5" },
		{ "TOWN_SMITH\tn\t1\t1\tSouth\t1\tp\t256\t1\t\t\n", "Out of range value 256 for animFrames in txtdata\\towners\\towners.tsv at row 1 and column 7" },
		{ "TOWN_SMITH\tn\t1\t1\tSouth\t1\tp\t1\tx\t\t\n", "Non-numeric value x for animDelay in txtdata\\towners\\towners.tsv at row 1 and column 8" },
		{ "TOWN_SMITH\tn\t1\t1\tSouth\t1\tp\t1\t1\t\n",
		    "Your txtdata\\towners\\towners.tsv file doesn't have the expected columns, please make sure it matches the documented format." },
	};
	for (const auto &c : cases)
		EXPECT_EQ(LoadTowners(c.row), c.message) << c.row;
	files.Set(TownersPath, "header only");
	EXPECT_EQ(FatalMessageOf([] { LoadTownersTsv(); }), "txtdata\\towners\\towners.tsv is incomplete, please check the file contents.");
}

TEST_F(TownerDataTest, QuestDialogsAreLenient)
{
	files.Set(DialogPath, "Q_ROCK\tQ_JERSEY\tnote\ntext\n");
	// Puts a row for type 0 in place first, so the empty table afterwards shows that the load
	// clears old rows even when it reads none.
	QuestDialogTable[0].fill(5);
	ASSERT_EQ(FatalMessageOf([] { LoadQuestDialogTsv(); }), "<no fatal error>");
	EXPECT_TRUE(QuestDialogTable.empty()) << "no towner_type column: nothing is read";
	EXPECT_EQ(GetQuestDialog(0, 0), -1);

	// The quest columns stand in any order around towner_type, and Q_ROCK appears twice. The
	// healer has two rows, the third row has an unknown towner and is skipped, and the last row
	// ends after its second cell.
	files.Set(DialogPath, "Q_JERSEY\ttowner_type\tQ_ROCK\tQ_ROCK\tQ_MUSHROOM\n"
	                      "TEXT_KING3\tTOWN_HEALER\tTEXT_KING1\tTEXT_KING2\tTEXT_KING4\n"
	                      "TEXT_KING5\tTOWN_HEALER\tNOT_A_TEXT\t\t\n"
	                      "TEXT_KING5\tTOWN_NOBODY\tTEXT_KING1\n"
	                      "\tTOWN_STORY\n");
	ASSERT_EQ(FatalMessageOf([] { LoadQuestDialogTsv(); }), "<no fatal error>");
	// The rows left are those of the healer, type 1, and the storyteller, type 4.
	EXPECT_EQ(QuestDialogTable.size(), 2u);
	// Quest 23 is Q_JERSEY; the first healer row gave it TEXT_KING3, which is 2, and the second
	// gives it TEXT_KING5, which is 4.
	EXPECT_EQ(GetQuestDialog(1, 23), 4) << "the second row overrides";
	EXPECT_EQ(GetQuestDialog(1, 0), -1) << "the later Q_ROCK column is used, and an empty cell is -1";
	EXPECT_EQ(GetQuestDialog(1, 1), -1) << "an empty cell overrides too";
	EXPECT_EQ(GetQuestDialog(4, 23), -1) << "a short row lacks the later columns";
	EXPECT_EQ(GetQuestDialog(4, 0), -1);
	// The quests run from 0 to 23, so 24 reads as no dialog, and the write below with that index
	// is dropped.
	EXPECT_EQ(GetQuestDialog(1, 24), -1);
	SetQuestDialog(1, 24, 7);
	EXPECT_EQ(GetQuestDialog(1, 24), -1);
	SetQuestDialog(9, 3, 12);
	EXPECT_EQ(GetQuestDialog(9, 3), 12) << "a row is made for a new type";
	// The quests not yet set in a newly made row read as -1.
	EXPECT_EQ(GetQuestDialog(9, 4), -1);

	// A file with a header and no rows is fatal even for this loader.
	files.Set(DialogPath, "towner_type\n");
	EXPECT_EQ(FatalMessageOf([] { LoadQuestDialogTsv(); }), "txtdata\\towners\\quest_dialog.tsv is incomplete, please check the file contents.");
	files.Remove(DialogPath);
	// Neither file exists at this point, and the message names towners.tsv.
	EXPECT_EQ(FatalMessageOf([] { LoadTownerData(); }), "Unable to load data from file txtdata\\towners\\towners.tsv");
}

} // namespace
} // namespace morvellian
