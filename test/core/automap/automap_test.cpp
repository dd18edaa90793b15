/*
 * Checks how automap words are loaded from files and corrected per level type, how exploration is
 * recorded, how shapes are read for drawing, and how zoom, scrolling and the sector cache behave.
 * The code under test works on global tables, so the fixture clears them around the tests and
 * plants words through an id in MegaTileGrid that indexes AutomapTypes. Exploration lands in
 * AutomapView, or in SectorExploration while a SectorMode object is alive. Generated files count
 * up from 1000, so an expected value tells which file position it came from.
 */
#include "automap/automap.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/display.hpp"

namespace morvellian {
namespace {

/// `count` words whose word k is 1000 + k.
std::string AutomapFile(std::size_t count)
{
	std::string bytes;
	for (std::size_t k = 0; k < count; ++k) {
		// Files hold no entry for id 0, so word k belongs to mega-tile k + 1: after a 200-word
		// file id 200 reads 1199 and id 201 stays 0.
		const auto word = static_cast<uint16_t>(1000 + k);
		// Low byte first: 1000 is 0x03E8 and goes out as E8 03.
		bytes.push_back(static_cast<char>(word & 0xFF));
		bytes.push_back(static_cast<char>(word >> 8));
	}
	return bytes;
}

std::string AutomapPath(int levelType)
{
	return PieceFilesForLevelType(static_cast<int8_t>(levelType))->automap;
}

class AutomapTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::memset(AutomapTypes, 0, sizeof(AutomapTypes));
		std::memset(AutomapView, 0, sizeof(AutomapView));
		std::memset(MegaTileGrid, 0, sizeof(MegaTileGrid));
		SectorExploration.Clear();
		CurrentAutomapType = AutomapType::Opaque;
	}
	void TearDown() override
	{
		std::memset(AutomapTypes, 0, sizeof(AutomapTypes));
		std::memset(AutomapView, 0, sizeof(AutomapView));
		std::memset(MegaTileGrid, 0, sizeof(MegaTileGrid));
		CurrentAutomapType = AutomapType::Opaque;
	}
	/// Gives mega-tile (x, y) an id of its own whose word is `word`.
	void SetWord(int x, int y, uint16_t word)
	{
		// The column and the row modulo 6 give ids from 1 to 240, which fit the byte and leave id
		// 0 to untouched cells; (10, 10) gets 1 + 10 + 160 = 171. Cells of one column whose rows
		// differ by a multiple of 6 share an id, so giving one of them a word changes the other
		// too.
		const auto id = static_cast<uint8_t>(1 + x + 40 * (y % 6));
		MegaTileGrid[x][y] = id;
		AutomapTypes[id] = word;
	}
};

TEST_F(AutomapTest, EveryLevelTypesFileLoadsWithItsCorrections)
{
	level_fixture::LevelAssets assets;
	for (int type = DTYPE_TOWN; type <= DTYPE_CRYPT; ++type)
		assets.AddToArchive(AutomapPath(type), AutomapFile(200));
	assets.Install();
	// The rows run in order over one table with no reset between them. Id 5 thus shows that a load
	// replaces earlier words: town corrects it to 29, and the cathedral load must bring back 1004.
	const struct {
		int levelType;
		std::vector<std::pair<int, uint16_t>> words; ///< (mega-tile id, word)
	} cases[] = {
		{ DTYPE_TOWN, { { 5, 29 }, { 13, 28 }, { 14, 27 }, { 1, 1000 }, { 6, 1005 }, { 200, 1199 }, { 201, 0 } } },
		{ DTYPE_CATHEDRAL, { { 5, 1004 }, { 42, 1041 }, { 200, 1199 } } },
		{ DTYPE_CATACOMBS, { { 42, 6 }, { 5, 1004 } } },
		{ DTYPE_CAVES, { { 5, 29 }, { 15, 35 }, { 17, 36 }, { 18, 36 }, { 33, 51 }, { 34, 51 }, { 41, 51 }, { 42, 52 }, { 45, 55 }, { 46, 1045 }, { 130, 25 }, { 146, 0x011E }, { 147, 0x021F }, { 152, 31 }, { 153, 1152 } } },
		{ DTYPE_HELL, { { 52, 56 }, { 56, 57 }, { 103, 58 }, { 112, 59 }, { 5, 1004 } } },
		{ DTYPE_HIVE, { { 13, 28 }, { 103, 35 }, { 117, 55 }, { 138, 53 }, { 135, 41 }, { 139, 1138 }, { 15, 1014 } } },
		{ DTYPE_CRYPT, { { 5, 1004 }, { 52, 1051 } } },
	};
	for (const auto &c : cases) {
		ASSERT_TRUE(LoadAutomapData(c.levelType).has_value()) << c.levelType;
		EXPECT_EQ(AutomapTypes[0], 0);
		for (const auto &[id, word] : c.words)
			EXPECT_EQ(AutomapTypes[id], word) << "level type " << c.levelType << " id " << id;
	}
	// A level type without a file keeps the words and clears the exploration.
	AutomapView[3][4] = 4;
	// 0xC2 is the explored bit 0x80 plus two other bits that have to survive.
	DungeonFlagMap[20][20] = 0xC2;
	ASSERT_TRUE(LoadAutomapData(9).has_value());
	// Crypt was the last file loaded and left id 42 at its file word, 1000 + 41.
	EXPECT_EQ(AutomapTypes[42], 1041);
	EXPECT_EQ(AutomapView[3][4], 0);
	EXPECT_EQ(DungeonFlagMap[20][20], 0x42) << "only the explored bit goes";
	// The fixture does not clear DungeonFlagMap, so the test resets the cell it used.
	DungeonFlagMap[20][20] = 0;
}

