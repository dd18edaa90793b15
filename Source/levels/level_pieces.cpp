/*
 * Loads the current level type's piece flags and micro table into fixed global arrays, derives a
 * shape for each piece, and answers solidity questions about map tiles. The flags have to be in
 * place before `LoadMinData` runs, because it hands them to the re-encoder and bases the shapes on
 * them. Within that load the frames are listed, re-encoded and renumbered before any shape is
 * measured, since measuring looks frames up by their new numbers.
 */
#include "levels/level_pieces.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "data/frame_shifts.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "hd_packs/dungeon_cels.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

uint8_t PieceFlags[MaxPieces];
uint16_t PieceMicros[MaxPieces][MaxPieceMicros];
uint8_t MicroTileCount;

namespace {

PieceShape PieceShapes[MaxPieces];
const PieceShape NoShape {};

// Indexed by level type, so the rows must stay in the order of the `DTYPE_` values 0 to 6. Hell
// stores 16 words per piece, but only the first 12 slots count towards a shape.
constexpr LevelPieceFiles LevelTypeFiles[] = {
	{ "nlevels\\towndata\\town.min", "levels\\towndata\\town.min", "nlevels\\towndata\\town.sol", "levels\\towndata\\town.sol",
	    "levels\\towndata\\automap.amp", 16, 16 },
	{ "levels\\l1data\\l1.min", nullptr, "levels\\l1data\\l1.sol", nullptr, "levels\\l1data\\l1.amp", 10, 10 },
	{ "levels\\l2data\\l2.min", nullptr, "levels\\l2data\\l2.sol", nullptr, "levels\\l2data\\l2.amp", 10, 10 },
	{ "levels\\l3data\\l3.min", nullptr, "levels\\l3data\\l3.sol", nullptr, "levels\\l3data\\l3.amp", 10, 10 },
	{ "levels\\l4data\\l4.min", nullptr, "levels\\l4data\\l4.sol", nullptr, "levels\\l4data\\l4.amp", 12, 16 },
	// The nest reads the l6 files and the crypt the l5 files.
	{ "nlevels\\l6data\\l6.min", nullptr, "nlevels\\l6data\\l6.sol", nullptr, "nlevels\\l6data\\l6.amp", 10, 10 },
	{ "nlevels\\l5data\\l5.min", nullptr, "nlevels\\l5data\\l5.sol", nullptr, "nlevels\\l5data\\l5.amp", 10, 10 },
};

/// Flag bytes that the level types' .sol files get wrong.
void CorrectPieceFlags(int8_t levelType)
{
	// Most cases add bits with |= so that the file's other flags survive; the hell and crypt
	// entries are cleared whole.
	switch (levelType) {
	case DTYPE_CATHEDRAL:
		for (const int piece : { 9, 15, 16, 20, 21, 51, 56, 58, 61, 63, 65, 72, 208, 247, 253, 257, 323, 450 })
			PieceFlags[piece] |= PieceBlocksLight | PieceBlocksMissiles;
		PieceFlags[27] |= PieceBlocksMissiles;
		PieceFlags[28] |= PieceBlocksMissiles;
		PieceFlags[24] |= PieceBlocksLight;
		PieceFlags[403] |= PieceBlocksLight;
		break;
	case DTYPE_CAVES:
		PieceFlags[170] |= PieceBlocksMissiles;
		PieceFlags[481] |= PieceSolid;
		PieceFlags[487] |= PieceSolid;
		break;
	case DTYPE_HELL: PieceFlags[210] = 0; break;
	case DTYPE_CRYPT: PieceFlags[142] = 0; break;
	default: break;
	}
}

/// The cathedral pieces that carry an overlay sprite, with its 1-based frame.
// clang-format off
constexpr std::array<std::pair<int, int>, 16> CathedralSpecialPieces { {
	{ 11, 1 }, { 70, 1 }, { 320, 1 }, { 210, 1 }, { 340, 1 }, { 417, 1 }, { 10, 2 }, { 248, 2 }, { 324, 2 }, { 343, 2 },
	{ 330, 2 }, { 420, 2 }, { 252, 3 }, { 254, 4 }, { 258, 5 }, { 266, 6 },
} };
// clang-format on

uint8_t MicroType(uint16_t word)
{
	return static_cast<uint8_t>((word >> 12) & 7);
}

/// The 1-based number of the highest row of a run-coded micro that holds an opaque pixel, 0 for none.
int MeasureCodedMicroHeight(const uint8_t *celData, size_t celSize, uint16_t frame)
{
	const std::span<const uint8_t> bytes = DungeonFrameBytes(celData, celSize, frame);
	int highest = 0;
	size_t at = 0;
	int pixel = 0;
	// A negative control byte skips that many clear pixels, a positive one is followed by that
	// many pixel bytes, and zero ends the data. Pixels count from the bottom row, 32 to a row:
	// after a skip of 40, a run of 10 gives (40 + 10 - 1) / 32 = 1, so the height is 2.
	while (pixel < 32 * 32 && at < bytes.size()) {
		const auto control = static_cast<int8_t>(bytes[at++]);
		if (control == 0)
			break;
		if (control < 0) {
			pixel -= control;
			continue;
		}
		if (static_cast<size_t>(control) > bytes.size() - at)
			break;
		highest = std::max(highest, std::min((pixel + control - 1) / 32, 31) + 1);
		at += static_cast<size_t>(control);
		pixel += control;
	}
	return highest;
}

void ComputePieceShapes(const uint8_t *celData, size_t celSize, int microCount, int8_t levelType, std::optional<ClxSpriteList> specialSprites)
{
	// Each shape is replaced whole, which also sets a `specialHeight` from an earlier cathedral
	// level back to 0.
	for (int i = 0; i < MaxPieces; ++i)
		PieceShapes[i] = ComputePieceShape(celData, celSize, PieceMicros[i], PieceFlags[i], microCount);
	if (levelType != DTYPE_CATHEDRAL)
		return;
	for (const auto &[piece, frame] : CathedralSpecialPieces) {
		const int height = SpecialSpriteHeight(specialSprites, frame);
		// A sprite 160 pixels high gives 128; one of 32 or less, or a missing one (height 0),
		// gives 64.
		PieceShapes[piece].specialHeight = height > 32 ? static_cast<uint8_t>(std::min(height - 32, 254)) : 64;
	}
}

} // namespace

