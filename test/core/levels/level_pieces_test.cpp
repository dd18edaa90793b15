// The level piece tables: which files each level type reads (and the town's fallback), the flag
// corrections, the refusal of files that do not fit, the piece micro order and the renumbering of the
// kept frames, and the piece shapes.
#include "levels/level_pieces.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/levels/level_test_support.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {
namespace {

// Writes each word low byte first, the byte order of the .min files: 0x3001 becomes the bytes 01
// 30.
std::string Words(const std::vector<uint16_t> &words)
{
	std::string bytes;
	for (const uint16_t word : words) {
		bytes.push_back(static_cast<char>(word & 0xFF));
		bytes.push_back(static_cast<char>(word >> 8));
	}
	return bytes;
}

/// A frame container whose frame k (1-based) is `sizes[k - 1]` bytes of the value k.
std::vector<uint8_t> CelData(const std::vector<size_t> &sizes)
{
	// The header is a frame count followed by one offset more than there are frames. For sizes {
	// 1024 } it takes 4 + 4 * 2 = 12 bytes, holding the count 1 and the offsets 12 and 1036.
	std::vector<uint8_t> cel(4 + 4 * (sizes.size() + 1));
	// Stores a little-endian 32-bit value. It captures the vector itself, not a pointer into it,
	// so it stays valid when the inserts below reallocate the storage.
	auto put = [&cel](size_t at, uint32_t value) {
		for (int b = 0; b < 4; ++b)
			cel[at + b] = static_cast<uint8_t>(value >> (8 * b));
	};
	put(0, static_cast<uint32_t>(sizes.size()));
	for (size_t k = 0; k < sizes.size(); ++k) {
		// Must come before the insert: at this moment the container's size is exactly where frame
		// k + 1 will start.
		put(4 + 4 * k, static_cast<uint32_t>(cel.size()));
		cel.insert(cel.end(), sizes[k], static_cast<uint8_t>(k + 1));
	}
	// The closing offset marks the end of the last frame; a frame's size is the difference between
	// its offset and the next one.
	put(4 + 4 * sizes.size(), static_cast<uint32_t>(cel.size()));
	return cel;
}

// Reads what CelData's `put` wrote. Going byte by byte gives the same result on any host byte
// order and at any alignment.
uint32_t ReadU32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
	    | (static_cast<uint32_t>(p[3]) << 24);
}

// Owns the frame data in the form LoadMinData is handed it. The load rewrites the data in place,
// so a test looks here afterwards to see which frames were kept.
struct LoadedCel {
	std::unique_ptr<uint8_t[]> data;
	size_t size = 0;
};

// Builds frames with CelData and copies them into an owned array, because LoadMinData works on a
// unique_ptr and a size rather than on a vector.
LoadedCel MakeCel(const std::vector<size_t> &sizes)
{
	const std::vector<uint8_t> cel = CelData(sizes);
	LoadedCel loaded { std::make_unique<uint8_t[]>(cel.size()), cel.size() };
	std::memcpy(loaded.data.get(), cel.data(), cel.size());
	return loaded;
}

// The piece tables and the level type are globals that outlive a test. SetUp zeroes the flags and
// micros so that entries a short file does not fill read as 0, and TearDown returns to the town
// for the tests that follow.
class LevelPiecesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::memset(PieceFlags, 0, sizeof(PieceFlags));
		std::memset(PieceMicros, 0, sizeof(PieceMicros));
	}
	void TearDown() override { CurrentLevelType = DTYPE_TOWN; }

	// Builds fresh frame data on every call, since an earlier load has already dropped and
	// renumbered frames in the old data. `frames` needs an entry for each frame number that the
	// level's .min file names.
	void LoadMin(int8_t levelType, const std::vector<size_t> &frames = { 1024 })
	{
		CurrentLevelType = levelType;
		cel = MakeCel(frames);
		LoadMinData(cel.data, cel.size, std::nullopt, microCount);
	}

	level_fixture::LevelAssets assets;
	LoadedCel cel;
	uint8_t microCount = 0;
};

