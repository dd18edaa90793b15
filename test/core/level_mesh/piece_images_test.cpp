// Piece images and the tiles cut from them: opacity by the two backgrounds, the floor diamond and the
// foliage of the two variants, frames the renderer must not read, ids past the table; floor squares, wall
// tiles (faces, the wall-like and brightness tests, unskewing and hole filling), tree and roof tiles, and
// the piece measurements.
#include <array>

#include "core/level_mesh/level_mesh_fixture.hpp"
#include "levels/level_pieces.hpp"

namespace morvellian {
namespace {

using namespace level_art_fixture;
using Rows = std::array<std::array<uint8_t, 32>, 32>;

/// A run-coded square whose pixel (column c, row r from the bottom) is `colour(c, r)`.
template <typename Colour>
Rows SquareRows(Colour &&colour)
{
	Rows rows {};
	for (int r = 0; r < 32; ++r)
		for (int c = 0; c < 32; ++c)
			rows[r][c] = static_cast<uint8_t>(colour(c, r));
	return rows;
}

std::array<uint8_t, 4> PixelOf(const AtlasTile &tile, int width, int x, int y)
{
	std::array<uint8_t, 4> rgba;
	std::memcpy(rgba.data(), &tile.pixels[(static_cast<size_t>(y) * width + x) * 4], 4);
	return rgba;
}

int OpaqueCount(const PieceImage &image)
{
	int count = 0;
	for (const uint8_t o : image.opacity)
		count += o;
	return count;
}

// Pieces added for these tests.
constexpr int ZeroAndFull = 200;   ///< solid: colour 0 on the left, 255 on the right
constexpr int Foliage = 201;       ///< walkable: a see-through floor frame with foliage above its diamond
constexpr int Malformed = 202;     ///< solid: a run-coded frame whose runs pass its row
constexpr int LeftHalfFloor = 203; ///< walkable: only the left floor triangle
constexpr int Columns15 = 204;     ///< solid: face 0 opaque in 15 columns
constexpr int Columns16 = 205;
constexpr int Grey13 = 206;      ///< solid: 3R + 6G + B = 130
constexpr int Grey14 = 207;      ///< 140
constexpr int NoRightFace = 208; ///< solid without a right face
constexpr int Holed = 209;       ///< solid: one hole in face 0, a lighter texel left of it
constexpr int DarkSpots = 210;   ///< solid: a roof window with texels of index 0 and of grey 5
constexpr int LastPiece = 1378;

class PieceImagesTest : public LevelMeshTest {
public:
	void SetUp() override
	{
		LevelMeshTest::SetUp();
		LoadArt(DTYPE_CATHEDRAL, [](LevelArt &art) {
			const uint16_t zero = art.AddSquare(0);
			const uint16_t full = art.AddSquare(255);
			std::vector<uint16_t> zeroAndFull;
			for (int i = 0; i < 10; ++i)
				zeroAndFull.push_back(Micro(i % 2 == 0 ? zero : full, 0));
			art.SetPiece(ZeroAndFull, PieceSolid, zeroAndFull);

			// Floor (colour 60) in the diamond, foliage (colour 77) in the upper 16 rows.
			const uint16_t leaves = art.AddTransparentSquare(SquareRows([](int c, int r) {
				const int half = r < 16 ? r + 1 : 31 - r;
				const bool diamond = c >= 32 - 2 * half;
				return r >= 16 ? (c % 2 == 0 ? 77 : 0) : (diamond ? 60 : 0);
			}));
			const uint16_t right = art.AddTriangle(false, FloorColour);
			art.SetPiece(Foliage, 0, { Micro(leaves, 1), Micro(right, 3) });

			std::vector<uint8_t> bad { 0x7F };
			bad.insert(bad.end(), 127, 33);
			const uint16_t broken = art.AddRawFrame(bad);
			art.SetPiece(Malformed, PieceSolid, { Micro(broken, 1), Micro(broken, 1) });

			art.SetPiece(LeftHalfFloor, 0, { Micro(art.AddTriangle(true, 80), 2), 0 });

			auto columns = [&art](int k) {
				const uint16_t left = art.AddTransparentSquare(SquareRows([k](int c, int) { return c < k ? 150 : 0; }));
				const uint16_t rightSquare = art.AddSquare(150);
				std::vector<uint16_t> micros;
				for (int i = 0; i < 10; ++i)
					micros.push_back(Micro(i % 2 == 0 ? left : rightSquare, i % 2 == 0 ? 1 : 0));
				return micros;
			};
			art.SetPiece(Columns15, PieceSolid, columns(15));
			art.SetPiece(Columns16, PieceSolid, columns(16));
			art.SetPiece(Grey13, PieceSolid, std::vector<uint16_t>(10, Micro(art.AddSquare(13), 0)));
			art.SetPiece(Grey14, PieceSolid, std::vector<uint16_t>(10, Micro(art.AddSquare(14), 0)));
			const uint16_t wall = art.AddSquare(WallAColour);
			std::vector<uint16_t> noRight(10, Micro(wall, 0));
			noRight[1] = Micro(art.AddTriangle(false, WallAColour), 3);
			art.SetPiece(NoRightFace, PieceSolid, noRight);

			// Face 0 of micro 4 (image rows 64..95 from the bottom): a hole at column 5, row 10 of the micro,
			// with a texel of colour 150 to its left.
			const uint16_t holed = art.AddTransparentSquare(SquareRows([](int c, int r) {
				if (r == 10 && c == 5)
					return 0;
				return r == 10 && c == 4 ? 150 : WallAColour;
			}));
			std::vector<uint16_t> holedMicros(10, Micro(wall, 0));
			holedMicros[4] = Micro(holed, 1);
			art.SetPiece(Holed, PieceSolid, holedMicros);

			const uint16_t spots = art.AddTransparentSquare(SquareRows([](int c, int r) {
				if (c == 0 && r == 31)
					return 5;
				return c == 1 && r == 31 ? 0 : 100;
			}));
			std::vector<uint16_t> spotMicros(10, Micro(wall, 0));
			spotMicros[8] = Micro(spots, 1);
			art.SetPiece(DarkSpots, PieceSolid, spotMicros);

			art.SetPiece(LastPiece, PieceSolid, std::vector<uint16_t>(10, Micro(wall, 0)));
		});
		wallTexelHeight = 160;
	}
};

TEST_F(PieceImagesTest, OpacityComesFromTwoBackgroundsAndAnImageIsDrawnOnce)
{
	const PieceImage &image = GetPieceImage(ZeroAndFull, 0);
	ASSERT_EQ(image.height, 160);
	EXPECT_EQ(OpaqueCount(image), 64 * 160) << "colours 0 and 255 are opaque where they are drawn";
	EXPECT_EQ(image.indexes[0], 0);
	EXPECT_EQ(image.indexes[63], 255);
	EXPECT_EQ(&GetPieceImage(ZeroAndFull, 0), &image);
	EXPECT_EQ(OpaqueCount(GetPieceImage(piece::Void, 0)), 0);
	EXPECT_EQ(OpaqueCount(GetPieceImage(Malformed, 0)), 0) << "a frame whose runs pass its row is left out";
}

TEST_F(PieceImagesTest, TheVariantsDifferByTheFloorDiamondAndBothKeepTheFoliage)
{
	const PieceImage &withFloor = GetPieceImage(Foliage, 0);
	const PieceImage &withoutFloor = GetPieceImage(Foliage, 1);
	auto at = [](const PieceImage &image, int x, int rowFromBottom) {
		const size_t i = static_cast<size_t>(image.height - 1 - rowFromBottom) * 64 + x;
		return image.opacity[i] != 0 ? image.indexes[i] : -1;
	};
	// The diamond's left half: its widest row is the 16th from the bottom.
	EXPECT_EQ(at(withFloor, 31, 0), 60);
	EXPECT_EQ(at(withFloor, 1, 15), 60);
	EXPECT_EQ(at(withFloor, 40, 15), FloorColour) << "the right triangle";
	EXPECT_EQ(at(withoutFloor, 31, 0), -1);
	EXPECT_EQ(at(withoutFloor, 40, 15), -1);
	// The foliage stands 16 rows up, on every other column, in both variants.
	for (const PieceImage *image : { &withFloor, &withoutFloor }) {
		EXPECT_EQ(at(*image, 0, 16), 77);
		EXPECT_EQ(at(*image, 1, 16), -1);
		EXPECT_EQ(at(*image, 30, 31), 77);
	}
}

TEST_F(PieceImagesTest, IdsPastTheTableGiveAnEmptyImageAndLeaveTheLastPieceAlone)
{
	const PieceImage &outside = GetPieceImage(2000, 0);
	EXPECT_TRUE(outside.loaded);
	EXPECT_EQ(outside.height, 160);
	EXPECT_EQ(OpaqueCount(outside), 0);
	EXPECT_EQ(OpaqueCount(GetPieceImage(LastPiece, 0)), 64 * 160);
	EXPECT_EQ(OpaqueCount(GetPieceImage(2000, 0)), 0);
	const AtlasTile &square = FloorSquares[GetFloorSquareTile(2000)];
	EXPECT_EQ(PixelOf(square, 32, 16, 16), (std::array<uint8_t, 4> { 8, 8, 8, 255 }));
	EXPECT_EQ(GetWallTile(2000, 0), -1);
}

TEST_F(PieceImagesTest, FloorSquaresFillWhatTheDiamondLacks)
{
	const struct {
		const char *name;
		int piece;
		std::array<uint8_t, 4> topRight; ///< a texel from the right triangle
		std::array<uint8_t, 4> bottomLeft;
	} cases[] = {
		{ "full diamond", piece::Floor, Grey(FloorColour), Grey(FloorColour) },
		{ "empty diamond", piece::Void, { 8, 8, 8, 255 }, { 8, 8, 8, 255 } },
		{ "left half: the rest takes half the mean", LeftHalfFloor, Grey(40), Grey(80) },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const int index = GetFloorSquareTile(c.piece);
		EXPECT_EQ(GetFloorSquareTile(c.piece), index) << "cut once per rebuild";
		const AtlasTile &square = FloorSquares[index];
		EXPECT_EQ(square.kind, 0);
		EXPECT_EQ(square.height, 32);
		EXPECT_EQ(PixelOf(square, 32, 31, 0), c.topRight);
		EXPECT_EQ(PixelOf(square, 32, 0, 31), c.bottomLeft);
	}
}

TEST_F(PieceImagesTest, AWallFaceMustExistBeWallLikeAndBrightEnough)
{
	const struct {
		const char *name;
		int piece;
		int face;
		bool tile;
	} cases[] = {
		{ "16 wall-like columns", Columns16, 0, true },
		{ "15 wall-like columns", Columns15, 0, false },
		{ "full right face of the same piece", Columns15, 1, true },
		{ "brightness 130", Grey13, 0, false },
		{ "brightness 140", Grey14, 0, true },
		{ "no right face", NoRightFace, 1, false },
		{ "left face", NoRightFace, 0, true },
		{ "no art", piece::Void, 0, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const size_t walls = WallTiles.size();
		const int index = GetWallTile(c.piece, c.face);
		EXPECT_EQ(index >= 0, c.tile);
		EXPECT_EQ(GetWallTile(c.piece, c.face), index) << "a result, failed or not, is cut once";
		EXPECT_EQ(WallTiles.size(), walls + (c.tile ? 1 : 0));
		EXPECT_EQ(WallTileUse.size(), WallTiles.size());
	}
}

TEST_F(PieceImagesTest, AWallTileStandsUnskewedAtTheBottomOfItsCellWithItsHolesFilled)
{
	const AtlasTile &tile = WallTiles[GetWallTile(Holed, 0)];
	ASSERT_EQ(tile.kind, 1);
	// The face's columns climb half a row per column; the 21st lowest top is 154 rows up.
	ASSERT_EQ(tile.height, 155);
	ASSERT_EQ(tile.pixels.size(), 32u * 160 * 4);
	for (const int x : { 0, 17, 31 }) {
		EXPECT_EQ(PixelOf(tile, 32, x, 159), Grey(WallAColour)) << x;
		EXPECT_EQ(PixelOf(tile, 32, x, 160 - 155), Grey(WallAColour)) << x;
		EXPECT_EQ(PixelOf(tile, 32, x, 160 - 156)[3], 0) << "above the content " << x;
	}
	// The hole at image column 5, 64 + 10 rows up: face row j = 74 - 5 / 2 = 72, tile row 159 - 72.
	EXPECT_EQ(PixelOf(tile, 32, 4, 87), Grey(150));
	EXPECT_EQ(PixelOf(tile, 32, 5, 87), Grey(150)) << "a hole takes its row's nearest texel, left first";
	EXPECT_EQ(PixelOf(tile, 32, 6, 87), Grey(WallAColour));
	// Column 31's base is 15 rows up: the top of its face lies below the content and takes its row's nearest texel.
	EXPECT_EQ(PixelOf(tile, 32, 31, 160 - 155), Grey(WallAColour));
}

TEST_F(PieceImagesTest, TreeTilesKeepTheLowestRowsOfTheOtherVariant)
{
	LoadArt(DTYPE_TOWN, [](LevelArt &art) {
		std::vector<uint16_t> micros { Micro(art.AddTriangle(true, FloorColour), 2), Micro(art.AddTriangle(false, FloorColour), 3) };
		for (int row = 1; row < 8; ++row) {
			const uint16_t square = art.AddSquare(static_cast<uint8_t>(100 + row));
			micros.push_back(Micro(square, 0));
			micros.push_back(Micro(square, 0));
		}
		art.SetPiece(300, 0, micros);
	});
	ASSERT_EQ(GetPieceImage(300, 0).height, 256);
	wallTexelHeight = 160;
	int rows = 0;
	const AtlasTile &tile = TreeTiles[GetTreeTile(300, 0, rows)];
	EXPECT_EQ(rows, 160);
	EXPECT_EQ(tile.kind, 2);
	EXPECT_EQ(tile.height, 160);
	EXPECT_EQ(PixelOf(tile, 64, 10, 159)[3], 0) << "tree variant 0 is the piece without its floor";
	EXPECT_EQ(PixelOf(tile, 64, 10, 127), Grey(101));
	EXPECT_EQ(PixelOf(tile, 64, 63, 0), Grey(104)) << "the top row is the image's row 96: micro row 4";
	EXPECT_EQ(PixelOf(TreeTiles[GetTreeTile(300, 1, rows)], 64, 31, 159), Grey(FloorColour));
}

TEST_F(PieceImagesTest, RoofTilesAndPieceMeasurements)
{
	// The window's top row holds a texel of grey 5 and one of index 0; both take the mean of the rest.
	const AtlasTile &roof = FloorSquares[GetRoofTile({ DarkSpots, 0, 0 })];
	EXPECT_EQ(PixelOf(roof, 32, 0, 0), Grey(100));
	EXPECT_EQ(PixelOf(roof, 32, 1, 0), Grey(100));
	EXPECT_EQ(PixelOf(roof, 32, 2, 0), Grey(100));
	EXPECT_EQ(GetRoofTile({ DarkSpots, 0, 0 }), GetRoofTile({ DarkSpots, 2, 0 })) << "crops are keyed by x / 4";
	EXPECT_EQ(CountBrightTexels(GetPieceImage(DarkSpots, 0), 0, 0), 1022);

	const PieceStats wall = MeasurePieceStats(piece::WallA);
	EXPECT_EQ(wall.opaqueHeight, 160);
	EXPECT_EQ(wall.opaqueAboveFloor, 64 * 128);
	EXPECT_FLOAT_EQ(wall.density, 1.0F);
	EXPECT_FLOAT_EQ(wall.meanRed, WallAColour);
	const PieceStats floor = MeasurePieceStats(piece::Floor);
	EXPECT_EQ(floor.opaqueHeight, 31);
	EXPECT_FLOAT_EQ(floor.density, 0.0F);

	EXPECT_TRUE(IsBlockLikePiece(piece::WallA));
	EXPECT_FALSE(IsBlockLikePiece(piece::Floor));
	EXPECT_FALSE(IsBlockLikePiece(piece::Void));
}

} // namespace
} // namespace morvellian
