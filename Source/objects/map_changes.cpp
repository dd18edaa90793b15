/*
 * Puts a rectangle of mega-tiles back to SavedMegaTileMap and brings what is derived from it into
 * line. The order is fixed: pieces come from the mega-tiles, special cels from the pieces, and
 * doors are applied last because they write to both grids. RebuildRegion turns mega-tile
 * coordinates into tile corners once, and the later steps work on those.
 */
#include "objects/map_changes.hpp"

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "levels/level_grids.hpp"
#include "monsters/level_layout_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/doors.hpp"
#include "objects/object.hpp"
#include "objects/object_placement.hpp"

namespace morvellian {

namespace {

constexpr uint8_t CmdOpenDoor = 39;
constexpr uint8_t CmdCloseDoor = 40;

void SetCel(int x, int y, int8_t cel)
{
	if (InWorldGrid(x, y))
		SpecialPieceMap[x][y] = cel;
	NotePieceGridsWritten();
}

int8_t CelOf(uint16_t piece, std::initializer_list<std::pair<std::initializer_list<uint16_t>, int8_t>> table)
{
	for (const auto &[pieces, cel] : table) {
		for (const uint16_t p : pieces) {
			if (p == piece)
				return cel;
		}
	}
	// Unlisted pieces give 0, so a recompute also clears a cel left over from an earlier piece.
	return 0;
}

/// The tile corners of a mega-tile rectangle, in 8-bit arithmetic.
struct TileCorners {
	uint8_t x1;
	uint8_t y1;
	uint8_t x2;
	uint8_t y2;
};

/// Steps 1 and 2 of a map change: the layout cells and their pieces; returns the tile corners.
TileCorners RebuildRegion(int x1, int y1, int x2, int y2)
{
	for (int y = y1; y <= y2; ++y) {
		for (int x = x1; x <= x2; ++x) {
			if (!InMegaGrid(x, y))
				continue;
			const uint8_t id = SavedMegaTileMap[x][y];
			MegaTileMap[x][y] = id;
			// Ids count from 1. For 0 or an id past the table the layout cell is already updated,
			// but its four pieces stay as they were.
			if (id < 1 || id > MegaTileTable.size())
				continue;
			const MegaTile &tile = MegaTileTable[id - 1u];
			const int tx = 2 * x + WorldMargin;
			const int ty = 2 * y + WorldMargin;
			PieceMap[tx][ty] = tile.pieces[0];
			PieceMap[tx + 1][ty] = tile.pieces[1];
			PieceMap[tx][ty + 1] = tile.pieces[2];
			PieceMap[tx + 1][ty + 1] = tile.pieces[3];
		}
	}
	NotePieceGridsWritten();
	// Mega-tile 10 covers tiles 36 and 37. The results must fit 8 bits: 2 * 119 + 17 = 255 still
	// does, while 120 would wrap.
	return { static_cast<uint8_t>(2 * x1 + 16), static_cast<uint8_t>(2 * y1 + 16), static_cast<uint8_t>(2 * x2 + 17), static_cast<uint8_t>(2 * y2 + 17) };
}

void RecomputeSpecialCels(const TileCorners &tiles)
{
	if (CurrentLevelType == DTYPE_CATHEDRAL)
		SetCathedralSpecialCels(tiles.x1, tiles.y1, tiles.x2, tiles.y2);
	else if (CurrentLevelType == DTYPE_CATACOMBS)
		SetCatacombSpecialCels(tiles.x1, tiles.y1, tiles.x2, tiles.y2);
}

} // namespace

void ChangeMapRegion(int x1, int y1, int x2, int y2)
{
	const TileCorners tiles = RebuildRegion(x1, y1, x2, y2);
	// Must run before the doors are re-applied. Open cathedral doors set cels 7 and 8, and their
	// pieces 392, 394 and 407 are not in the cathedral table, so a later recompute would reset
	// those cels to 0.
	RecomputeSpecialCels(tiles);
	switch (CurrentLevelType) {
	case DTYPE_CATHEDRAL:
	case DTYPE_CATACOMBS:
	case DTYPE_CAVES:
	case DTYPE_CRYPT: AddDoorsFromPieces(CurrentLevelType, tiles.x1, tiles.y1, tiles.x2, tiles.y2); break;
	default: break;
	}
	ResyncDoorsInRect({ tiles.x1, tiles.y1 }, { tiles.x2, tiles.y2 }, true);
}

void ChangeMapRegionQuietly(int x1, int y1, int x2, int y2)
{
	const TileCorners tiles = RebuildRegion(x1, y1, x2, y2);
	RecomputeSpecialCels(tiles);
	ResyncDoorsInRect({ tiles.x1, tiles.y1 }, { tiles.x2, tiles.y2 }, false);
}

void SetCathedralSpecialCels(int x1, int y1, int x2, int y2)
{
	for (int y = y1; y <= y2; ++y) {
		for (int x = x1; x <= x2; ++x) {
			if (!InWorldGrid(x, y))
				continue;
			SpecialPieceMap[x][y] = CelOf(PieceMap[x][y],
			    { { { 10, 248, 324, 330, 343, 420 }, 2 }, { { 11, 70, 210, 320, 340, 417 }, 1 }, { { 252 }, 3 }, { { 254 }, 4 }, { { 258 }, 5 },
			        { { 266 }, 6 } });
		}
	}
	NotePieceGridsWritten();
}

void SetCatacombSpecialCels(int x1, int y1, int x2, int y2)
{
	for (int y = y1; y <= y2; ++y) {
		for (int x = x1; x <= x2; ++x) {
			if (InWorldGrid(x, y))
				SpecialPieceMap[x][y] = CelOf(PieceMap[x][y], { { { 177, 540, 550 }, 5 }, { { 541, 552 }, 6 } });
		}
	}
	NotePieceGridsWritten();
	// A second pass, because these cels land on neighbouring tiles: in a single pass the tile at y
	// + 1 would be visited later and reset by CelOf. The writes can reach two tiles beyond the
	// rectangle, so SetCel checks bounds itself.
	for (int y = y1; y <= y2; ++y) {
		for (int x = x1; x <= x2; ++x) {
			if (!InWorldGrid(x, y))
				continue;
			const uint16_t piece = PieceMap[x][y];
			if (piece == 131) {
				SetCel(x, y + 1, 2);
				SetCel(x, y + 2, 1);
			} else if (piece == 134 || piece == 138) {
				SetCel(x + 1, y, 3);
				SetCel(x + 2, y, 4);
			}
		}
	}
}

void ResyncDoorsInRect(Point start, Point end, bool send)
{
	for (int y = start.y; y < end.y; ++y) {
		for (int x = start.x; x < end.x; ++x) {
			if (!InWorldGrid(x, y))
				continue;
			DungeonObject *door = FindObjectAtTile({ x, y }, true);
			if (door == nullptr || !door->isDoor)
				continue;
			if (door->param4 != 0)
				SetDoorOpenPieces(*door);
			else
				SetDoorClosedPieces(*door);
			// param4 is read after the calls above, which turn a blocked door's 2 into 1, so that
			// door is announced as open.
			if (send)
				GetMultiplayerServices().SendLocationCommand(true, door->param4 == 1 ? CmdOpenDoor : CmdCloseDoor, door->position.x, door->position.y);
		}
	}
}

} // namespace morvellian
