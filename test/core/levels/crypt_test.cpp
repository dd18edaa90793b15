#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "engine/random.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/cathedral.hpp"
#include "levels/crypt.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_layout.hpp"

namespace morvellian {
namespace {

using level_fixture::Dun;

int CountTile(uint8_t tile)
{
	int count = 0;
	for (const auto &column : MegaTileGrid) {
		for (const uint8_t cell : column)
			count += cell == tile ? 1 : 0;
	}
	return count;
}

class CryptTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		InstallSequentialMegaTiles(230);
		// Marker tiles that no crypt pass changes: 40 for the cornerstone room, 41 for the sealed chamber.
		assets.AddToArchive("nlevels\\l5data\\cornerstone.dun", Dun::Filled(6, 6, 40).Bytes());
		assets.AddToArchive("nlevels\\l5data\\uberroom.dun", Dun::Filled(8, 8, 41).Bytes());
		assets.Install();
		CornerstoneTile = { 1, 1 };
	}
	void TearDown() override { ResetGeneratedLevel(); }
	static void Generate(int level, uint32_t seed, uint8_t entry)
	{
		LayoutAttemptSeeds[level] = {};
		GenerateTestLevel(level, DTYPE_CRYPT, seed, entry);
	}
	FakeLevelServices services;
	level_fixture::LevelAssets assets;
};

TEST_F(CryptTest, PiecesAndStairsOfEachLevel)
{
	const struct {
		const char *name;
		int level;
		bool multiplayer;
		int cornerstoneCells;
		int sealedCells;
		bool downStairs;
		uint8_t upStairsTile; // 64 on level 21, 56 on the others
	} cases[] = {
		{ "cornerstone on 21", 21, false, 36, 0, true, 64 },
		{ "no cornerstone in multiplayer", 21, true, 0, 0, true, 64 },
		{ "plain level 22", 22, false, 0, 0, true, 56 },
		{ "plain level 23", 23, true, 0, 0, true, 56 },
		{ "sealed chamber and no way down on 24", 24, false, 0, 64, false, 56 },
	};
	for (const auto &c : cases) {
		for (uint32_t seed = 0; seed < 20; ++seed) {
			SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
			services.multiplayer = c.multiplayer;
			CornerstoneTile = { 1, 1 };
			Generate(c.level, seed, EntryFromBelow);
			const std::vector<uint8_t> first(&MegaTileGrid[0][0], &MegaTileGrid[0][0] + sizeof(MegaTileGrid));
			ASSERT_EQ(CountTile(40), c.cornerstoneCells);
			ASSERT_EQ(CountTile(41), c.sealedCells);
			ASSERT_EQ(CountTile(c.upStairsTile), 1);
			ASSERT_EQ(CountTile(46), c.downStairs ? 1 : 0);
			if (c.sealedCells != 0) {
				ASSERT_EQ(SealedRoomTile, (Point { 2 * SetPieceArea.x + 6, 2 * SetPieceArea.y + 8 }));
				ASSERT_EQ(SealedRoomOpened, 0);
			} else {
				ASSERT_EQ(SealedRoomTile, (Point { 0, 0 }));
			}
			if (c.cornerstoneCells == 0) {
				ASSERT_EQ(CornerstoneTile, (Point { 1, 1 })) << "kept without a cornerstone piece";
			}
			// Rebuilt alike.
			Generate(c.level, seed, EntryFromBelow);
			ASSERT_EQ(std::vector<uint8_t>(&MegaTileGrid[0][0], &MegaTileGrid[0][0] + sizeof(MegaTileGrid)), first);
		}
	}
}

TEST_F(CryptTest, ArrivalViewByEntryKind)
{
	const struct {
		uint8_t entry;
		uint8_t tile; // the stairs cell the view is measured from
		Point offset;
	} cases[] = {
		{ EntryFromAbove, 56, { 17, 17 } },
		{ EntryTownWarpDown, 56, { 17, 17 } },
		{ EntryFromBelow, 46, { 17, 17 } },
	};
	for (const auto &c : cases) {
		Generate(22, 3, c.entry);
		Point cell {};
		for (int x = 0; x < MegaGridSize; ++x) {
			for (int y = 0; y < MegaGridSize; ++y) {
				if (MegaTileGrid[x][y] == c.tile)
					cell = { x, y };
			}
		}
		// Up stairs: 56 sits at (x + 1, y + 2) of the pattern, view (2x + 19, 2y + 21); down stairs: 46 at
		// (x + 1, y + 3), view (2x + 19, 2y + 23).
		EXPECT_EQ(LevelViewStart, (Point { 2 * cell.x + c.offset.x, 2 * cell.y + c.offset.y })) << int(c.entry);
	}
}

TEST_F(CryptTest, PiecesAfterExpansion)
{
	std::memset(PieceMap, 0, sizeof(PieceMap));
	std::memset(SpecialPieceMap, 0, sizeof(SpecialPieceMap));
	std::memset(LightMap, 15, sizeof(LightMap));
	PieceMap[30][30] = 76;
	PieceMap[31][30] = 79;
	PieceMap[50][50] = 124; // a light piece
	PieceMap[40][41] = 289;
	PieceMap[60][61] = 316;
	PieceMap[62][61] = 316; // the last in scan order wins
	PieceMap[5][5] = 289;   // outside the dungeon area
	MarkCryptSpecialPieces();
	LightCryptPieces();
	FindCryptMarkerPieces();
	EXPECT_EQ(SpecialPieceMap[30][30], 1);
	EXPECT_EQ(SpecialPieceMap[31][30], 2);
	EXPECT_LT(LightMap[50][50], 15);
	EXPECT_EQ(LightMap[50][80], 15) << "beyond any light's reach";
	EXPECT_EQ(SealedRoomTile, (Point { 40, 41 }));
	EXPECT_EQ(CornerstoneTile, (Point { 62, 61 }));
}