TEST_F(AutomapTest, MalformedFilesAreRefusedNamingThemAndLongOnesCut)
{
	level_fixture::LevelAssets assets;
	// Ten words and one byte make 21 bytes, which is not a whole number of words.
	assets.AddToArchive(AutomapPath(DTYPE_CATHEDRAL), AutomapFile(10) + "x");
	// 151 words fill ids 1 to 151, one short of the corrected id 152.
	assets.AddToArchive(AutomapPath(DTYPE_CAVES), AutomapFile(151));
	assets.AddToArchive(AutomapPath(DTYPE_CATACOMBS), AutomapFile(400));
	assets.AddToArchive(AutomapPath(DTYPE_HELL), AutomapFile(112));
	assets.Install();
	// The refusals are checked before the loads that succeed, because those overwrite this marker.
	AutomapTypes[7] = 77;
	const struct {
		int levelType;
		std::string message;
	} cases[] = {
		{ DTYPE_CATHEDRAL, "File size does not align with type\nlevels\\l1data\\l1.amp" },
		{ DTYPE_CAVES, "levels\\l3data\\l3.amp holds 151 automap words; its level type corrects the word of mega-tile 152." },
	};
	for (const auto &c : cases) {
		const auto loaded = LoadAutomapData(c.levelType);
		ASSERT_FALSE(loaded.has_value()) << c.levelType;
		EXPECT_EQ(loaded.error(), c.message);
		EXPECT_EQ(AutomapTypes[7], 77) << "a refused file changes nothing";
	}
	EXPECT_TRUE(LoadAutomapData(DTYPE_HELL).has_value()) << "exactly the highest corrected id is enough";
	ASSERT_TRUE(LoadAutomapData(DTYPE_CATACOMBS).has_value()) << "the words past the table are left out";
	EXPECT_EQ(AutomapTypes[255], 1000 + 254);
	EXPECT_EQ(AutomapTypes[42], 6);
	// LoadAutomap ends fatally on the error that LoadAutomapData returns, with "Error: " put in
	// front.
	EXPECT_EQ(test::FatalMessageOf([] { LoadAutomap(DTYPE_CAVES); }),
	    "Error: levels\\l3data\\l3.amp holds 151 automap words; its level type corrects the word of mega-tile 152.");
	const auto missing = LoadAutomapData(DTYPE_CRYPT);
	ASSERT_FALSE(missing.has_value());
	EXPECT_NE(missing.error().find("l5.amp"), std::string::npos) << missing.error();
}

TEST_F(AutomapTest, ExplorationOnlyRisesAndRevealsDirtNeighbours)
{
	SetWord(10, 10, 2);
	SetWord(9, 10, AutomapDirt | 9);
	// A tile maps to mega-tile (tile - 16) / 2, so (36, 37) falls in cell (10, 10), as do (36, 36)
	// and (37, 37) below.
	SetAutomapView({ 2 * 10 + 16, 2 * 10 + 17 }, 3);
	EXPECT_EQ(AutomapView[10][10], 3);
	EXPECT_EQ(AutomapView[9][10], 3) << "shape 2 without dirt reveals the dirt to its left";
	SetAutomapView({ 36, 36 }, 2);
	EXPECT_EQ(AutomapView[10][10], 3) << "kinds never fall";
	SetAutomapView({ 37, 37 }, 4);
	EXPECT_EQ(AutomapView[10][10], 4);

	// Shape 4 with dirt: the corners below and to the right, when they are dirt corners (shape 7).
	SetWord(20, 20, AutomapDirt | 4);
	SetWord(20, 21, AutomapDirt | 7);
	SetWord(21, 20, 7);
	SetAutomapView({ 56, 56 }, 4);
	EXPECT_EQ(AutomapView[20][21], 4);
	EXPECT_EQ(AutomapView[21][20], 0) << "no dirt, no corner";

	// Tiles off the mega grid change nothing.
	SetAutomapView({ 10, 10 }, 4);
	// Tile 100 gives mega-tile 42, past the last index 39, just as tile 10 gives -3.
	SetAutomapView({ 100, 50 }, 4);
	// RevealAutomapTile takes mega-tile coordinates, not tiles.
	RevealAutomapTile({ 39, 39 }, 2);
	EXPECT_EQ(AutomapView[39][39], 2);
	RevealAutomapTile({ 39, 39 }, 1);
	EXPECT_EQ(AutomapView[39][39], 2);
}

