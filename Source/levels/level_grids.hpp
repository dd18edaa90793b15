#pragma once
// The level globals and the grids a level is generated in.
//
// Layout generators work on the 40 x 40 `MegaTileGrid` of mega tiles (1-based ids into `MegaTileTable`);
// each mega tile stands for 2 x 2 world tiles of the 112 x 112 world grids, with a margin of 16 world
// tiles on the low side: mega cell (i, j) covers world tiles (2i + 16 .. 2i + 17, 2j + 16 .. 2j + 17).
// `ExpandMegaTilesToPieces` turns the finished layout into the `PieceMap` of dungeon pieces.
//
// Every grid is indexed [x][y]. The bit sets over the 40 x 40 grid use bit y * 40 + x (`MegaCellBit`).
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/clx_sprite.hpp"
#include "view/lighting.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

constexpr int MegaGridSize = 40;
/// Where mega cell (0, 0) lies in the world grids.
constexpr int WorldMargin = 16;

enum DungeonType : int8_t {
	DTYPE_NONE = -1,
	DTYPE_TOWN = 0,
	DTYPE_CATHEDRAL = 1,
	DTYPE_CATACOMBS = 2,
	DTYPE_CAVES = 3,
	DTYPE_HELL = 4,
	DTYPE_HIVE = 5,
	DTYPE_CRYPT = 6,
};

/// How the player arrives on the level being built.
enum LevelEntryKind : uint8_t {
	EntryFromAbove = 0,          ///< from the level above; in town a new game or the main menu
	EntryFromBelow = 1,          ///< from the level below
	EntrySetLevel = 2,           ///< into a quest set level
	EntryReturnFromSetLevel = 3, ///< back from a quest set level
	EntrySavedGame = 4,          ///< loading a saved game
	EntryPortal = 5,             ///< through a portal
	EntryTownWarpDown = 6,       ///< through a town entrance or the town warp into the dungeon
	EntryTownWarpUp = 7,         ///< into town by a warp up
};

/// A rectangle of mega cells, 8-bit fields.
struct MegaRect {
	uint8_t x = 0;
	uint8_t y = 0;
	uint8_t w = 0;
	uint8_t h = 0;
	bool operator==(const MegaRect &) const = default;
};

/// One mega tile: its four pieces, top-left, top-right, bottom-left, bottom-right.
struct MegaTile {
	uint16_t pieces[4] = {};
};

/// A generated layout's theme room: mega cells and the room's transparency id.
struct ThemeRoom {
	uint8_t x = 0;
	uint8_t y = 0;
	uint8_t width = 0;
	uint8_t height = 0;
	uint8_t transparency = 0;
};
constexpr int MaxThemeRooms = 50;

/// The generator state at the start of a level's last layout attempt.
struct LayoutAttemptSeed {
	int32_t state = 0;
	uint8_t valid = 0;
};
constexpr int MaxLevelNumber = 24;

// Level globals.
extern uint8_t CurrentLevel;    ///< 0 town, 1-24 dungeon levels; on a set level its id
extern int8_t CurrentLevelType; ///< a DungeonType
extern bool OnSetLevel;
extern uint8_t SetLevelId;
extern int8_t SetLevelType; ///< the dungeon type the set level is built from

// The 40 x 40 layout.
extern uint8_t MegaTileGrid[MegaGridSize][MegaGridSize];
/// The layout as generation left it, before quest changes.
extern uint8_t SavedLayoutGrid[MegaGridSize][MegaGridSize];
/// Cells that tile patterns and later passes leave alone.
extern std::bitset<MegaGridSize * MegaGridSize> ProtectedMegaTiles;
/// The room plan of the cathedral and hell generators.
extern std::bitset<MegaGridSize * MegaGridSize> FloorPlanCells;
/// The level's mega tiles; loaded with the level's graphics.
extern std::vector<MegaTile> MegaTileTable;

/// The level's graphics, freed with the level: the tile pixel data (the .cel file; once the piece table is
/// loaded, the frames the pieces use, re-encoded) and the special art (64-pixel-wide frames). The level
/// loader fills them; the world view draws from them.
struct LevelGraphics {
	std::unique_ptr<uint8_t[]> tilePixels;
	size_t tilePixelSize = 0;
	OwnedClxSpriteSet specialArt;
};
extern LevelGraphics LevelGfx;