const LevelPieceFiles *PieceFilesForLevelType(int8_t levelType)
{
	if (levelType < 0 || levelType >= static_cast<int8_t>(std::size(LevelTypeFiles)))
		return nullptr;
	return &LevelTypeFiles[levelType];
}

std::expected<void, std::string> LoadLevelSOLData()
{
	const LevelPieceFiles *files = PieceFilesForLevelType(CurrentLevelType);
	if (files == nullptr)
		return std::unexpected(std::string("LoadLevelSOLData"));
	const std::span<std::byte> table(reinterpret_cast<std::byte *>(PieceFlags), sizeof(PieceFlags));
	std::expected<void, std::string> read = ReadFileIntoBuffer(files->flags, table);
	if (!read && files->flagsFallback != nullptr)
		read = ReadFileIntoBuffer(files->flagsFallback, table);
	if (!read)
		return read;
	// Must follow the read, which would overwrite the corrections.
	CorrectPieceFlags(CurrentLevelType);
	return {};
}

void LoadMinData(std::unique_ptr<uint8_t[]> &celData, size_t &celSize, std::optional<ClxSpriteList> specialSprites, uint8_t &microTileCount)
{
	const LevelPieceFiles *files = PieceFilesForLevelType(CurrentLevelType);
	if (files == nullptr)
		FatalError("LoadMinData");
	microTileCount = files->microsPerPiece;
	const int wordsPerPiece = files->wordsPerPiece;

	size_t wordCount = 0;
	const char *path = files->pieces;
	auto words = ReadWholeFile<uint16_t>(path, &wordCount);
	if (!words && files->piecesFallback != nullptr) {
		path = files->piecesFallback;
		words = ReadWholeFile<uint16_t>(path, &wordCount);
	}
	if (!words)
		FatalError(words.error());
	const size_t pieceCount = wordCount / wordsPerPiece;
	// The loops below index `PieceMicros` and `PieceFlags` by piece without a further check, so
	// they depend on this limit.
	if (pieceCount > MaxPieces)
		FatalError(fmt::format("The piece table {} holds {} pieces, more than the {} a level type can have.", path, pieceCount, MaxPieces));

	// The file stores a piece's rows top row first; the table bottom row first, left and right kept.
	std::vector<DungeonFrameInfo> used;
	// One bit for every value of the 12-bit frame number. A frame shared by several micros is
	// listed once, with the slot, type and piece flags of its first use.
	std::bitset<4096> seen;
	for (size_t i = 0; i < pieceCount; ++i) {
		const uint16_t *file = words->get() + i * wordsPerPiece;
		for (int j = 0; j < wordsPerPiece; ++j) {
			// With 10 words per piece, slots 0 and 1 take file words 8 and 9, slots 2 and 3 take 6
			// and 7, and slots 8 and 9 take 0 and 1.
			const uint16_t word = file[wordsPerPiece - 2 + (j & 1) - (j & 14)];
			PieceMicros[i][j] = word;
			const uint16_t frame = word & 0xFFF;
			if (word == 0 || seen.test(frame))
				continue;
			seen.set(frame);
			used.push_back({ frame, static_cast<uint8_t>(j), MicroType(word), PieceFlags[i] });
		}
	}
	std::sort(used.begin(), used.end(), [](const DungeonFrameInfo &a, const DungeonFrameInfo &b) { return a.frame < b.frame; });
	ReencodeDungeonCels(celData, celSize, used);

	const std::vector<FrameShift> shifts = ComputeFrameShifts(std::span<const DungeonFrameInfo>(used));
	// Without shifts the frame numbers stay as they are. Otherwise only the low 12 bits change and
	// the micro type above them is kept.
	if (!shifts.empty()) {
		for (size_t i = 0; i < pieceCount; ++i) {
			for (int j = 0; j < wordsPerPiece; ++j) {
				uint16_t &word = PieceMicros[i][j];
				if (word != 0)
					word = static_cast<uint16_t>((word & 0xF000) | RenumberFrame(shifts, word & 0xFFF));
			}
		}
	}
	ComputePieceShapes(celData.get(), celSize, microTileCount, CurrentLevelType, specialSprites);
}