// Every flag file is filled with 0x40, so a correction shows as a difference from that byte:
// cathedral piece 9 gains the bits 0x06 and reads 0x46, while hell piece 210 is cleared to 0.
// Entries still expected to be 0x40 show that a correction stays on its own piece and in its own
// level type; piece 170 changes in the caves but not in the catacombs.
TEST_F(LevelPiecesTest, EachLevelTypeReadsItsOwnFilesAndCorrectsItsFlags)
{
	const struct {
		int8_t type;
		const char *sol;
		const char *min;
		std::vector<std::pair<int, uint8_t>> corrected; ///< flag bytes after loading a file of 0x40 bytes
		uint8_t micros;
	} cases[] = {
		{ DTYPE_TOWN, "nlevels\\towndata\\town.sol", "nlevels\\towndata\\town.min", { { 9, 0x40 } }, 16 },
		{ DTYPE_CATHEDRAL, "levels\\l1data\\l1.sol", "levels\\l1data\\l1.min",
		    { { 9, 0x46 }, { 450, 0x46 }, { 27, 0x44 }, { 28, 0x44 }, { 24, 0x42 }, { 403, 0x42 }, { 10, 0x40 } }, 10 },
		{ DTYPE_CATACOMBS, "levels\\l2data\\l2.sol", "levels\\l2data\\l2.min", { { 9, 0x40 }, { 170, 0x40 } }, 10 },
		{ DTYPE_CAVES, "levels\\l3data\\l3.sol", "levels\\l3data\\l3.min", { { 170, 0x44 }, { 481, 0x41 }, { 487, 0x41 }, { 482, 0x40 } }, 10 },
		{ DTYPE_HELL, "levels\\l4data\\l4.sol", "levels\\l4data\\l4.min", { { 210, 0 }, { 211, 0x40 } }, 12 },
		{ DTYPE_HIVE, "nlevels\\l6data\\l6.sol", "nlevels\\l6data\\l6.min", { { 142, 0x40 }, { 210, 0x40 } }, 10 },
		{ DTYPE_CRYPT, "nlevels\\l5data\\l5.sol", "nlevels\\l5data\\l5.min", { { 142, 0 }, { 143, 0x40 } }, 10 },
	};
	for (const auto &c : cases) {
		assets.AddOverride(c.sol, std::string(MaxPieces, '\x40'));
		// One piece's worth of empty micros. Town and hell files hold 16 words per piece and the
		// others 10, and a file whose size is not a multiple of that is refused.
		assets.AddOverride(c.min, Words(std::vector<uint16_t>(c.type == DTYPE_HELL || c.type == DTYPE_TOWN ? 16 : 10, 0)));
	}
	assets.Install();
	for (const auto &c : cases) {
		SCOPED_TRACE(static_cast<int>(c.type));
		// SetUp runs once per test, not once per case, so the flags of the previous level type
		// have to be cleared here.
		std::memset(PieceFlags, 0, sizeof(PieceFlags));
		CurrentLevelType = c.type;
		ASSERT_TRUE(LoadLevelSOLData().has_value());
		for (const auto &[piece, value] : c.corrected)
			EXPECT_EQ(PieceFlags[piece], value) << "piece " << piece;
		cel = MakeCel({ 1024 });
		LoadMinData(cel.data, cel.size, std::nullopt, microCount);
		EXPECT_EQ(microCount, c.micros);
	}
}

TEST_F(LevelPiecesTest, TheTownPrefersTheNewFilesAndFallsBackToTheOldOnes)
{
	assets.AddOverride("levels\\towndata\\town.sol", std::string(4, '\x01'));
	assets.AddOverride("levels\\towndata\\town.min", Words(std::vector<uint16_t>(16, 0x0001)));
	assets.Install();
	CurrentLevelType = DTYPE_TOWN;
	ASSERT_TRUE(LoadLevelSOLData().has_value()) << "only the old files";
	EXPECT_EQ(PieceFlags[0], 0x01);
	LoadMin(DTYPE_TOWN);
	EXPECT_EQ(PieceMicros[0][0] & 0xFFF, 1);

	// Added after Install and with the old files still present, so the next loads have both to
	// choose from. The different flag bytes, 0x01 and 0x04, tell which file was read.
	assets.AddOverride("nlevels\\towndata\\town.sol", std::string(4, '\x04'));
	assets.AddOverride("nlevels\\towndata\\town.min", Words(std::vector<uint16_t>(16, 0x0002)));
	ASSERT_TRUE(LoadLevelSOLData().has_value());
	EXPECT_EQ(PieceFlags[0], 0x04) << "both present: the new ones";
	// The new file names frame 2, so the data needs two frames this time.
	LoadMin(DTYPE_TOWN, { 1024, 1024 });
	EXPECT_EQ(PieceMicros[0][0] & 0xFFF, 1) << "frame 2 alone is kept, as frame 1";
}