// The 112 x 112 world grids.
extern uint16_t PieceMap[MapSize][MapSize];
/// Per-piece overlay codes.
extern int8_t SpecialPieceMap[MapSize][MapSize];
/// Every writer of `PieceMap` or `SpecialPieceMap` calls `NotePieceGridsWritten` once it has written, so
/// that what is built from the two grids is checked against them again only when the revision moved.
void NotePieceGridsWritten();
[[nodiscard]] uint64_t PieceGridsRevision();
/// Transparency ids (0 none). The flag of each id is `TransparencyList` (view/lighting.hpp).
extern uint8_t TransparencyMap[MapSize][MapSize];
extern uint8_t NextTransparencyId;
extern uint8_t DungeonFlagMap[MapSize][MapSize];
/// Corpses: 0 none, else bits 0-4 an id of the level's corpse table and bits 5-7 the direction
/// (world_view/corpses.hpp builds the table and draws them).
extern uint8_t CorpseMap[MapSize][MapSize];
/// Every writer of `CorpseMap` calls `NoteCorpseMapWritten` once it has written, so that what is found in
/// the map is looked for again only when the revision moved.
void NoteCorpseMapWritten();
[[nodiscard]] uint64_t CorpseMapRevision();
/// The corpse id of a petrified monster's remains on the current level (0 when the table had no room
/// for it); the corpse table sets it, the monster and missile code place it.
extern uint8_t PetrifiedCorpseId;
/// Writes (direction << 5) | (id & 0x1F) into the tile's `CorpseMap` byte, replacing what was there; a
/// tile outside the map is ignored.
void PlaceCorpse(Point tile, uint8_t id, uint8_t direction);
/// DungeonFlagMap bit: a dead player lies on the tile.
constexpr uint8_t TileDeadPlayer = 0x04;
/// DungeonFlagMap bit: no random monster, object or item is placed on the tile.
constexpr uint8_t TileReserved = 0x08;

/// Corners of the dungeon area, world tiles.
extern Point DungeonMinPosition;
extern Point DungeonMaxPosition;
/// Where the player and the view start, world tile.
extern Point LevelViewStart;

/// The set piece of the current layout (reserved after generation) and the room kept for it (tile
/// patterns never start inside it).
extern MegaRect SetPieceArea;
extern MegaRect SetPieceRoomArea;

extern ThemeRoom ThemeRooms[MaxThemeRooms];
extern int32_t ThemeRoomCount;

/// Mega-cell origins of the four quarter set pieces of dungeon level 16 (its generator writes them).
extern Point LairQuarterPositions[4];
/// The tile column and row that level 24 keeps for its boss; (0, 0) when the level has none.
extern Point SealedRoomTile;

/// Where a hero leaving a quest set level comes back: the level it came from, its type and the tile beside
/// the quest's entrance (set by the change into the set level, kept in saves).
struct SetLevelReturnState {
	uint8_t level = 0;
	int8_t levelType = 0;
	Point position;
};
extern SetLevelReturnState SetLevelReturn;

/// The attempts the last generated catacombs, caves, hive or hell layout took.
extern uint32_t LayoutAttempts;

/// Per level number 0..24.
extern LayoutAttemptSeed LayoutAttemptSeeds[MaxLevelNumber + 1];

/// The per-level seeds of the game (entry 0 is the town's) with their generated markers, and the optional
/// seed a level may carry beside its dungeon seed (kept in saves).
struct LevelSeedTable {
	uint32_t seeds[MaxLevelNumber + 1] = {};
	bool generated[MaxLevelNumber + 1] = {};
	std::optional<uint32_t> optionalSeeds[MaxLevelNumber + 1];
};
extern LevelSeedTable LevelSeeds;

constexpr int MegaCellBit(int x, int y)
{
	return y * MegaGridSize + x;
}
constexpr bool InMegaGrid(int x, int y)
{
	return x >= 0 && x < MegaGridSize && y >= 0 && y < MegaGridSize;
}
constexpr bool InWorldGrid(int x, int y)
{
	return x >= 0 && x < MapSize && y >= 0 && y < MapSize;
}

/// The tile of a layout cell, -1 outside the grid (so that no tile test matches there).
inline int LayoutTileAt(int x, int y)
{
	return InMegaGrid(x, y) ? MegaTileGrid[x][y] : -1;
}
/// Writes a layout cell; cells outside the grid are left alone.
inline void SetLayoutTile(int x, int y, uint8_t tile)
{
	if (InMegaGrid(x, y))
		MegaTileGrid[x][y] = tile;
}
inline bool IsProtectedMegaCell(int x, int y)
{
	return InMegaGrid(x, y) && ProtectedMegaTiles.test(MegaCellBit(x, y));
}
/// Every layout cell set to the tile.
void FillMegaTileGrid(uint8_t tile);
/// SavedLayoutGrid becomes a copy of MegaTileGrid.
void SaveLayoutGrid();
/// The end of a Survivors arena's layout: no set piece, the view at (56, 56), the layout saved.
void FinishArenaLayout();

/// 0 town, 1-4 and every negative level cathedral, 5-8 catacombs, 9-12 caves, 13-16 hell, 17-20 hive,
/// 21-24 crypt, above 24 none.
DungeonType GetDungeonTypeForLevel(int32_t level);
/// Town, off any set level (a new game).
void ResetLevelState();

/// Clears the level's per-tile maps (corpses among them) and transparency, the light map (15 outside town, 0 in town), the
/// dungeon corners and both set-piece rectangles.
void InitLevelMaps();

/// Reserves the world tiles of the mega rectangle.
void ReserveMegaRect(MegaRect rect);
/// Reserves the world tiles of every layout theme room but its last row and column.
void ReserveThemeRoomTiles();

/// Fills PieceMap with the border mega tile (0-based index into the table), then writes the layout's
/// mega tiles. A tile outside the table is fatal.
void ExpandMegaTilesToPieces(int border);

} // namespace morvellian
