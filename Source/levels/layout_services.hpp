#pragma once
// What the level builders (the town, the set levels, the theme rooms, the generators of each level type
// and their dressing passes) take from the shared layout grids and operations of level generation
// (level_grids, transparency, tile_pattern, layout_theme_rooms, dun_piece), under the names the builders
// use for them. Each entry hands straight to the shared routine or global; the level piece entries end
// the program with the piece's error.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/fatal_error.hpp"
#include "levels/dun_piece.hpp"
#include "levels/layout_theme_rooms.hpp"
#include "levels/level_grids.hpp"
#include "levels/tile_pattern.hpp"
#include "levels/transparency.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The 40 x 40 layout being generated, cell [x][y].
inline auto &LayoutGrid = MegaTileGrid;
/// Layout cells that later passes leave alone (bit y * 40 + x).
inline auto &PinnedCells = ProtectedMegaTiles;
/// The room kept for a quest set piece; random pattern placement keeps out of it.
inline MegaRect &ReservedRoomRect = SetPieceRoomArea;
/// The set piece placed in the current layout.
inline MegaRect &PlacedPieceRect = SetPieceArea;
/// Where the player and the view start after generation, world tile.
inline Point &EntryViewPoint = LevelViewStart;
/// The low corner of the playable area of the world grid.
inline Point &DungeonMinTile = DungeonMinPosition;
/// The next unused transparency region id.
inline uint8_t &NextTransparencyRegion = NextTransparencyId;

/// The theme rooms the layout recorded (catacombs, caves, hive, hell).
inline std::span<const ThemeRoom> LayoutThemeRooms()
{
	return { ThemeRooms, static_cast<size_t>(ThemeRoomCount) };
}

inline void ResetTransparencyRegions()
{
	ResetTransparencyMap();
}

inline void ExpandLayoutToPieces(int border)
{
	ExpandMegaTilesToPieces(border);
}

inline void CopyTransparencyRegion(int fromX, int fromY, int toX, int toY)
{
	CopyTransparencyId({ fromX, fromY }, { toX, toY });
}

inline void FillTransparencyRectFromLayout(MegaRect layoutRect)
{
	FillTransparencyMegaRect(layoutRect);
}

inline void FloodTransparencyRegions(uint8_t floor)
{
	AssignTransparencyRegions(floor);
}

inline std::optional<Point> PlaceTilePatternRandomly(const TilePattern &pattern, int32_t tries, bool cathedralRule)
{
	return PlaceTilePattern(pattern, tries, cathedralRule);
}

/// Copies the piece's tiles into the layout at the cell, pinning its non-zero cells; zero tiles become
/// the fill tile when it is not 0. A piece that does not fit ends the program.
inline void StampDunIntoLayout(const DunPiece &piece, Point cell, uint8_t fill)
{
	if (std::expected<void, std::string> stamped = StampDunTiles(piece, cell, fill); !stamped)
		FatalError(stamped.error());
}

/// Copies the piece's transparency layer into the transparency map from world tile (16, 16). A piece
/// without layers ends the program.
inline void ApplyDunTransparencyLayer(const DunPiece &piece)
{
	if (std::expected<void, std::string> read = ReadDunTransparencyLayer(piece); !read)
		FatalError(read.error());
}

/// Makes the piece at the path the whole level: the view point, fresh grids, the layout filled with the
/// base tile, the piece's tiles from (0, 0) (zero tiles written as the fill tile when it is not 0), its
/// transparency, monsters and objects. A piece that cannot be read ends the program; the other failures
/// are returned.
inline std::expected<void, std::string> LoadDunAsLevel(std::string_view path, Point viewPoint, uint8_t fill, uint8_t base)
{
	return LoadSetLevelDungeon(path, viewPoint, fill, base);
}

inline void PlaceThemeRooms(int minSize, int maxSize, uint8_t floor, int chance, bool randomSize)
{
	CarveThemeRooms(minSize, maxSize, floor, chance, randomSize);
}

inline bool ThemeRoomCovers(Point cell)
{
	return IsInThemeRoomMargin(cell);
}

inline void MarkPopulatedArea(MegaRect layoutRect)
{
	ReserveMegaRect(layoutRect);
}

inline void ProtectLayoutThemeRooms()
{
	ReserveThemeRoomTiles();
}

} // namespace morvellian