TEST_F(AutomapTest, AJunctionBetweenOpeningsReadsAsShapeOne)
{
	// The left neighbour has opening B and the upper one opening A, so the stored shape 7 reads as
	// 1 while the door flag is kept. Once the upper one has opening B instead, the stored shape
	// shows again.
	SetWord(5, 5, AutomapDoorA | 7);
	SetWord(4, 5, AutomapOpeningB);
	SetWord(5, 4, AutomapOpeningA);
	EXPECT_EQ(GetAutomapType({ 5, 5 }), AutomapDoorA | 1);
	SetWord(5, 4, AutomapOpeningB);
	EXPECT_EQ(GetAutomapType({ 5, 5 }), AutomapDoorA | 7);
	EXPECT_EQ(GetAutomapType({ -1, 5 }), 0);
	EXPECT_FALSE(HasAutomapFlag({ 40, 5 }, 0xFF));
	// The flag is compared with the high byte of the word, hence the shift by 8.
	EXPECT_TRUE(HasAutomapFlag({ 4, 5 }, AutomapOpeningB >> 8));

	// The drawing's view: unexplored is 0, the column left of and the row above the map show lone dirt.
	EXPECT_EQ(GetAutomapTypeView({ 5, 5 }), 0);
	AutomapView[5][5] = 4;
	EXPECT_EQ(GetAutomapTypeView({ 5, 5 }), AutomapDoorA | 7);
	// Column -1 has no exploration of its own; exploring (0, 3) is what makes its neighbour
	// outside the map appear.
	AutomapView[0][3] = 4;
	EXPECT_EQ(GetAutomapTypeView({ -1, 3 }), AutomapDirt);
	for (int y = 2; y <= 4; ++y)
		SetWord(0, y, AutomapDirt);
	EXPECT_EQ(GetAutomapTypeView({ -1, 3 }), 0) << "a dirt column carries on";
	AutomapView[0][0] = 4;
	EXPECT_EQ(GetAutomapTypeView({ -1, 0 }), AutomapDirt) << "at the top edge the column has no neighbour above";
	EXPECT_EQ(GetAutomapTypeView({ 0, -1 }), AutomapDirt) << "a neighbour off the map lacks dirt";
	EXPECT_EQ(GetAutomapTypeView({ -1, -1 }), 0);
	EXPECT_EQ(GetAutomapTypeView({ 41, -1 }), 0);
}

TEST_F(AutomapTest, ZoomScalesAndTheMinimapFollowTheScreen)
{
	AutomapScale = 175;
	EXPECT_EQ(AutomapZoomIn(), 200);
	EXPECT_EQ(AutomapZoomIn(), 200);
	AutomapScale = 50;
	EXPECT_EQ(AutomapZoomOut(), 25);
	EXPECT_EQ(AutomapZoomOut(), 25);
	CurrentAutomapType = AutomapType::Minimap;
	MinimapScale = 50;
	EXPECT_EQ(AutomapZoomIn(), 75);
	EXPECT_EQ(AutomapScale, 25) << "the minimap zooms its own scale";
	EXPECT_EQ(AutomapScaleFactor(), 75);
	EXPECT_EQ(AutomapLength(200), 150);
	// At 75 percent, 3 becomes 2.25 and -3 becomes -2.25; rounding down would turn the latter into
	// -3.
	EXPECT_EQ(AutomapDisplacement(-3, 3), (Displacement { -2, 2 })) << "toward zero";

	const uint16_t width = GetScreenWidth();
	const uint16_t height = GetScreenHeight();
	// The expected scales are 25 for each full 480 lines of height: 1080 holds 2 and gives 50, 479
	// holds none, and 4000 holds 8 and gives 200.
	for (const auto &[w, h, scale] : { std::tuple { 1920, 1080, 50 }, std::tuple { 640, 479, 0 }, std::tuple { 8000, 4000, 200 } }) {
		StoreScreenSize(w, h);
		InitAutomapOnce();
		EXPECT_EQ(MinimapScale, scale) << h;
		EXPECT_FALSE(AutomapActive());
		EXPECT_EQ(AutomapScale, 50);
	}
	StoreScreenSize(1920, 1080);
	InitAutomapOnce();
	EXPECT_EQ(MinimapRect, (Rectangle { 1920 - 15 - 480, 15, 480, 240 }));
	StoreScreenSize(width, height);

	AutomapOffset = { 5, 5 };
	StartAutomap();
	EXPECT_TRUE(AutomapActive());
	EXPECT_EQ(AutomapOffset, (Point {}));
	// Up shifts the offset by (-1, -1) and left by (-1, 1), which add up to (-2, 0); right and
	// down undo them.
	AutomapUp();
	AutomapLeft();
	EXPECT_EQ(AutomapOffset, (Point { -2, 0 }));
	AutomapRight();
	AutomapDown();
	EXPECT_EQ(AutomapOffset, (Point {}));
	SetAutomapActive(false);
}

