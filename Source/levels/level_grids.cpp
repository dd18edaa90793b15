/*
 * Holds the state that level generation shares and the operations that clear it, reserve tiles in
 * it and turn a layout into dungeon pieces. InitLevelMaps comes first, a generator then fills
 * MegaTileGrid, and ExpandMegaTilesToPieces writes the result to PieceMap through MegaTileTable,
 * which must be loaded by then. Functions here that write the piece grids or the corpse map also
 * move a revision counter, by which readers notice the change.
 */
#include "levels/level_grids.hpp"

#include <cstring>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "levels/level_services.hpp"
#include "levels/transparency.hpp"

namespace morvellian {

uint8_t CurrentLevel = 0;
int8_t CurrentLevelType = DTYPE_TOWN;
bool OnSetLevel = false;
uint8_t SetLevelId = 0;
int8_t SetLevelType = DTYPE_NONE;

uint8_t MegaTileGrid[MegaGridSize][MegaGridSize];
uint8_t SavedLayoutGrid[MegaGridSize][MegaGridSize];
std::bitset<MegaGridSize * MegaGridSize> ProtectedMegaTiles;
std::bitset<MegaGridSize * MegaGridSize> FloorPlanCells;
std::vector<MegaTile> MegaTileTable;

uint16_t PieceMap[MapSize][MapSize];
int8_t SpecialPieceMap[MapSize][MapSize];
uint8_t TransparencyMap[MapSize][MapSize];
uint8_t NextTransparencyId = 1;
uint8_t DungeonFlagMap[MapSize][MapSize];
uint8_t CorpseMap[MapSize][MapSize];
uint8_t PetrifiedCorpseId = 0;
LevelGraphics LevelGfx;

Point DungeonMinPosition { 16, 16 };
Point DungeonMaxPosition { 96, 96 };
Point LevelViewStart;

MegaRect SetPieceArea;
MegaRect SetPieceRoomArea;

ThemeRoom ThemeRooms[MaxThemeRooms];
int32_t ThemeRoomCount = 0;

Point LairQuarterPositions[4];
Point SealedRoomTile;

LayoutAttemptSeed LayoutAttemptSeeds[MaxLevelNumber + 1];
uint32_t LayoutAttempts = 0;
LevelSeedTable LevelSeeds;
SetLevelReturnState SetLevelReturn;

namespace {

// Does no bounds check, so callers pass cells inside the 40 x 40 grid; cell 39 ends at world tile
// 95. The OR keeps the tile's other flags.
void ReserveMegaCell(int x, int y)
{
	for (int a = 0; a < 2; ++a) {
		for (int b = 0; b < 2; ++b)
			DungeonFlagMap[2 * x + WorldMargin + a][2 * y + WorldMargin + b] |= TileReserved;
	}
}

void WriteMegaTile(int x, int y, const MegaTile &tile)
{
	PieceMap[x][y] = tile.pieces[0];
	PieceMap[x + 1][y] = tile.pieces[1];
	PieceMap[x][y + 1] = tile.pieces[2];
	PieceMap[x + 1][y + 1] = tile.pieces[3];
	NotePieceGridsWritten();
}

// The counts carry no meaning beyond having changed; a write that skips its Note function goes
// unnoticed by readers that compare them.
uint64_t pieceGridsRevision = 0;
uint64_t corpseMapRevision = 0;

} // namespace

void FillMegaTileGrid(uint8_t tile)
{
	std::memset(MegaTileGrid, tile, sizeof(MegaTileGrid));
}

void SaveLayoutGrid()
{
	std::memcpy(SavedLayoutGrid, MegaTileGrid, sizeof(MegaTileGrid));
}

void FinishArenaLayout()
{
	SetPieceArea = {};
	SetPieceRoomArea = {};
	LevelViewStart = { 56, 56 };
	SaveLayoutGrid();
}

DungeonType GetDungeonTypeForLevel(int32_t level)
{
	// Tested before the cathedral range, which has no lower bound and would take level 0 too.
	if (level == 0)
		return DTYPE_TOWN;
	if (level <= 4)
		return DTYPE_CATHEDRAL;
	if (level <= 8)
		return DTYPE_CATACOMBS;
	if (level <= 12)
		return DTYPE_CAVES;
	if (level <= 16)
		return DTYPE_HELL;
	if (level <= 20)
		return DTYPE_HIVE;
	if (level <= 24)
		return DTYPE_CRYPT;
	return DTYPE_NONE;
}

void ResetLevelState()
{
	// SetLevelId and SetLevelType keep their old values.
	CurrentLevel = 0;
	CurrentLevelType = DTYPE_TOWN;
	OnSetLevel = false;
}

void PlaceCorpse(Point tile, uint8_t id, uint8_t direction)
{
	if (!InWorldGrid(tile.x, tile.y))
		return;
	// Id 3 with direction 5 gives 160 + 3 = 163. Only the low five bits of the id and low three of
	// the direction survive, so id 32 with direction 0 stores 0, the mark for no corpse.
	CorpseMap[tile.x][tile.y] = static_cast<uint8_t>((direction << 5) | (id & 0x1F));
	NoteCorpseMapWritten();
}

void NotePieceGridsWritten()
{
	++pieceGridsRevision;
}

uint64_t PieceGridsRevision()
{
	return pieceGridsRevision;
}

void NoteCorpseMapWritten()
{
	++corpseMapRevision;
}

uint64_t CorpseMapRevision()
{
	return corpseMapRevision;
}

void InitLevelMaps()
{
	std::memset(DungeonFlagMap, 0, sizeof(DungeonFlagMap));
	std::memset(PieceMap, 0, sizeof(PieceMap));
	std::memset(SpecialPieceMap, 0, sizeof(SpecialPieceMap));
	NotePieceGridsWritten();
	std::memset(CorpseMap, 0, sizeof(CorpseMap));
	NoteCorpseMapWritten();
	GetLevelServices().ClearWorldTileMaps();
	// Depends on CurrentLevelType, which must already be that of the new level when this function
	// is called.
	std::memset(LightMap, CurrentLevelType == DTYPE_TOWN ? 0 : 15, sizeof(LightMap));
	ResetTransparencyMap();
	DungeonMinPosition = { 16, 16 };
	DungeonMaxPosition = { 96, 96 };
	// Empty rectangles make a later ReserveMegaRect do nothing unless the generator records a set
	// piece. MegaTileGrid, its protected cells and the theme room list are not cleared here.
	SetPieceRoomArea = {};
	SetPieceArea = {};
}

void ReserveMegaRect(MegaRect rect)
{
	// Byte arithmetic: a rectangle reaching past the grid wraps as the stored bytes do; tiles outside the
	// world grid are skipped.
	for (int a = 0; a < 2 * rect.w; ++a) {
		for (int b = 0; b < 2 * rect.h; ++b) {
			// For a = 0, rect.x = 50 gives 116, which is outside the world grid and skipped, while
			// rect.x = 125 gives 266, which wraps to column 10.
			const int x = static_cast<uint8_t>(2 * rect.x + WorldMargin + a);
			const int y = static_cast<uint8_t>(2 * rect.y + WorldMargin + b);
			if (InWorldGrid(x, y))
				DungeonFlagMap[x][y] |= TileReserved;
		}
	}
}

void ReserveThemeRoomTiles()
{
	for (int i = 0; i < ThemeRoomCount; ++i) {
		const ThemeRoom &room = ThemeRooms[i];
		// A room at column 5 of width 6 reserves columns 5 to 9 and leaves its last wall column,
		// 10, open to random placement.
		for (int x = room.x; x < room.x + room.width - 1; ++x) {
			for (int y = room.y; y < room.y + room.height - 1; ++y) {
				if (InMegaGrid(x, y))
					ReserveMegaCell(x, y);
			}
		}
	}
}

void ExpandMegaTilesToPieces(int border)
{
	const int tableSize = static_cast<int>(MegaTileTable.size());
	// The index is 0-based while layout ids are 1-based, hence the + 1 in the message. All checks
	// come before the first write, so PieceMap is never partly expanded from a bad layout; an
	// empty table fails here.
	if (border < 0 || border >= tableSize)
		FatalError(fmt::format("The border mega tile {} is not in the level's table of {} mega tiles.", border + 1, tableSize));
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			const int id = MegaTileGrid[x][y];
			if (id < 1 || id > tableSize)
				FatalError(fmt::format("Mega tile {} at ({}, {}) is not in the level's table of {} mega tiles.", id, x, y, tableSize));
		}
	}
	const MegaTile &edge = MegaTileTable[border];
	// Covers the whole map first, since the layout then overwrites only world tiles 16 to 95 and
	// the border must remain around it. The reverse order would erase the layout.
	for (int x = 0; x < MapSize; x += 2) {
		for (int y = 0; y < MapSize; y += 2)
			WriteMegaTile(x, y, edge);
	}
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y)
			WriteMegaTile(2 * x + WorldMargin, 2 * y + WorldMargin, MegaTileTable[MegaTileGrid[x][y] - 1]);
	}
}

} // namespace morvellian