TEST_F(LevelPiecesTest, FilesThatCannotBeReadOrDoNotFitAreRefused)
{
	// Three ways not to fit: one flag byte too many, a size that is no multiple of the 20 bytes of
	// a ten-word piece, and one whole piece too many. The catacombs .sol and the hell .min are
	// left out on purpose, to be the files that cannot be opened.
	assets.AddOverride("levels\\l1data\\l1.sol", std::string(MaxPieces + 1, '\0'));
	assets.AddOverride("levels\\l2data\\l2.min", std::string(21, '\0'));
	assets.AddOverride("levels\\l3data\\l3.min", Words(std::vector<uint16_t>(10 * (MaxPieces + 1), 0)));
	assets.Install();

	CurrentLevelType = DTYPE_CATHEDRAL;
	auto tooLarge = LoadLevelSOLData();
	ASSERT_FALSE(tooLarge.has_value());
	EXPECT_NE(tooLarge.error().find("levels\\l1data\\l1.sol"), std::string::npos) << tooLarge.error();

	CurrentLevelType = DTYPE_CATACOMBS;
	auto missing = LoadLevelSOLData();
	ASSERT_FALSE(missing.has_value());
	EXPECT_NE(missing.error().find("Failed to open file:\nlevels\\l2data\\l2.sol"), std::string::npos) << missing.error();

	// Level types without piece files. The two loaders fail differently: LoadLevelSOLData returns
	// an error the caller can handle, while LoadMinData ends in a fatal error. No cel has been
	// made yet, so the type is refused even with null frame data.
	for (const int8_t type : { int8_t { DTYPE_NONE }, int8_t { 7 } }) {
		CurrentLevelType = type;
		EXPECT_EQ(LoadLevelSOLData().error(), "LoadLevelSOLData");
		EXPECT_NE(FatalMessageOf([this] { LoadMinData(cel.data, cel.size, std::nullopt, microCount); }).find("LoadMinData"), std::string::npos);
	}
	EXPECT_NE(FatalMessageOf([this] { LoadMin(DTYPE_CATACOMBS); }).find("File size does not align with type\nlevels\\l2data\\l2.min"),
	    std::string::npos);
	EXPECT_NE(FatalMessageOf([this] { LoadMin(DTYPE_CAVES); }).find("more than the 1379"), std::string::npos);
	EXPECT_NE(FatalMessageOf([this] { LoadMin(DTYPE_HELL); }).find("Failed to open file:\nlevels\\l4data\\l4.min"), std::string::npos);
}

TEST_F(LevelPiecesTest, MicrosAreStoredBottomRowFirstAndRenumberedToTheKeptFrames)
{
	// Piece 0, rows top first in the file: frames 9, 5 | 2, 1 | empty ... ; the type bits ride along.
	std::vector<uint16_t> piece(10, 0);
	piece[0] = 0x0009;
	piece[1] = 0x1005;
	piece[2] = 0x0002;
	piece[3] = 0x3001;
	piece[8] = 0x0002;
	piece[9] = 0x0001;
	assets.AddOverride("levels\\l2data\\l2.min", Words(piece));
	assets.Install();
	// Twelve frames, of which the piece uses only four, so that there are gaps to close when the
	// kept frames are renumbered.
	LoadMin(DTYPE_CATACOMBS, std::vector<size_t>(12, 1024));

	// Table j takes file word 8 + (j & 1) - (j & 14): the file's bottom row lands first.
	EXPECT_EQ(PieceMicros[0][0], 0x0002);
	EXPECT_EQ(PieceMicros[0][1], 0x0001);
	// Position 6 takes word 8 + 0 - 6 = 2 and position 7 takes word 8 + 1 - 6 = 3. Frames 1 and 2
	// keep their numbers, and the type bits 0x3000 stay in place.
	EXPECT_EQ(PieceMicros[0][6], 0x0002);
	EXPECT_EQ(PieceMicros[0][7], 0x3001);
	// Frames 1, 2, 5, 9 are kept: 5 becomes 3 and 9 becomes 4.
	EXPECT_EQ(PieceMicros[0][8], 0x0004);
	// Word 1 was 0x1005: frame 5 is the third kept frame, so only the low 12 bits change and the
	// word becomes 0x1003.
	EXPECT_EQ(PieceMicros[0][9], 0x1003);

	ASSERT_EQ(ReadU32(cel.data.get()), 4u) << "only the used frames remain";
	// CelData fills each frame with its own number, so the first byte of a kept frame tells which
	// frame it was before renumbering.
	const uint8_t firstBytes[] = { 1, 2, 5, 9 };
	for (uint32_t k = 0; k < 4; ++k)
		EXPECT_EQ(cel.data[ReadU32(cel.data.get() + 4 + 4 * k)], firstBytes[k]) << "frame " << k + 1;
}

