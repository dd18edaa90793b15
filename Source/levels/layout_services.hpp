#pragma once
// What the level builders (the town, the set levels, the theme rooms, the generators of each level type
// and their dressing passes) take from the shared layout grids and operations of level generation
// (level_grids, transparency, tile_pattern, layout_theme_rooms), under the names the builders use for
// them. Each entry hands straight to the shared routine or global.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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
