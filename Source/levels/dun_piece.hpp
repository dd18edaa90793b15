#pragma once
// Level pieces (.dun files): a checked view of their words and the operations that put them into a
// level.
//
// A .dun is little-endian 16-bit words: the width and height in mega cells (low bytes), the tile layer of
// width x height words row by row (low byte a mega-tile id, 0 = keep the cell), then four layers of
// (2 x width) x (2 x height) words over world tiles; the fourth is the transparency layer, the first three
// are read by the world code. Pieces come from the data archives or from a mod's override folder, so a
// piece is checked against its bytes before anything reads it, and against the grid and the level's mega
// tile table before it is stamped: a piece that does not fit is refused with a text and writes nothing.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The layers after the tile layer.
enum class DunLayer : uint8_t {
	Items = 0,
	Monsters = 1,
	Objects = 2,
	Transparency = 3,
};

class DunPiece {
public:
	/// Checks the words and keeps a copy: the size header and the whole tile layer must be present. The
	/// layers are optional, but when the words go past the tile layer they must hold all four.
	static std::expected<DunPiece, std::string> Parse(std::span<const uint16_t> words, std::string_view name);
	/// Reads the asset and parses it. An asset that cannot be read is fatal (the reader's text); the
	/// check's error is returned.
	static std::expected<DunPiece, std::string> Load(std::string_view path);
	/// Load, ending the program with the check's text too.
	static DunPiece LoadOrFail(std::string_view path);

	[[nodiscard]] int Width() const { return width_; }
	[[nodiscard]] int Height() const { return height_; }
	[[nodiscard]] const std::string &Name() const { return name_; }
	/// The mega-tile id of cell (i, j), 0 for keep; i < Width, j < Height.
	[[nodiscard]] uint8_t Tile(int i, int j) const { return static_cast<uint8_t>(TileWord(i, j) & 0xFF); }
	/// The whole word of cell (i, j): the town's sectors name mega tiles above 255.
	[[nodiscard]] uint16_t TileWord(int i, int j) const { return words_[2 + j * width_ + i]; }
	[[nodiscard]] bool HasLayers() const { return hasLayers_; }
	/// The word of world tile (i, j) of a layer; i < 2 Width, j < 2 Height; only with HasLayers.
	[[nodiscard]] uint16_t LayerValue(DunLayer layer, int i, int j) const;

	/// Whether the piece fits the 40 x 40 grid with its top-left at the cell, and every tile id names a
	/// mega tile of the loaded table (ids are not checked while no table is loaded). The error names the
	/// piece and what does not fit.
	[[nodiscard]] std::expected<void, std::string> CheckFits(Point cell) const;

private:
	std::shared_ptr<uint16_t[]> owned_;
	std::span<const uint16_t> words_;
	std::string name_;
	int width_ = 0;
	int height_ = 0;
	bool hasLayers_ = false;
};

/// Writes the piece's non-zero tiles into MegaTileGrid at the cell and protects those cells; zero tiles
/// write the floor id when it is not 0. Nothing is written when the piece does not fit (CheckFits).
std::expected<void, std::string> StampDunTiles(const DunPiece &piece, Point cell, uint8_t floor);

/// Reads the piece at the path, makes its rectangle at the cell the SetPieceArea and stamps it
/// (StampDunTiles). A piece that cannot be read or does not fit is fatal with the error's text.
void StampSetPieceOrFail(std::string_view path, Point cell, uint8_t floor);

/// Copies the transparency layer into TransparencyMap from world tile (16, 16); an error when the piece
/// has no layers.
std::expected<void, std::string> ReadDunTransparencyLayer(const DunPiece &piece);

/// Makes the piece at the path the whole level: view start, fresh maps, the layout filled with `fill`,
/// the piece stamped at (0, 0) (zero tiles written as `floor`), its transparency, monsters and objects.
/// A piece that cannot be read is fatal; one that does not fit, and the errors of placing its monsters
/// and objects, are returned.
std::expected<void, std::string> LoadSetLevelDungeon(std::string_view path, Point viewStart, uint8_t floor, uint8_t fill);

} // namespace morvellian