/// The Survivors sector map is up with its origin at (offset, -offset).
struct SectorMode {
	SectorMode()
	{
		SurvivorsModeActive = true;
		SurvivorsSectorMapActive = true;
	}
	// Being a destructor, this also runs when an ASSERT leaves the test early, so later tests find
	// the sector mode off and a zero origin.
	~SectorMode()
	{
		SurvivorsModeActive = false;
		SurvivorsSectorMapActive = false;
		SurvivorsSectorOriginX = SurvivorsSectorOriginY = 0;
	}
	void SetOffset(int64_t offset)
	{
		SurvivorsSectorOriginX = offset;
		SurvivorsSectorOriginY = -offset;
	}
};

TEST_F(AutomapTest, TheSectorCacheEvictsTheCellUpdatedLongestAgo)
{
	SectorMode sectors;
	// (15 - 16) / 2 is -0.5 and has to floor to -1; truncation would merge this cell with cell 0.
	SetAutomapView({ 15, 16 }, 3);
	EXPECT_EQ(SectorExploration.Find(-1, 0), 3) << "floor division below zero";
	EXPECT_EQ(AutomapView[0][0], 0) << "the sector mode keeps the mega map untouched";
	SectorExploration.Clear();

	for (int64_t i = 0; i < SectorExplorationCache::Capacity; ++i)
		SectorExploration.RecordSectorExploration(i, i * 7, 3);
	EXPECT_EQ(SectorExploration.size(), SectorExplorationCache::Capacity);
	SectorExploration.RecordSectorExploration(0, 0, 4);
	EXPECT_EQ(SectorExploration.Oldest(), (std::pair<int64_t, int64_t> { 1, 7 })) << "the update moved the first cell to the newest end";
	SectorExploration.RecordSectorExploration(-5, 5, 2);
	EXPECT_EQ(SectorExploration.size(), SectorExplorationCache::Capacity);
	EXPECT_FALSE(SectorExploration.Find(1, 7).has_value()) << "the oldest went";
	EXPECT_EQ(SectorExploration.Find(0, 0), 4);
	EXPECT_EQ(SectorExploration.Find(2, 14), 3);
	SectorExploration.RecordSectorExploration(0, 0, 2);
	EXPECT_EQ(SectorExploration.Find(0, 0), 4) << "kinds never fall";
	// Evict a long run: every survivor stays reachable.
	for (int64_t i = 0; i < 1000; ++i)
		SectorExploration.RecordSectorExploration(1'000'000 + i, -i, 4);
	// Cell 1 went first, and cell 0 was moved to the new end, so the 1000 insertions push out
	// cells 2 to 1001 and the survivors start at 1002.
	for (int64_t i = 1002; i < SectorExplorationCache::Capacity; ++i)
		ASSERT_EQ(SectorExploration.Find(i, i * 7), 3) << i;
	EXPECT_FALSE(SectorExploration.Find(500, 3500).has_value());

	// The origin exceeds 32 bits, with opposite signs on the axes: (10^12 + 2) / 2 is
	// 500,000,000,001 and (-10^12 + 2) / 2 is -499,999,999,999.
	sectors.SetOffset(1'000'000'000'000);
	SectorExploration.Clear();
	SetAutomapView({ 18, 18 }, 4);
	EXPECT_EQ(SectorExploration.Find(500'000'000'001, -499'999'999'999), 4);
	SectorExploration.Clear();
}

} // namespace
} // namespace morvellian