TEST_F(CryptTest, ShadowsAndSubstitutions)
{
	FillLayout(13);
	MegaTileGrid[10][10] = 5;
	MegaTileGrid[20][20] = 150;
	MegaTileGrid[19][19] = 2; // not floor: left alone
	FixCryptTile13Neighbours();
	EXPECT_EQ(MegaTileGrid[9][10], 203);
	EXPECT_EQ(MegaTileGrid[9][9], 204);
	EXPECT_EQ(MegaTileGrid[10][9], 205);
	EXPECT_EQ(MegaTileGrid[19][20], 203);
	EXPECT_EQ(MegaTileGrid[19][19], 2);
	EXPECT_EQ(MegaTileGrid[20][19], 217);

	FillLayout(18);
	SubstituteCryptWallEnds();
	EXPECT_EQ(MegaTileGrid[0][0], 82);
	EXPECT_EQ(MegaTileGrid[38][38], 82);
	EXPECT_EQ(MegaTileGrid[39][5], 18) << "the last column is not scanned";

	// Tile set A with chance 100 shifts every tile 1..17 by 111.
	FillLayout(22);
	MegaTileGrid[4][4] = 17;
	MegaTileGrid[5][4] = 1;
	ScatterCryptTileVariants112(100);
	EXPECT_EQ(MegaTileGrid[4][4], 128);
	EXPECT_EQ(MegaTileGrid[5][4], 112);
}

TEST_F(CryptTest, TileThirteenNeighboursAreRenumberedOnceInScanOrder)
{
	// Without tile 13 nothing changes; a second run after a first changes nothing either.
	FillLayout(22);
	MegaTileGrid[10][10] = 5;
	FixCryptTile13Neighbours();
	EXPECT_EQ(CountTile(22), 1599);
	FillLayout(13);
	MegaTileGrid[10][10] = 5;
	MegaTileGrid[30][30] = 137;
	FixCryptTile13Neighbours();
	std::vector<uint8_t> once(&MegaTileGrid[0][0], &MegaTileGrid[0][0] + sizeof(MegaTileGrid));
	FixCryptTile13Neighbours();
	EXPECT_EQ(std::vector<uint8_t>(&MegaTileGrid[0][0], &MegaTileGrid[0][0] + sizeof(MegaTileGrid)), once);

	// A 13 west of key 5 and north of key 10 takes the number of the key east of it.
	FillLayout(22);
	MegaTileGrid[20][20] = 13;
	MegaTileGrid[21][20] = 5;
	MegaTileGrid[20][21] = 10;
	FixCryptTile13Neighbours();
	EXPECT_EQ(MegaTileGrid[20][20], 203);

	// Row 0 holds no keys, only neighbours.
	FillLayout(13);
	MegaTileGrid[5][0] = 96;
	FixCryptTile13Neighbours();
	EXPECT_EQ(CountTile(13), 1599);
	FillLayout(13);
	MegaTileGrid[5][1] = 96;
	FixCryptTile13Neighbours();
	EXPECT_EQ(MegaTileGrid[5][0], 208);
}

TEST_F(CryptTest, TileVariantsDrawOncePerCandidateInsideTheScannedArea)
{
	// The last column is never a candidate, even with a chance of 100.
	FillLayout(22);
	MegaTileGrid[39][10] = 3;
	MegaTileGrid[38][10] = 3;
	ScatterCryptTileVariants112(100);
	EXPECT_EQ(MegaTileGrid[39][10], 3);
	EXPECT_EQ(MegaTileGrid[38][10], 114);

	// A chance of 0 changes nothing but draws once for each candidate cell.
	FillLayout(22);
	for (int i = 0; i < 7; ++i)
		MegaTileGrid[2 + i][2] = static_cast<uint8_t>(1 + i);
	MegaTileGrid[39][39] = 4; // outside the scan: no draw
	const std::vector<uint8_t> before(&MegaTileGrid[0][0], &MegaTileGrid[0][0] + sizeof(MegaTileGrid));
	SetGameRandomSeed(31);
	ScatterCryptTileVariants129(0);
	const uint32_t after = GetGameRandomState();
	EXPECT_EQ(std::vector<uint8_t>(&MegaTileGrid[0][0], &MegaTileGrid[0][0] + sizeof(MegaTileGrid)), before);
	SetGameRandomSeed(31);
	DiscardGameRandom(7);
	EXPECT_EQ(GetGameRandomState(), after);

	// After the first scattering at 100 the second finds no candidate and draws nothing.
	ScatterCryptTileVariants112(100);
	SetGameRandomSeed(31);
	ScatterCryptTileVariants129(100);
	EXPECT_EQ(GetGameRandomState(), 31U);
	EXPECT_EQ(MegaTileGrid[2][2], 112);
	EXPECT_EQ(MegaTileGrid[39][39], 4);
}

TEST_F(CryptTest, ModSetPieceThatDoesNotFitIsRefused)
{
	assets.AddOverride("nlevels\\l5data\\uberroom.dun", Dun::Filled(20, 20, 41).Bytes());
	assets.Install();
	const std::string message = FatalMessageOf([this] { Generate(24, 1, EntryFromAbove); });
	EXPECT_NE(message.find("uberroom.dun of 20 x 20 cells does not fit"), std::string::npos) << message;
}

} // namespace
} // namespace morvellian
