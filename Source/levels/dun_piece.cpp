/*
 * Turns the 16-bit words of a level piece file into a checked DunPiece and writes it into the
 * level's grids. Parse validates the lengths once, so that later reads can index the words
 * directly, and CheckFits tests position and tile numbers before anything is stamped. A set piece
 * goes into an existing plan and any failure is fatal, while a set level replaces the whole level
 * and reports most failures to its caller.
 */
#include "levels/dun_piece.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/transparency.hpp"

namespace morvellian {

// The words are width, height, width * height tiles, then optionally four layers at twice the
// resolution. A 3 x 2 piece has 2 + 6 = 8 words without layers and 8 + 4 * 6 * 4 = 104 with them;
// 9 to 103 words are refused, and words past 104 are ignored.
std::expected<DunPiece, std::string> DunPiece::Parse(std::span<const uint16_t> words, std::string_view name)
{
	if (words.size() < 2)
		return std::unexpected(fmt::format("The level piece {} is too short to hold its size.", name));
	const int width = words[0] & 0xFF;
	const int height = words[1] & 0xFF;
	if (width > MegaGridSize || height > MegaGridSize)
		return std::unexpected(fmt::format("The level piece {} is {} x {} cells; a level holds at most {} x {}.", name, width,
		    height, MegaGridSize, MegaGridSize));
	const size_t tileEnd = 2 + static_cast<size_t>(width) * height;
	if (words.size() < tileEnd)
		return std::unexpected(fmt::format("The level piece {} of {} x {} cells holds {} of its {} tile words.", name, width,
		    height, words.size() - 2, tileEnd - 2));
	const size_t layerEnd = tileEnd + 4 * static_cast<size_t>(2 * width) * (2 * height);
	if (words.size() > tileEnd && words.size() < layerEnd)
		return std::unexpected(fmt::format("The level piece {} of {} x {} cells ends inside its layers ({} of {} words).", name,
		    width, height, words.size(), layerEnd));
	DunPiece piece;
	// The piece keeps its own copy, so the caller's buffer may go away after the call. Moving the
	// shared pointer later does not move the array that the span points to.
	std::shared_ptr<uint16_t[]> copy(new uint16_t[words.size()]);
	std::copy(words.begin(), words.end(), copy.get());
	piece.words_ = std::span<const uint16_t>(copy.get(), words.size());
	piece.owned_ = std::move(copy);
	piece.name_ = name;
	piece.width_ = width;
	piece.height_ = height;
	// With a zero side layerEnd equals tileEnd, so the length alone would claim layers that are
	// empty.
	piece.hasLayers_ = words.size() >= layerEnd && width > 0 && height > 0;
	return piece;
}

// An unreadable file ends in FatalError here; the returned error covers malformed contents only.
std::expected<DunPiece, std::string> DunPiece::Load(std::string_view path)
{
	size_t count = 0;
	auto words = ReadWholeFile<uint16_t>(path, &count);
	if (!words)
		FatalError(words.error());
	return Parse(std::span<const uint16_t>(words->get(), count), path);
}

DunPiece DunPiece::LoadOrFail(std::string_view path)
{
	auto piece = Load(path);
	if (!piece)
		FatalError(piece.error());
	return std::move(*piece);
}

// Does no bounds check, so call it only when HasLayers is true. In a 3 x 2 piece, layer number 1
// at (2, 1) is word 2 + 6 + 24 + 6 + 2 = 40.
uint16_t DunPiece::LayerValue(DunLayer layer, int i, int j) const
{
	const size_t layerSize = static_cast<size_t>(2 * width_) * (2 * height_);
	return words_[2 + static_cast<size_t>(width_) * height_ + static_cast<size_t>(layer) * layerSize + j * (2 * width_) + i];
}

std::expected<void, std::string> DunPiece::CheckFits(Point cell) const
{
	if (cell.x < 0 || cell.y < 0 || cell.x + width_ > MegaGridSize || cell.y + height_ > MegaGridSize)
		return std::unexpected(fmt::format("The level piece {} of {} x {} cells does not fit the {} x {} level at ({}, {}).", name_,
		    width_, height_, MegaGridSize, MegaGridSize, cell.x, cell.y));
	const size_t tableSize = MegaTileTable.size();
	// With no tile table loaded there is nothing to compare with, so only the position is checked.
	if (tableSize == 0)
		return {};
	for (int j = 0; j < height_; ++j) {
		for (int i = 0; i < width_; ++i) {
			// Tile numbers count from 1 and 0 is an empty cell, so a table of 200 accepts 200 and
			// refuses 201.
			if (Tile(i, j) > tableSize)
				return std::unexpected(fmt::format("The level piece {} uses mega tile {} at ({}, {}); the level has {} mega tiles.", name_,
				    Tile(i, j), i, j, tableSize));
		}
	}
	return {};
}

std::expected<void, std::string> StampDunTiles(const DunPiece &piece, Point cell, uint8_t floor)
{
	// Checking first means a refused piece leaves the grid untouched.
	if (auto fits = piece.CheckFits(cell); !fits)
		return fits;
	for (int j = 0; j < piece.Height(); ++j) {
		for (int i = 0; i < piece.Width(); ++i) {
			const uint8_t tile = piece.Tile(i, j);
			const int x = cell.x + i;
			const int y = cell.y + j;
			if (tile != 0) {
				MegaTileGrid[x][y] = tile;
				// Only the piece's own tiles are protected; cells filled with floor stay open to
				// later passes.
				ProtectedMegaTiles.set(MegaCellBit(x, y));
			} else if (floor != 0) {
				MegaTileGrid[x][y] = floor;
			}
		}
	}
	return {};
}

void StampSetPieceOrFail(std::string_view path, Point cell, uint8_t floor)
{
	const DunPiece piece = DunPiece::LoadOrFail(path);
	// The area is in plan cells, not world tiles, and covers the piece's empty cells too.
	SetPieceArea = { static_cast<uint8_t>(cell.x), static_cast<uint8_t>(cell.y), static_cast<uint8_t>(piece.Width()),
		static_cast<uint8_t>(piece.Height()) };
	if (auto stamped = StampDunTiles(piece, cell, floor); !stamped)
		FatalError(stamped.error());
}

// Writes from the world margin with no offset, so it suits a piece stamped at cell (0, 0).
std::expected<void, std::string> ReadDunTransparencyLayer(const DunPiece &piece)
{
	if (!piece.HasLayers())
		return std::unexpected(fmt::format("The level piece {} has no transparency layer.", piece.Name()));
	// A piece of at most 40 x 40 cells covers at most world tiles 16..95.
	for (int j = 0; j < 2 * piece.Height(); ++j) {
		for (int i = 0; i < 2 * piece.Width(); ++i)
			TransparencyMap[WorldMargin + i][WorldMargin + j] = static_cast<uint8_t>(piece.LayerValue(DunLayer::Transparency, i, j) & 0xFF);
	}
	return {};
}

// Resets the maps before loading, so an error leaves the previous level already gone. The steps
// stop at the first failure and do not undo earlier ones.
std::expected<void, std::string> LoadSetLevelDungeon(std::string_view path, Point viewStart, uint8_t floor, uint8_t fill)
{
	LevelViewStart = viewStart;
	InitLevelMaps();
	FillMegaTileGrid(fill);
	// Protection left by the previously generated level would change later passes over this one.
	ProtectedMegaTiles.reset();
	auto loaded = DunPiece::Load(path);
	if (!loaded)
		return std::unexpected(loaded.error());
	const DunPiece &piece = *loaded;
	if (auto stamped = StampDunTiles(piece, { 0, 0 }, floor); !stamped)
		return stamped;
	if (auto read = ReadDunTransparencyLayer(piece); !read)
		return read;
	LevelServices &services = GetLevelServices();
	// Monsters are given the piece's corner in world tiles, whereas the objects below are given
	// (0, 0).
	if (auto monsters = services.PlaceDunMonsters(piece, { WorldMargin, WorldMargin }); !monsters)
		return monsters;
	if (auto graphics = services.LoadLevelMonsterGraphics(); !graphics)
		return graphics;
	return services.PlaceDunObjects(piece, { 0, 0 });
}

} // namespace morvellian
