/*
 * Follows a .dun piece from its 16-bit words to the level's grids. Parsing checks the words
 * against the size they start with; stamping then writes the tiles to MegaTileGrid and marks them
 * in ProtectedMegaTiles, and the transparency layer goes to TransparencyMap. The set level tests
 * run the whole load from an archive or a mod's override, with a recording LevelServices in place
 * of the world. The grids are globals, so what a test finds in them depends on the fill or load
 * that ran before it.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/level_test_support.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/dun_piece.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

TEST(DunPiece, ParsingChecksTheWordsAgainstTheSizes)
{
	// The sizes follow from the cell count: 2 size words, one tile word per cell and 16 layer
	// words per cell, so a 1 x 1 piece with layers has 2 + 1 + 16 = 19 words. A piece may stop
	// right after its tiles; one that goes on must hold its layers in full.
	const struct {
		const char *name;
		std::vector<uint16_t> words;
		const char *error; // null: accepted
		bool hasLayers;
	} cases[] = {
		{ "empty", {}, "too short to hold its size", false },
		{ "size only", { 0, 0 }, nullptr, false },
		{ "wider than the level", { 41, 1 }, "41 x 1 cells; a level holds at most 40 x 40", false },
		{ "taller than the level", { 1, 41 }, "1 x 41 cells", false },
		{ "tile layer cut short", { 2, 2, 1, 1, 1 }, "holds 3 of its 4 tile words", false },
		{ "tiles only", { 2, 2, 1, 1, 1, 1 }, nullptr, false },
		{ "layers cut short", { 1, 1, 5, 0, 0, 0, 0, 0 }, "ends inside its layers (8 of 19 words)", false },
		{ "tiles and layers", Dun::Filled(1, 1, 5, true).Words(), nullptr, true },
		{ "high bytes of the size ignored", { 0x0301, 0xFF01, 7 }, nullptr, false },
	};
	for (const auto &c : cases) {
		auto piece = DunPiece::Parse(c.words, "test.dun");
		if (c.error == nullptr) {
			// The streamed error() is evaluated only when the assertion fails, which is when there
			// is an error to read.
			ASSERT_TRUE(piece.has_value()) << c.name << ": " << piece.error();
			EXPECT_EQ(piece->HasLayers(), c.hasLayers) << c.name;
		} else {
			ASSERT_FALSE(piece.has_value()) << c.name;
			EXPECT_NE(piece.error().find(c.error), std::string::npos) << c.name << ": " << piece.error();
			EXPECT_NE(piece.error().find("test.dun"), std::string::npos) << c.name;
		}
	}
	// The size words 0x0301 and 0xFF01 both count as 1, so the third word is the piece's one tile.
	const auto piece = DunPiece::Parse(std::vector<uint16_t> { 0x0301, 0xFF01, 0x1207 }, "x");
	EXPECT_EQ(piece->Width(), 1);
	EXPECT_EQ(piece->Tile(0, 0), 7) << "the low byte is the tile";
}

class StampTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Cells a stamp leaves alone are recognised by this 22. The empty table turns the check of
		// tile ids off, so the tests can stamp ids without installing mega tiles.
		FillLayout(22);
		MegaTileTable.clear();
	}
	void TearDown() override { MegaTileTable.clear(); }
};

TEST_F(StampTest, PieceThatDoesNotFitWritesNothing)
{
	Dun dun = Dun::Filled(6, 2, 5);
	const std::vector<uint16_t> words = dun.Words();
	const DunPiece piece = *DunPiece::Parse(words, "wide.dun");
	// The 6 x 2 piece ends exactly at the edge from (34, 38), as 34 + 6 and 38 + 2 are both 40.
	// From column 35 it would reach 41, and from row 39 also 41; negative cells are refused on
	// either axis.
	const struct {
		Point cell;
		bool fits;
	} cases[] = { { { 34, 38 }, true }, { { 35, 0 }, false }, { { 0, 39 }, false }, { { -1, 0 }, false }, { { 0, -1 }, false } };
	for (const auto &c : cases) {
		// The first case fits and changes the grid, so the layout is filled again before each
		// case. The zero count of protected cells below also relies on this.
		SetUp();
		auto stamped = StampDunTiles(piece, c.cell, 13);
		EXPECT_EQ(stamped.has_value(), c.fits) << c.cell.x << "," << c.cell.y;
		if (!c.fits) {
			EXPECT_NE(stamped.error().find("does not fit the 40 x 40 level"), std::string::npos) << stamped.error();
			EXPECT_EQ(ProtectedMegaTiles.count(), 0U);
			for (const auto &column : MegaTileGrid) {
				for (const uint8_t cell : column)
					ASSERT_EQ(cell, 22);
			}
		}
	}
}

// Ids count from 1 up to the table's size: with 30 mega tiles, 30 is accepted and 31 is not. The
// error gives the cell within the piece, (1, 0), not the level cell it would land on.
TEST_F(StampTest, TileIdsMustNameMegaTilesOfTheLoadedTable)
{
	Dun dun = Dun::Filled(2, 1, 30);
	dun.At(1, 0) = 31;
	const std::vector<uint16_t> words = dun.Words();
	const DunPiece piece = *DunPiece::Parse(words, "ids.dun");
	EXPECT_TRUE(StampDunTiles(piece, { 0, 0 }, 0).has_value()) << "without a table ids are not checked";
	FillLayout(22);
	InstallSequentialMegaTiles(30);
	auto stamped = StampDunTiles(piece, { 3, 3 }, 0);
	ASSERT_FALSE(stamped.has_value());
	EXPECT_NE(stamped.error().find("uses mega tile 31 at (1, 0); the level has 30 mega tiles"), std::string::npos) << stamped.error();
	// This cell would have taken the valid 30. That it still holds 22 shows the ids are checked
	// before the first write.
	EXPECT_EQ(MegaTileGrid[3][3], 22);
}

TEST_F(StampTest, ZeroTilesKeepTheCellOrTakeTheFloor)
{
	Dun dun = Dun::Filled(2, 2, 0);
	dun.At(0, 0) = 7;
	const std::vector<uint16_t> words = dun.Words();
	const DunPiece piece = *DunPiece::Parse(words, "holes.dun");
	// A floor of 0 means no floor: the three zero tiles leave the 22 below them, and the 7 is the
	// one cell written and protected.
	ASSERT_TRUE(StampDunTiles(piece, { 10, 20 }, 0).has_value());
	EXPECT_EQ(MegaTileGrid[10][20], 7);
	EXPECT_EQ(MegaTileGrid[11][20], 22);
	EXPECT_EQ(MegaTileGrid[10][21], 22);
	EXPECT_TRUE(ProtectedMegaTiles.test(MegaCellBit(10, 20)));
	EXPECT_EQ(ProtectedMegaTiles.count(), 1U);

	// Stamped again with floor 13, the same zero tiles now overwrite their cells.
	ASSERT_TRUE(StampDunTiles(piece, { 10, 20 }, 13).has_value());
	EXPECT_EQ(MegaTileGrid[11][21], 13);
	EXPECT_FALSE(ProtectedMegaTiles.test(MegaCellBit(11, 21))) << "floor fills are not protected";
}

TEST(DunPiece, TransparencyLayerGoesToTheWorldGrid)
{
	Dun dun = Dun::Filled(1, 2, 1, true);
	// The layer runs row by row, two world tiles per cell on each axis, and starts at world tile
	// (16, 16). Word 1 lands on (17, 16), word 2 on (16, 17) and the last, word 7, on (17, 19).
	dun.transparency = { 0x0103, 4, 5, 6, 7, 8, 9, 10 }; // 2 x 4 world tiles
	const std::vector<uint16_t> words = dun.Words();
	const DunPiece piece = *DunPiece::Parse(words, "t.dun");
	// Clears what earlier tests left, so that the 0 expected beside the piece at (18, 16) means it
	// was not written.
	std::memset(TransparencyMap, 0, sizeof(TransparencyMap));
	ASSERT_TRUE(ReadDunTransparencyLayer(piece).has_value());
	EXPECT_EQ(TransparencyMap[16][16], 3) << "low byte";
	EXPECT_EQ(TransparencyMap[17][16], 4);
	EXPECT_EQ(TransparencyMap[16][17], 5);
	EXPECT_EQ(TransparencyMap[17][19], 10);
	EXPECT_EQ(TransparencyMap[18][16], 0);

	const std::vector<uint16_t> bare = Dun::Filled(1, 1, 1).Words();
	auto read = ReadDunTransparencyLayer(*DunPiece::Parse(bare, "bare.dun"));
	ASSERT_FALSE(read.has_value());
	EXPECT_NE(read.error().find("bare.dun has no transparency layer"), std::string::npos);
}

/// Records what the world is asked to place.
class PlacingServices : public LevelServices {
public:
	std::expected<void, std::string> PlaceDunMonsters(const DunPiece &piece, Point offset) override
	{
		// The call is recorded before it can fail, so a refused placement still shows up in the
		// list.
		calls.push_back("monsters " + piece.Name() + " " + std::to_string(offset.x));
		if (failMonsters)
			return std::unexpected("no monsters");
		return {};
	}
	std::expected<void, std::string> LoadLevelMonsterGraphics() override
	{
		calls.push_back("graphics");
		return {};
	}
	std::expected<void, std::string> PlaceDunObjects(const DunPiece &piece, Point offset) override
	{
		calls.push_back("objects " + piece.Name() + " " + std::to_string(offset.x));
		return {};
	}
	std::vector<std::string> calls;
	bool failMonsters = false;
};

class SetLevelDungeonTest : public ::testing::Test {
protected:
	// The services installed before are put back in TearDown, while the fake is still alive, so
	// the global pointer is not left on a destroyed object.
	void SetUp() override { previous_ = SetLevelServices(&services); }
	void TearDown() override { SetLevelServices(previous_); }
	PlacingServices services;
	level_fixture::LevelAssets assets;

private:
	LevelServices *previous_ = nullptr;
};

TEST_F(SetLevelDungeonTest, LoadsThePieceAsTheWholeLevel)
{
	// Three different tiles tell the cells apart afterwards: 9 comes from the piece, its zero tile
	// at (1, 0) takes the floor 13, and cells beyond the piece hold the filler 22. The
	// transparency needs 8 words because 2 x 1 cells are 4 x 2 world tiles.
	Dun dun = Dun::Filled(2, 1, 0, true);
	dun.At(0, 0) = 9;
	dun.transparency.assign(8, 4);
	assets.AddToArchive("levels\\test\\set.dun", dun.Bytes());
	assets.Install();
	ProtectedMegaTiles.set(MegaCellBit(30, 30));

	auto loaded = LoadSetLevelDungeon("levels\\test\\set.dun", { 40, 50 }, 13, 22);
	ASSERT_TRUE(loaded.has_value()) << loaded.error();
	EXPECT_EQ(LevelViewStart, (Point { 40, 50 }));
	EXPECT_EQ(MegaTileGrid[0][0], 9);
	EXPECT_EQ(MegaTileGrid[1][0], 13);
	EXPECT_EQ(MegaTileGrid[2][0], 22);
	EXPECT_EQ(ProtectedMegaTiles.count(), 1U) << "protection of an earlier level is gone";
	EXPECT_EQ(TransparencyMap[19][17], 4);
	// The order matters here as well as the calls: monsters, then their graphics, then objects.
	// Monsters are placed with an offset of 16 and objects with 0.
	EXPECT_EQ(services.calls, (std::vector<std::string> { "monsters levels\\test\\set.dun 16", "graphics", "objects levels\\test\\set.dun 0" }));

	services.calls.clear();
	// An error from the monsters is handed on unchanged and ends the load; neither graphics nor
	// objects are asked for.
	services.failMonsters = true;
	loaded = LoadSetLevelDungeon("levels\\test\\set.dun", { 40, 50 }, 13, 22);
	ASSERT_FALSE(loaded.has_value());
	EXPECT_EQ(loaded.error(), "no monsters");
	EXPECT_EQ(services.calls.size(), 1U);
}

TEST_F(SetLevelDungeonTest, ModPieceThatDoesNotFitIsRefusedWithAText)
{
	// The archive's piece fits; the mod's override of it is wider than the level.
	assets.AddToArchive("levels\\test\\set.dun", Dun::Filled(2, 2, 9, true).Bytes());
	assets.AddOverride("levels\\test\\set.dun", Dun::Filled(44, 2, 9, true).Bytes());
	assets.Install();
	auto loaded = LoadSetLevelDungeon("levels\\test\\set.dun", { 40, 50 }, 13, 22);
	ASSERT_FALSE(loaded.has_value());
	EXPECT_NE(loaded.error().find("44 x 2 cells; a level holds at most 40 x 40"), std::string::npos) << loaded.error();
	// The size is refused before the world is asked to place anything.
	EXPECT_TRUE(services.calls.empty());
}

TEST_F(SetLevelDungeonTest, ModPieceWithoutItsLayersIsRefused)
{
	// Ten more bytes are five words after the 11 of size and tiles. Without them the piece would
	// parse as one with tiles only and not reach this error.
	assets.AddOverride("levels\\test\\short.dun", Dun::Filled(3, 3, 9).Bytes() + std::string(10, '\0'));
	assets.Install();
	auto loaded = LoadSetLevelDungeon("levels\\test\\short.dun", { 0, 0 }, 13, 22);
	ASSERT_FALSE(loaded.has_value());
	EXPECT_NE(loaded.error().find("ends inside its layers"), std::string::npos) << loaded.error();
}

TEST_F(SetLevelDungeonTest, MissingPieceIsFatal)
{
	assets.Install();
	// A file that can't be found ends in a fatal message instead of a returned error, so the
	// result is dropped and the message is read.
	const std::string message = FatalMessageOf([] { (void)LoadSetLevelDungeon("levels\\test\\missing.dun", { 0, 0 }, 13, 22); });
	EXPECT_NE(message.find("Failed to open file"), std::string::npos) << message;
	EXPECT_NE(message.find("levels\\test\\missing.dun"), std::string::npos) << message;
}

} // namespace
} // namespace morvellian