// Position 14 lies beyond the twelve micros that are reported, yet its frame number must be
// translated too. Frames 3 and 7 are kept and become 1 and 2; a loop that stopped at twelve would
// leave position 14 without its new number.
TEST_F(LevelPiecesTest, HellUsesTwelveMicrosButRenumbersAllSixteenWords)
{
	std::vector<uint16_t> piece(16, 0);
	piece[0] = 0x0007;  // table position 14
	piece[15] = 0x0003; // table position 1
	assets.AddOverride("levels\\l4data\\l4.min", Words(piece));
	assets.Install();
	LoadMin(DTYPE_HELL, std::vector<size_t>(8, 1024));
	EXPECT_EQ(microCount, 12);
	EXPECT_EQ(PieceMicros[0][1], 1);
	EXPECT_EQ(PieceMicros[0][14], 2);
}

TEST_F(LevelPiecesTest, PieceShapesFollowTheirMicrosAndFlags)
{
	// Frame 1: a run-coded micro whose highest opaque pixel is in row 3 (1-based); frame 2: no opaque pixel.
	std::vector<uint8_t> coded;
	// The 64 skipped pixels fill two rows of 32, so the four opaque ones land in the third row.
	coded.push_back(static_cast<uint8_t>(-64));
	coded.push_back(4);
	coded.insert(coded.end(), 4, 9);
	coded.push_back(static_cast<uint8_t>(-60));
	const std::vector<uint8_t> empty { static_cast<uint8_t>(-128), static_cast<uint8_t>(-128) };
	std::vector<uint8_t> cel = CelData({ coded.size(), empty.size() });
	// CelData has already laid out frames of exactly these sizes, so overwriting their filler
	// bytes leaves the offsets correct.
	std::memcpy(cel.data() + ReadU32(cel.data() + 4), coded.data(), coded.size());
	std::memcpy(cel.data() + ReadU32(cel.data() + 8), empty.data(), empty.size());

	// The type sits above the 12 bits of the frame number: type 5 with frame 9 is 0x5009.
	const auto micro = [](int type, int frame) { return static_cast<uint16_t>(type << 12 | frame); };
	// Positions run two to a row from the bottom, 32 pixels a row. A square at position 4 tops out
	// at 3 * 32 = 96, and coded frame 1 at position 2 reaches 32 + 3 = 35. Frame 9 is not in the
	// two-frame data, so the types used with it get their height from the type alone: 31 rows for
	// types 2 and 3, which makes 32 + 31 = 63 at position 3.
	const struct {
		const char *name;
		std::vector<std::pair<int, uint16_t>> micros; ///< position, word
		uint8_t flags;
		PieceShape shape;
	} cases[] = {
		{ "nothing at all", {}, 0, { 0, 0, PieceKind::Empty, 0 } },
		{ "empty bottom row: the height counts every row", { { 4, micro(0, 9) } }, 0, { 96, 0, PieceKind::Empty, 0 } },
		{ "open floor: the floor row does not count", { { 0, micro(1, 1) }, { 1, micro(1, 1) } }, 0, { 0, 0, PieceKind::Open, 0 } },
		{ "open floor with a coded micro above", { { 0, micro(0, 9) }, { 2, micro(1, 1) } }, 0, { 35, 0, PieceKind::Open, 0 } },
		{ "a coded micro without opaque pixels is skipped", { { 0, micro(0, 9) }, { 2, micro(1, 2) } }, 0, { 0, 0, PieceKind::Open, 0 } },
		{ "a frame past the data is skipped", { { 0, micro(0, 9) }, { 2, micro(6, 40) } }, 0, { 0, 0, PieceKind::Open, 0 } },
		{ "solid block of squares", { { 0, micro(0, 9) }, { 1, micro(0, 9) } }, PieceSolid, { 32, 3, PieceKind::SolidBlock, 0 } },
		{ "solid with a left trapezoid", { { 0, micro(4, 9) }, { 1, micro(2, 9) } }, PieceSolid, { 32, 2, PieceKind::WallFace, 0 } },
		{ "solid with a right trapezoid", { { 0, micro(2, 9) }, { 1, micro(5, 9) }, { 3, micro(3, 9) } }, PieceSolid,
		    { 63, 1, PieceKind::WallFace, 0 } },
		{ "wall face flags", { { 0, micro(2, 9) }, { 1, micro(3, 9) } }, PieceSolid | PieceLeftWallFace | PieceRightWallFace,
		    { 31, 3, PieceKind::WallFace, 0 } },
		{ "walkable but blocks missiles", { { 0, micro(0, 9) } }, PieceBlocksMissiles, { 32, 0, PieceKind::MissileBlock, 0 } },
	};
	for (const auto &c : cases) {
		// Zeroed for each case, so the positions a case does not list are empty micros.
		uint16_t micros[MaxPieceMicros] = {};
		for (const auto &[position, word] : c.micros)
			micros[position] = word;
		EXPECT_EQ(ComputePieceShape(cel.data(), cel.size(), micros, c.flags, 10), c.shape) << c.name;
	}
	uint16_t tall[MaxPieceMicros] = {};
	tall[0] = micro(0, 9);
	tall[15] = micro(0, 9);
	// Position 15 is in the eighth row, whose top would be 8 * 32 = 256.
	EXPECT_EQ(ComputePieceShape(cel.data(), cel.size(), tall, 0, 16).height, 255) << "capped";
	EXPECT_EQ(ComputePieceShape(cel.data(), cel.size(), tall, 0, 1).kind, PieceKind::Empty) << "fewer than two micros";
}