const PieceShape &GetPieceShape(uint16_t piece)
{
	return piece < MaxPieces ? PieceShapes[piece] : NoShape;
}

uint16_t SpecialSpriteHeight(std::optional<ClxSpriteList> sprites, int k)
{
	if (k < 1 || !sprites || static_cast<uint32_t>(k) > sprites->numSprites())
		return 0;
	return sprites->ClxSpriteAt(static_cast<uint32_t>(k - 1)).height();
}

PieceShape ComputePieceShape(const uint8_t *celData, size_t celSize, const uint16_t *micros, uint8_t flags, int microCount)
{
	const int n = std::min(microCount, MaxPieceMicros);
	const uint16_t m0 = micros[0];
	const uint16_t m1 = micros[1];
	PieceShape shape;
	// The order decides: an empty bottom row wins over any flag, and solid wins over
	// missile-blocking.
	if (n < 2 || (m0 == 0 && m1 == 0))
		shape.kind = PieceKind::Empty;
	else if ((flags & PieceSolid) != 0)
		shape.kind = PieceKind::SolidBlock;
	else if ((flags & PieceBlocksMissiles) != 0)
		shape.kind = PieceKind::MissileBlock;
	else
		shape.kind = PieceKind::Open;

	// A wall face comes from micro type 4 on the left, type 5 on the right, or a flag. A solid
	// piece also gets a side for a bottom micro of type 0 or 1, but that alone makes no
	// `WallFace`: without face flags, types 0 and 0 stay `SolidBlock`, while 4 and 0 become
	// `WallFace`, both with two sides.
	const bool left = (m0 != 0 && MicroType(m0) == 4) || (flags & PieceLeftWallFace) != 0;
	const bool right = (m1 != 0 && MicroType(m1) == 5) || (flags & PieceRightWallFace) != 0;
	const bool solid = shape.kind == PieceKind::SolidBlock;
	if (left || (solid && m0 != 0 && MicroType(m0) <= 1))
		shape.sides |= PieceSideLeft;
	if (right || (solid && m1 != 0 && MicroType(m1) <= 1))
		shape.sides |= PieceSideRight;
	if (solid && (left || right))
		shape.kind = PieceKind::WallFace;

	int height = 0;
	// An open piece's bottom row is its floor and adds no height, so counting starts at slot 2.
	for (int i = shape.kind == PieceKind::Open ? 2 : 0; i < n; ++i) {
		const uint16_t micro = micros[i];
		if (micro == 0)
			continue;
		int microHeight = 0;
		switch (MicroType(micro)) {
		case 0:
		case 4:
		case 5: microHeight = 32; break;
		case 2:
		case 3: microHeight = 31; break;
		default: microHeight = MeasureCodedMicroHeight(celData, celSize, micro & 0xFFF); break;
		}
		// A type 0 micro in slot 5 reaches 2 * 32 + 32 = 96. A coded micro without an opaque pixel
		// measures 0 and is left out.
		if (microHeight != 0)
			height = std::max(height, (i / 2) * 32 + microHeight);
	}
	// Eight full rows make 256, one more than the byte can hold.
	shape.height = static_cast<uint8_t>(std::min(height, 255));
	return shape;
}

uint8_t TilePieceFlags(Point tile)
{
	if (!InWorldGrid(tile.x, tile.y))
		return 0;
	const uint16_t piece = PieceMap[tile.x][tile.y];
	return piece < MaxPieces ? PieceFlags[piece] : 0;
}

bool IsTileSolid(Point tile)
{
	return (TilePieceFlags(tile) & PieceSolid) != 0;
}

bool IsTileNotSolid(Point tile)
{
	// Needs its own map test, as `TilePieceFlags` gives 0 outside the map and that would read as
	// not solid.
	return InWorldGrid(tile.x, tile.y) && (TilePieceFlags(tile) & PieceSolid) == 0;
}

bool IsStepClearOfCorners(Point from, Point to)
{
	if (from.x == to.x || from.y == to.y)
		return true;
	// From (5, 5) to (6, 6) this tests (6, 5) and (5, 6). The target tile itself is not tested,
	// and a tile outside the map does not block.
	return !IsTileSolid({ to.x, from.y }) && !IsTileSolid({ from.x, to.y });
}

} // namespace morvellian
