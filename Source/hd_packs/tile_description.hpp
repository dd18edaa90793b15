#pragma once
// Tile page descriptions: the small text file of an HD tile set ("tiles-<set>.txt") that names up to 16
// atlas pages of the HD pack and lists, per classic dungeon piece layer or special piece, the page
// rectangles drawn in its place, everywhere or only at given tile positions.
//
// Lines end at LF ("#" begins a comment anywhere); fields are separated by blanks:
//   scale S                                  HD pixels per classic pixel, 1..4
//   atlas N file width height                page N (0..15) of width x height HD pixels
//   piece P floor|cell page x y w h ox oy    an image of piece P's layer
//   at X Y P floor|cell page x y w h ox oy   the same, only at tile (X, Y)
//   special S page x y w h ox oy             an image of special piece S
//   at_special X Y S page x y w h ox oy      the same, only at tile (X, Y)
// Several lines of one entry give it several images, drawn in line order. Parsing is pure: the result is
// the whole description or one error message, never a part of one.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvellian {

/// Pages one description may name.
constexpr int MaxTilePages = 16;

struct TilePage {
	/// The page image's path, always beginning with "hd\".
	std::string file;
	int width = 0;
	int height = 0;
};

/// A source rectangle on a page and where its top-left corner lies from the classic tile's drawing
/// position, all in HD pixels.
struct TileImage {
	uint8_t page = 0;
	uint16_t x = 0, y = 0, width = 0, height = 0;
	int16_t offsetX = 0, offsetY = 0;
};

/// The images of one entry: low 32 bits the first index into `images`, high 32 bits the count; 0 means
/// nothing replaces the classic piece.
using TileImageRange = uint64_t;
[[nodiscard]] constexpr uint32_t TileRangeFirst(TileImageRange range) { return static_cast<uint32_t>(range); }
[[nodiscard]] constexpr uint32_t TileRangeCount(TileImageRange range) { return static_cast<uint32_t>(range >> 32); }

enum class TileLayer : uint8_t {
	Floor = 0,
	Cell = 1,
};

/// (a << 48) | (b << 32) | (c << 8) | d: tile x, tile y, piece or special number, layer.
[[nodiscard]] constexpr uint64_t MakeTileEntryKey(uint16_t a, uint16_t b, uint16_t c, uint8_t d)
{
	return static_cast<uint64_t>(a) << 48 | static_cast<uint64_t>(b) << 32 | static_cast<uint64_t>(c) << 8 | d;
}

struct TilePageDescription {
	struct GridEntry {
		uint16_t id = 0;
		uint32_t next = 0; ///< 1-based index of the next entry of the chain, 0 at its end
		TileImageRange range = 0;
	};

	int scale = 0;
	std::vector<TilePage> pages;
	std::vector<TileImage> images;
	std::unordered_map<uint64_t, TileImageRange> positionedPieces;
	std::unordered_map<uint64_t, TileImageRange> positionedSpecials;
	std::vector<TileImageRange> floorPieces;
	std::vector<TileImageRange> cellPieces;
	std::vector<TileImageRange> specials;
	/// The position grid of the positioned entries (both 0 when there is none): per tile three chain
	/// heads (floor, cell, special), 1-based indices into gridEntries.
	int gridWidth = 0;
	int gridHeight = 0;
	std::vector<uint32_t> gridCells;
	std::vector<GridEntry> gridEntries;
};

/// Parses a whole description; `name` (the file name) begins every error message.
[[nodiscard]] std::expected<TilePageDescription, std::string> ParseTilePageDescription(std::string_view text, std::string_view name);

/// The images that replace the piece's layer at the tile; 0 when none.
[[nodiscard]] TileImageRange LookupPieceImages(const TilePageDescription &description, int tileX, int tileY, int piece, TileLayer layer);
/// The images that replace the special piece (1-based) at the tile; 0 when none.
[[nodiscard]] TileImageRange LookupSpecialImages(const TilePageDescription &description, int tileX, int tileY, int special);

/// Every "/" made "\", and "hd\" put in front unless the path begins with it.
[[nodiscard]] std::string NormalizeTilePagePath(std::string_view path);

} // namespace morvellian
