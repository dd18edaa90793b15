/*
 * Works on the shared level grids in two stages. While the level is still a plan in LayoutGrid, it
 * places set pieces and stairs and then swaps tile numbers in scattered passes. Later passes match
 * numbers that earlier ones wrote, so the order of calls shapes the result. Once the plan has been
 * expanded into PieceMap, it scans the pieces to mark special ones, cast light and find the marker
 * tiles. CurrentLevel selects the stairs and the order and chances of the dressing.
 */
#include "levels/crypt.hpp"

#include <initializer_list>
#include <optional>

#include "view/lighting.hpp"
#include "levels/cathedral.hpp"
#include "levels/crypt_substitution_services.hpp"
#include "levels/dun_piece.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/tile_pattern.hpp"

namespace morvellian {

Point CornerstoneTile;
uint8_t SealedRoomOpened = 0;
uint8_t SealedRoomLeverPulled = 0;

namespace {

/// A 3 x 3 block of floor whose centre becomes the tile.
TilePattern FloorCentre(uint8_t tile)
{
	return MakeTilePattern(3, 3, { 13, 13, 13, 13, 13, 13, 13, 13, 13 }, { 0, 0, 0, 0, tile, 0, 0, 0, 0 });
}

// Both lists read row by row, four cells to a row. A zero in the second list leaves its cell
// alone, so here tile 64 lands one cell right of and two below the pattern's corner.
const TilePattern UpStairsOfLevel21 = MakeTilePattern(4, 5,
    { 22, 22, 22, 22, 22, 22, 22, 22, 2, 2, 2, 2, 13, 13, 13, 13, 13, 13, 13, 13 },
    { 0, 62, 23, 0, 0, 61, 18, 0, 63, 64, 65, 0, 66, 67, 68, 0, 0, 0, 0, 0 });
const TilePattern UpStairs = MakeTilePattern(4, 5,
    { 22, 22, 22, 22, 22, 22, 22, 22, 2, 2, 2, 2, 13, 13, 13, 13, 13, 13, 13, 13 },
    { 0, 54, 23, 0, 0, 53, 18, 0, 55, 56, 57, 0, 58, 59, 60, 0, 0, 0, 0, 0 });
const TilePattern DownStairs = MakeTilePattern(4, 5,
    { 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13 },
    { 0, 0, 52, 0, 0, 48, 51, 0, 0, 47, 50, 0, 45, 46, 49, 0, 0, 0, 0, 0 });
// Gives 91, 90, 89 from top to bottom. SwapCryptDetails has variants for all three, but of Row's
// tiles only for 92.
const TilePattern Column = MakeTilePattern(1, 3, { 1, 1, 1 }, { 91, 90, 89 });
const TilePattern Row = MakeTilePattern(3, 1, { 2, 2, 2 }, { 94, 93, 92 });

// Entries run in list order, so two with the same source compete: at 10 percent the first takes 10
// in 100 cells and the second about 9 of the 90 left.
void ScatterAll(std::initializer_list<std::pair<uint8_t, uint8_t>> list, int chance)
{
	for (const auto &[from, to] : list)
		ScatterTilePattern(SingleTilePattern(from, to), chance);
}

// The shifts used are 111, 128 and 145, so results start at 112, beyond the 17 source tiles, and
// no cell changes twice in one call. The largest, 17 + 145 = 162, still fits a byte.
void ScatterShifted(int shift, int chance)
{
	for (int t = 1; t <= 17; ++t)
		ScatterTilePattern(SingleTilePattern(static_cast<uint8_t>(t), static_cast<uint8_t>(t + shift)), chance);
}

void PlaceCryptPiece(const char *path, Point cell)
{
	// Floor 0 means the piece's empty cells keep what the plan already has there.
	StampSetPieceOrFail(path, cell, 0);
}

/// A shadow cell changes only while it holds plain floor.
void ShadeFloor(int x, int y, uint8_t tile)
{
	if (LayoutGrid[x][y] == 13)
		LayoutGrid[x][y] = tile;
}

// One shadow rule: a cell holding any of the tiles shades its west, north-west and north
// neighbours with these numbers, and 0 means no shadow on that side.
struct CryptShadow {
	std::initializer_list<uint8_t> tiles;
	uint8_t w;
	uint8_t nw;
	uint8_t n;
};

// Each key tile stands in one row only, since the lookup stops at the first match.
const CryptShadow CryptShadows[] = {
	{ { 5, 116, 133 }, 203, 204, 205 },
	{ { 10, 12, 121, 123, 138, 155 }, 0, 0, 205 },
	{ { 7, 15, 17, 118, 126, 128, 135, 152, 160 }, 206, 207, 0 },
	{ { 8, 11, 14, 95, 119, 125, 136, 142, 153, 156, 159, 185, 186 }, 203, 204, 0 },
	{ { 9, 120, 154 }, 206, 207, 205 },
	{ { 96, 187 }, 0, 0, 208 },
	{ { 122 }, 211, 212, 0 },
	{ { 137 }, 213, 214, 205 },
	{ { 139 }, 215, 216, 0 },
	{ { 143, 145 }, 213, 214, 0 },
	{ { 150 }, 203, 204, 217 },
	{ { 140, 157 }, 0, 0, 217 },
	{ { 162, 167, 192 }, 209, 210, 0 },
};

constexpr uint16_t LightPieces[] = { 124, 128, 130, 132, 133, 134, 135, 139, 141, 143, 145, 156, 164, 166, 167, 168, 169, 170, 182, 190,
	192, 195, 196, 199, 200, 254, 266, 273, 276, 281, 282, 283, 284, 285, 286, 287, 288, 290, 302, 316, 434, 435, 436, 437, 445, 446,
	447, 453, 457, 460, 466, 470, 477, 479, 484, 485, 486, 490, 507, 537, 557, 559, 561, 563, 564, 568, 569, 572, 578, 580, 584, 585,
	589, 592, 593, 594, 595, 596, 597, 598, 599, 600, 601 };
// Catches an entry lost or added by accident when the list is edited.
static_assert(std::size(LightPieces) == 83);

bool IsLightPiece(uint16_t piece)
{
	for (const uint16_t light : LightPieces) {
		if (light == piece)
			return true;
	}
	return false;
}

} // namespace

void PlaceCornerstonePiece()
{
	PlaceCryptPiece("nlevels\\l5data\\cornerstone.dun", ChooseHallForPiece());
}

void PlaceSealedRoomPiece()
{
	const Point at = ChooseHallForPiece();
	SealedRoomTile = { 2 * at.x + 6, 2 * at.y + 8 };
	SealedRoomOpened = 0;
	SealedRoomLeverPulled = 0;
	PlaceCryptPiece("nlevels\\l5data\\uberroom.dun", at);
}

// A failed up staircase does not stop the down stairs from being tried, but the result stays false
// even if they find a place.
bool PlaceCryptStairs(uint8_t entry)
{
	bool ok = false;
	if (const std::optional<Point> up = PlaceTilePatternRandomly(CurrentLevel == 21 ? UpStairsOfLevel21 : UpStairs, 1600, true)) {
		ok = true;
		// World tiles are 16 + 2 * cell, so this is 3 right and 5 down from the pattern's corner.
		// A pattern at cell (10, 12) gives (39, 45), on the cell of tile 64 (59 on the other
		// levels' stairs is one row lower).
		if (entry == EntryFromAbove || entry == EntryTownWarpDown)
			EntryViewPoint = { 2 * up->x + 19, 2 * up->y + 21 };
	}
	if (CurrentLevel == 24)
		return ok;
	const std::optional<Point> down = PlaceTilePatternRandomly(DownStairs, 1600, true);
	if (!down)
		return false;
	// Two tiles further down than for the up stairs, which is the cell of tile 46.
	if (entry == EntryFromBelow)
		EntryViewPoint = { 2 * down->x + 19, 2 * down->y + 23 };
	return ok;
}

// Adds 64 to the five listed tiles; 20 and 22 stay, as do the grid's last row and column.
void SubstituteCryptWallEnds()
{
	for (int x = 0; x < MegaGridSize - 1; ++x) {
		for (int y = 0; y < MegaGridSize - 1; ++y) {
			uint8_t &t = LayoutGrid[x][y];
			switch (t) {
			case 18: t = 82; break;
			case 19: t = 83; break;
			case 21: t = 85; break;
			case 23: t = 87; break;
			case 24: t = 88; break;
			default: break;
			}
		}
	}
}

// The tiles made here, 97 to 100, are sources for SwapCryptDetails, which therefore has to run
// later to vary them.
void SwapCryptFloorSet(int chance)
{
	ScatterAll({ { 13, 97 }, { 13, 98 }, { 13, 99 }, { 13, 100 } }, chance);
}

void ScatterCryptTileVariants112(int chance)
{
	ScatterShifted(111, chance);
}

void ScatterCryptTileVariants129(int chance)
{
	ScatterShifted(128, chance);
}

void SwapCryptTileSetC(int chance)
{
	ScatterShifted(145, chance);
}

void SwapCryptDetails(int chance)
{
	ScatterAll({ { 11, 185 }, { 12, 187 }, { 11, 186 }, { 12, 188 }, { 89, 173 }, { 89, 174 }, { 90, 175 }, { 90, 176 }, { 91, 177 },
	               { 91, 178 }, { 92, 179 }, { 92, 180 }, { 92, 181 }, { 92, 182 }, { 92, 183 }, { 92, 184 }, { 98, 189 }, { 98, 190 },
	               { 97, 191 }, { 15, 192 }, { 99, 193 }, { 99, 194 }, { 100, 195 }, { 101, 196 }, { 101, 197 }, { 101, 198 } },
	    chance);
}

void SwapCryptFloorDecor(int chance)
{
	// The blocks go first because they need nine plain floor cells together, which the single
	// swaps below would break up.
	for (uint8_t centre = 167; centre <= 172; ++centre)
		ScatterTilePattern(FloorCentre(centre), chance);
	ScatterAll({ { 13, 163 }, { 13, 164 }, { 13, 165 }, { 13, 166 } }, chance);
}

// For example, a 5 at (10, 10) turns plain floor at (9, 10) into 203, at (9, 9) into 204 and at
// (10, 9) into 205. Where two key tiles share a floor cell, the first one scanned wins, because
// the cell is then no longer 13. Starting at 1 keeps x - 1 and y - 1 inside the grid.
void FixCryptTile13Neighbours()
{
	for (int y = 1; y < MegaGridSize; ++y) {
		for (int x = 1; x < MegaGridSize; ++x) {
			const uint8_t tile = LayoutGrid[x][y];
			for (const CryptShadow &shadow : CryptShadows) {
				bool listed = false;
				for (const uint8_t t : shadow.tiles)
					listed = listed || t == tile;
				if (!listed)
					continue;
				if (shadow.w != 0)
					ShadeFloor(x - 1, y, shadow.w);
				if (shadow.nw != 0)
					ShadeFloor(x - 1, y - 1, shadow.nw);
				if (shadow.n != 0)
					ShadeFloor(x, y - 1, shadow.n);
				break;
			}
		}
	}
}

// The common passes come first: they create the tiles 89 to 96 and 101 that the later swaps and
// shadows look for.
void DecorateCryptLevel()
{
	ScatterAll({ { 1, 199 }, { 1, 201 }, { 2, 200 }, { 2, 202 } }, 10);
	ScatterTilePattern(SingleTilePattern(11, 95), 95);
	ScatterTilePattern(SingleTilePattern(12, 96), 95);
	ScatterTilePattern(Column, 100);
	ScatterTilePattern(Row, 100);
	ScatterTilePattern(FloorCentre(101), 60);
	AddCryptShadows();
	switch (CurrentLevel) {
	case 21:
		// This level runs the three tile sets before the floor and detail swaps. They leave about
		// 57 percent of tiles 1 to 17 (0.7 * 0.85 * 0.95), plain floor 13 included, for the swaps
		// that follow.
		SwapCryptTileSetA(30);
		SwapCryptTileSetB(15);
		SwapCryptTileSetC(5);
		AddCryptShadows();
		SwapCryptFloorSet(10);
		SwapCryptDetails(5);
		SwapCryptFloorDecor(20);
		break;
	case 22:
		SwapCryptFloorSet(10);
		SwapCryptDetails(10);
		SwapCryptFloorDecor(20);
		SwapCryptTileSetA(30);
		SwapCryptTileSetB(20);
		SwapCryptTileSetC(10);
		AddCryptShadows();
		break;
	case 23:
		SwapCryptFloorSet(10);
		SwapCryptDetails(15);
		SwapCryptFloorDecor(30);
		SwapCryptTileSetA(30);
		SwapCryptTileSetB(20);
		SwapCryptTileSetC(15);
		AddCryptShadows();
		break;
	default:
		SwapCryptFloorSet(10);
		SwapCryptDetails(20);
		SwapCryptFloorDecor(30);
		SwapCryptTileSetA(30);
		SwapCryptTileSetB(20);
		SwapCryptTileSetC(20);
		AddCryptShadows();
		break;
	}
}

// Other pieces keep whatever SpecialPieceMap already holds; nothing is cleared here.
void MarkCryptSpecialPieces()
{
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			if (PieceMap[x][y] == 76)
				SpecialPieceMap[x][y] = 1;
			else if (PieceMap[x][y] == 79)
				SpecialPieceMap[x][y] = 2;
		}
	}
	NotePieceGridsWritten();
}

// Needs PieceMap filled, as the light list holds piece numbers and not plan tiles.
void LightCryptPieces()
{
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			if (IsLightPiece(PieceMap[x][y]))
				ApplyLightToMap({ x, y }, 3, {});
		}
	}
}

// A marker that is absent leaves its point unchanged, so the sealed room keeps the tile set by
// PlaceSealedRoomPiece.
void FindCryptMarkerPieces()
{
	for (int y = DungeonMinTile.y; y < DungeonMaxPosition.y; ++y) {
		for (int x = DungeonMinTile.x; x < DungeonMaxPosition.x; ++x) {
			if (!InWorldGrid(x, y))
				continue;
			if (PieceMap[x][y] == 289)
				SealedRoomTile = { x, y };
			else if (PieceMap[x][y] == 316)
				CornerstoneTile = { x, y };
		}
	}
}

} // namespace morvellian
