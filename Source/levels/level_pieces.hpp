#pragma once
// The level's pieces: the piece flags (.sol), the piece micro table (.min) and the piece shapes that the
// world drawing and the 3D geometry read, loaded for the current level type on every level load:
// `LoadLevelSOLData` first, then the level graphics, then `LoadMinData`.
//
// A piece is a column of 32 x 32 micro tiles of the level's frame data, stored bottom row first, left and
// right micro of each row. `LoadMinData` keeps only the frames the pieces use: it lists them, has them
// re-encoded (hd_packs/dungeon_cels.hpp) and renumbers the micro words to the compacted frames. Files larger
// than the tables (1379 pieces) are refused. Neither loader clears its table first: entries beyond a
// level's own pieces keep what an earlier level left (no reader of the current level uses them).
//
// Also here: the piece-flag tests of a tile of `PieceMap`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "utils/rectangle.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {

inline constexpr int MaxPieces = 1379;
inline constexpr int MaxPieceMicros = 16;

/// `PieceFlags` bits.
inline constexpr uint8_t PieceSolid = 0x01;
inline constexpr uint8_t PieceBlocksLight = 0x02;
inline constexpr uint8_t PieceBlocksMissiles = 0x04;
inline constexpr uint8_t PieceTransparent = 0x08;
inline constexpr uint8_t PieceLeftWallFace = 0x10;
inline constexpr uint8_t PieceRightWallFace = 0x20;
inline constexpr uint8_t PieceTrapWall = 0x80;

extern uint8_t PieceFlags[MaxPieces];
/// Micro words: 0 no image, else bits 0-11 the 1-based frame, bits 12-14 the micro type.
extern uint16_t PieceMicros[MaxPieces][MaxPieceMicros];
/// Micros used per piece on the current level.
extern uint8_t MicroTileCount;

/// `PieceShape` kinds.
enum class PieceKind : uint8_t {
	Empty = 0,    ///< nothing in the bottom row
	Open = 1,     ///< neither solid nor missile-blocking
	WallFace = 2, ///< solid with a wall face on a side
	SolidBlock = 3,
	MissileBlock = 4, ///< walkable, blocks missiles
};
/// `PieceShape::sides` bits.
inline constexpr uint8_t PieceSideLeft = 2;
inline constexpr uint8_t PieceSideRight = 1;

struct PieceShape {
	uint8_t height = 0; ///< pixels the piece rises above its floor
	uint8_t sides = 0;
	PieceKind kind = PieceKind::Empty;
	uint8_t specialHeight = 0; ///< height of the overlay sprite above the piece (cathedral), else 0
	bool operator==(const PieceShape &) const = default;
};

/// The files and sizes of a level type.
struct LevelPieceFiles {
	const char *pieces;         ///< .min
	const char *piecesFallback; ///< tried when the first cannot be read (town), else null
	const char *flags;          ///< .sol
	const char *flagsFallback;
	const char *automap; ///< .amp
	uint8_t microsPerPiece;
	uint8_t wordsPerPiece;
};
/// The files of level types 0..6, null for any other.
[[nodiscard]] const LevelPieceFiles *PieceFilesForLevelType(int8_t levelType);

/// Reads the current level type's .sol file into `PieceFlags` and applies the level type's corrections.
/// The error is the reader's text ("LoadLevelSOLData" for an unknown level type; a file larger than the
/// table is refused).
std::expected<void, std::string> LoadLevelSOLData();

/// Reads the current level type's .min file into `PieceMicros`, re-encodes the level's frame data
/// (`celData`, `celSize`) to the frames in use, renumbers the micros, and computes the piece shapes (the
/// special sprites give the cathedral's overlay heights; none: 64). Sets `microTileCount`. Failures are
/// fatal.
void LoadMinData(std::unique_ptr<uint8_t[]> &celData, size_t &celSize, std::optional<ClxSpriteList> specialSprites,
    uint8_t &microTileCount);

/// The shape of a piece; the all-zero shape for 1379 and above.
[[nodiscard]] const PieceShape &GetPieceShape(uint16_t piece);

/// The height of frame k (1-based) of the special sprites; 0 for k < 1, no list, or k past the list.
[[nodiscard]] uint16_t SpecialSpriteHeight(std::optional<ClxSpriteList> sprites, int k);

/// The shape of one piece from its micro words, its flag byte and the (re-encoded) frame data.
[[nodiscard]] PieceShape ComputePieceShape(const uint8_t *celData, size_t celSize, const uint16_t *micros, uint8_t flags,
    int microCount);

/// The flags of the piece on the tile; 0 outside the map.
[[nodiscard]] uint8_t TilePieceFlags(Point tile);
/// Inside the map and the piece is solid.
[[nodiscard]] bool IsTileSolid(Point tile);
/// Inside the map and the piece is not solid (so not the negation of IsTileSolid outside the map).
[[nodiscard]] bool IsTileNotSolid(Point tile);
/// A step between neighbouring tiles cuts no solid corner: a diagonal step needs both tiles it passes
/// beside to be not solid; straight steps always pass. The path searches' step test.
[[nodiscard]] bool IsStepClearOfCorners(Point from, Point to);

} // namespace morvellian