// Each overlay piece looks up a frame of the special sprite list: piece 11 uses frame 1 and piece
// 10 frame 2. The 40-pixel sprite yields 8, whereas the 20-pixel one yields 64, the same value as
// a frame past the list or no list at all.
TEST_F(LevelPiecesTest, TheCathedralsOverlayPiecesTakeTheirSpriteHeights)
{
	const auto frame = [](unsigned height) {
		return clx_fixture::EncodeFrame({ 2, height, std::vector<uint8_t>(2 * height, 1) }, std::nullopt);
	};
	const std::vector<std::vector<uint8_t>> frames { frame(40), frame(20) };
	const std::vector<uint8_t> list = clx_fixture::MakeList(frames);
	assets.AddOverride("levels\\l1data\\l1.min", Words(std::vector<uint16_t>(10, 0)));
	assets.Install();
	CurrentLevelType = DTYPE_CATHEDRAL;
	cel = MakeCel({ 1024 });
	LoadMinData(cel.data, cel.size, ClxSpriteList(list.data()), microCount);
	EXPECT_EQ(GetPieceShape(11).specialHeight, 8) << "frame 1: 40 pixels";
	EXPECT_EQ(GetPieceShape(10).specialHeight, 64) << "frame 2: 20 pixels";
	EXPECT_EQ(GetPieceShape(252).specialHeight, 64) << "frame 3 is past the list";
	EXPECT_EQ(GetPieceShape(12).specialHeight, 0) << "no overlay";
	EXPECT_EQ(SpecialSpriteHeight(ClxSpriteList(list.data()), 0), 0);

	// Loading again without sprites replaces the shapes, so piece 11 goes from 8 to 64. The same
	// cel can be reused because the file's words are all 0 and name no frame.
	LoadMinData(cel.data, cel.size, std::nullopt, microCount);
	EXPECT_EQ(GetPieceShape(11).specialHeight, 64) << "no sprite list";
	// MaxPieces is the first number past the table; such numbers give an empty shape instead of
	// reading out of bounds.
	EXPECT_EQ(GetPieceShape(MaxPieces), PieceShape {});
	EXPECT_EQ(GetPieceShape(0xFFFF), PieceShape {});
}

TEST_F(LevelPiecesTest, TileTestsReadThePieceFlagsInsideTheMap)
{
	PieceFlags[7] = PieceSolid;
	PieceMap[5][6] = 7;
	PieceMap[5][7] = 8;
	EXPECT_TRUE(IsTileSolid({ 5, 6 }));
	EXPECT_FALSE(IsTileNotSolid({ 5, 6 }));
	EXPECT_TRUE(IsTileNotSolid({ 5, 7 }));
	// Both tests are false outside the map, so neither can be replaced by the negation of the
	// other. The last valid coordinate is 111.
	for (const Point outside : { Point { 112, 5 }, Point { -1, 0 } }) {
		EXPECT_FALSE(IsTileSolid(outside));
		EXPECT_FALSE(IsTileNotSolid(outside));
	}
	// SetUp clears the flags and micros but not the map, so the test puts these cells back itself.
	PieceMap[5][6] = 0;
	PieceMap[5][7] = 0;
}

} // namespace
} // namespace morvellian
