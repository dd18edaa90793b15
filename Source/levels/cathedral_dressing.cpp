/*
 * Refines the tiles of a generated layout and loads fixed cathedral and crypt maps. Joining works
 * on the raw walls and floor; capping, corner fixes, variants, shadows and floor variants follow
 * in the order the callers give. These steps change LayoutGrid in place and find their work by
 * tile number, so a step moved earlier or later meets different tiles. Two tables sort tiles into
 * groups, one for exchanging variants and one for matching shadow rules. Special pieces are marked
 * afterwards, on the expanded PieceMap.
 */
#include "levels/cathedral_dressing.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "levels/cathedral.hpp"
#include "levels/crypt.hpp"
#include "levels/dun_piece.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

// clang-format off
constexpr uint8_t VariantGroups[207] = {
	0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0,
	0, 0, 0, 0, 0, 25, 26, 0, 28, 0, 30, 31, 0, 0, 0, 0, 0, 0, 0, 0,
	40, 41, 42, 43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 79,
	80, 0, 82, 0, 0, 0, 0, 0, 0, 79, 0, 80, 0, 0, 79, 80, 0, 2, 2, 2,
	1, 1, 11, 25, 13, 13, 13, 1, 2, 1, 2, 1, 2, 1, 2, 2, 2, 2, 12, 0,
	0, 11, 1, 11, 1, 13, 0, 0, 0, 0, 0, 0, 0, 13, 13, 13, 13, 13, 13, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

// clang-format off
constexpr uint8_t ShadowClasses[208] = {
	0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0,
	0, 0, 0, 0, 0, 1, 2, 10, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 5, 14,
	10, 4, 14, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
	2, 3, 4, 1, 6, 7, 16, 17, 2, 1, 1, 2, 2, 1, 1, 2, 2, 2, 2, 2,
	1, 1, 11, 1, 13, 13, 13, 1, 2, 1, 2, 1, 2, 1, 2, 2, 2, 2, 12, 0,
	0, 11, 1, 11, 1, 13, 0, 0, 0, 0, 0, 0, 0, 13, 13, 13, 13, 13, 13, 13,
	13, 13, 13, 13, 13, 13, 1, 11, 2, 12, 13, 13, 13, 12, 2, 1, 2, 2, 4, 14,
	4, 10, 13, 13, 4, 4, 1, 1, 4, 2, 2, 13, 13, 13, 13, 25, 26, 28, 30, 31,
	41, 43, 40, 41, 42, 43, 25, 41, 43, 28, 28, 1, 2, 25, 26, 22, 22, 25, 26, 0,
	0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

struct ShadowRule {
	// The first four fields are classes from CathedralShadowClass, not tile numbers, and 0 in nw,
	// n or w accepts any neighbour. The set fields are tiles to write; 0 writes nothing.
	uint8_t self;
	uint8_t nw;
	uint8_t n;
	uint8_t w;
	uint8_t setNw;
	uint8_t setN;
	uint8_t setW;
};

// Class 5 with class 13 on all three sides writes 152, 140 and 139. More than one row can match a
// cell, as the first two rows for class 11 do when nw and w are both 13; all matches are applied,
// and a later one overwrites an earlier one.
constexpr ShadowRule ShadowRules[37] = {
	{ 7, 13, 0, 13, 144, 0, 142 },
	{ 16, 13, 0, 13, 144, 0, 142 },
	{ 15, 13, 0, 13, 145, 0, 142 },
	{ 5, 13, 13, 13, 152, 140, 139 },
	{ 5, 13, 1, 13, 143, 146, 139 },
	{ 5, 13, 13, 2, 143, 140, 148 },
	{ 5, 0, 1, 2, 0, 146, 148 },
	{ 5, 13, 11, 13, 143, 147, 139 },
	{ 5, 13, 13, 12, 143, 140, 149 },
	{ 5, 13, 11, 12, 150, 147, 149 },
	{ 5, 13, 1, 12, 143, 146, 149 },
	{ 5, 13, 11, 2, 143, 147, 148 },
	{ 9, 13, 13, 13, 144, 140, 142 },
	{ 9, 13, 1, 13, 144, 146, 142 },
	{ 9, 13, 11, 13, 151, 147, 142 },
	{ 8, 13, 0, 13, 144, 0, 139 },
	{ 8, 13, 0, 12, 143, 0, 149 },
	{ 8, 0, 0, 2, 0, 0, 148 },
	{ 11, 0, 0, 13, 0, 0, 139 },
	{ 11, 13, 0, 13, 139, 0, 139 },
	{ 11, 2, 0, 13, 148, 0, 139 },
	{ 11, 12, 0, 13, 149, 0, 139 },
	{ 11, 13, 11, 12, 139, 0, 149 },
	{ 14, 0, 0, 13, 0, 0, 139 },
	{ 14, 13, 0, 13, 139, 0, 139 },
	{ 14, 2, 0, 13, 148, 0, 139 },
	{ 14, 12, 0, 13, 149, 0, 139 },
	{ 14, 13, 11, 12, 139, 0, 149 },
	{ 10, 0, 13, 0, 0, 140, 0 },
	{ 10, 13, 13, 0, 140, 140, 0 },
	{ 10, 0, 1, 0, 0, 146, 0 },
	{ 10, 13, 11, 0, 140, 147, 0 },
	{ 12, 0, 13, 0, 0, 140, 0 },
	{ 12, 13, 13, 0, 140, 140, 0 },
	{ 12, 0, 1, 0, 0, 146, 0 },
	{ 12, 13, 11, 0, 140, 147, 0 },
	{ 3, 13, 11, 12, 150, 0, 0 },
};

/// Changes the neighbour from one tile to another; false when it did not hold the first.
bool Turn(int x, int y, int from, uint8_t to)
{
	if (LayoutTileAt(x, y) != from)
		return false;
	LayoutGrid[x][y] = to;
	return true;
}

// Adds the walls that FloorPlanToTiles leaves out: a 22 to the right of floor becomes 18 and one
// below floor becomes 19. It changes only the cells to the east and south, which the scan reaches
// later, so a changed tile in turn decides what happens to its own neighbours.
void JoinFirstPass(int x, int y)
{
	if (x + 1 < MegaGridSize) {
		const int t = LayoutTileAt(x, y);
		const int e = LayoutTileAt(x + 1, y);
		if (t == 2 && e == 22)
			LayoutGrid[x + 1][y] = 23;
		else if (t == 13 && e == 22)
			LayoutGrid[x + 1][y] = 18;
		else if (t == 13 && e == 2)
			LayoutGrid[x + 1][y] = 7;
		else if (t == 6 && e == 22)
			LayoutGrid[x + 1][y] = 24;
	}
	if (y + 1 < MegaGridSize) {
		const int t = LayoutTileAt(x, y);
		if (t == 1) {
			Turn(x, y + 1, 22, 24);
		} else if (t == 13) {
			Turn(x, y + 1, 1, 6);
			Turn(x, y + 1, 22, 19);
		}
	}
}

// Corrects neighbours on all four sides, now that the first pass has placed its walls. Within a
// case no replacement is a tile that a later Turn looks for, so a neighbour changes at most once
// per case.
void JoinSecondPass(int x, int y)
{
	if (x + 1 < MegaGridSize) {
		const int ex = x + 1;
		switch (LayoutTileAt(x, y)) {
		case 13:
			Turn(ex, y, 19, 21);
			Turn(ex, y, 22, 20);
			Turn(ex, y, 24, 21);
			break;
		case 7:
			Turn(ex, y, 22, 23);
			Turn(ex, y, 19, 21);
			if (!Turn(ex, y, 1, 6) && !Turn(ex, y, 24, 21))
				Turn(ex, y, 13, 17);
			break;
		case 19:
			Turn(ex, y, 22, 20);
			Turn(ex, y, 1, 6);
			break;
		case 2:
			Turn(ex, y, 19, 21);
			Turn(ex, y, 1, 6);
			if (!Turn(ex, y, 24, 21))
				Turn(ex, y, 13, 17);
			break;
		case 3: Turn(ex, y, 22, 24); break;
		case 21: Turn(ex, y, 1, 6); break;
		case 4: Turn(ex, y, 16, 17); break;
		default: break;
		}
	}
	// Changes to the west and north fall on cells already scanned, which this pass does not visit
	// again.
	if (x > 0) {
		const int wx = x - 1;
		switch (LayoutTileAt(x, y)) {
		case 23: Turn(wx, y, 22, 19); break;
		case 19: Turn(wx, y, 23, 21); break;
		case 6:
			if (!Turn(wx, y, 22, 24))
				Turn(wx, y, 23, 21);
			break;
		default: break;
		}
	}
	if (y + 1 < MegaGridSize) {
		const int sy = y + 1;
		switch (LayoutTileAt(x, y)) {
		case 1:
			Turn(x, sy, 2, 7);
			Turn(x, sy, 13, 16);
			break;
		case 6:
			Turn(x, sy, 18, 21);
			Turn(x, sy, 2, 7);
			if (!Turn(x, sy, 22, 24))
				Turn(x, sy, 13, 16);
			break;
		case 18:
		case 21: Turn(x, sy, 2, 7); break;
		case 13: Turn(x, sy, 16, 17); break;
		default: break;
		}
	}
	if (y > 0) {
		const int ny = y - 1;
		switch (LayoutTileAt(x, y)) {
		case 6: Turn(x, ny, 22, 7); break;
		case 7:
		case 18: Turn(x, ny, 24, 21); break;
		default: break;
		}
	}
}

void JoinThirdPass(int x, int y)
{
	const int t = LayoutTileAt(x, y);
	if (y + 1 < MegaGridSize && t == 4)
		Turn(x, y + 1, 2, 7);
	if (x + 1 < MegaGridSize && t == 2)
		Turn(x + 1, y, 19, 21);
	if (y + 1 < MegaGridSize && t == 18)
		Turn(x, y + 1, 22, 20);
}

// The join passes rely on this order, since a cell sees what the cells before it have written.
template <typename Pass>
void EachCellRowByRow(Pass pass)
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x)
			pass(x, y);
	}
}

/// Writes a shadow into an unprotected cell.
void Shade(int x, int y, uint8_t tile)
{
	if (tile != 0 && !IsProtectedMegaCell(x, y))
		LayoutGrid[x][y] = tile;
}

bool IsShadowEdge(int tile)
{
	switch (tile) {
	case 29:
	case 32:
	case 35:
	case 37:
	case 38:
	case 39:
		return true;
	default:
		return false;
	}
}

int8_t CathedralSpecialCode(uint16_t piece)
{
	switch (piece) {
	case 11:
	case 70:
	case 210:
	case 320:
	case 340:
	case 417: return 1;
	case 10:
	case 248:
	case 324:
	case 330:
	case 343:
	case 420: return 2;
	case 252: return 3;
	case 254: return 4;
	case 258: return 5;
	case 266: return 6;
	default: return 0;
	}
}

} // namespace

// Group 0 means that the tile has no variants; tiles past the end of the table get it too.
uint8_t CathedralVariantGroup(uint8_t tile)
{
	return tile < std::size(VariantGroups) ? VariantGroups[tile] : 0;
}

uint8_t CathedralShadowClass(uint8_t tile)
{
	return tile < std::size(ShadowClasses) ? ShadowClasses[tile] : 0;
}

// A pass covers the whole grid before the next one starts, because the later passes work on its
// results. Protection is not tested, so the tiles of a stamped piece are joined to their
// surroundings as well.
void FixCathedralTileJoins()
{
	EachCellRowByRow(JoinFirstPass);
	EachCellRowByRow(JoinSecondPass);
	EachCellRowByRow(JoinThirdPass);
}

// Puts end tiles where walls of 18 or 19 stop. The scan moves east and south, so e and s are still
// uncapped when read: of 19, 19, 13 along x only the second becomes 200, while a scan the other
// way would cap the whole run. Tile 21 stays only with 19 to the east and 18 to the south.
void CapCathedralWallEnds()
{
	for (int x = 0; x < MegaGridSize - 1; ++x) {
		for (int y = 0; y < MegaGridSize - 1; ++y) {
			uint8_t &t = LayoutGrid[x][y];
			const int e = LayoutGrid[x + 1][y];
			const int s = LayoutGrid[x][y + 1];
			if (t == 21 && e != 19)
				t = 202;
			else if (t == 19 && e != 19)
				t = 200;
			else if (t == 24 && e != 19)
				t = 205;
			else if (t == 18 && s != 18)
				t = 199;
			else if (t == 21 && s != 18)
				t = 202;
			else if (t == 23 && s != 18)
				t = 204;
		}
	}
}

// Works on the tiles 202 left by CapCathedralWallEnds, so it has to follow it. The outermost cells
// are skipped because the neighbours on both sides are read.
void FixCathedralCornerTiles()
{
	for (int y = 1; y < MegaGridSize - 1; ++y) {
		for (int x = 1; x < MegaGridSize - 1; ++x) {
			if (!IsProtectedMegaCell(x, y) && LayoutTileAt(x, y) == 17 && LayoutTileAt(x - 1, y) == 13 && LayoutTileAt(x, y - 1) == 1)
				LayoutGrid[x][y] = 16;
			if (LayoutTileAt(x, y) == 202) {
				if (LayoutTileAt(x + 1, y) == 13 && LayoutTileAt(x, y + 1) == 1)
					LayoutGrid[x][y] = 8;
				else if (LayoutTileAt(x, y + 1) == 13 && LayoutTileAt(x + 1, y) == 2)
					LayoutGrid[x][y] = 9;
			}
		}
	}
}

void VaryCathedralTiles()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			// Drawn before the group and protection are looked at, so cells skipped below use up a
			// draw too.
			if (!GameRandomOneIn(4))
				continue;
			const uint8_t group = CathedralVariantGroup(LayoutGrid[x][y]);
			if (group == 0 || IsProtectedMegaCell(x, y))
				continue;
			// The (k+1)-th tile of the group, counting the table round from the start.
			int k = GameRandomBelow(16);
			int c = 0;
			// The tile itself belongs to its group, so the walk finds a match. Group 79 holds 79,
			// 89 and 94: k = 4 passes 79, 89, 94 and 79 again, then stops at 89.
			while (true) {
				if (VariantGroups[c] == group) {
					if (k <= 0)
						break;
					--k;
				}
				c = (c + 1) % static_cast<int>(std::size(VariantGroups));
			}
			// Tile 89 pairs with 90 in the cell above, which must be unprotected and of group 79;
			// otherwise the plain 79 is used. In the top row 89 stands alone.
			if (c == 89) {
				if (y == 0) {
					LayoutGrid[x][y] = 89;
				} else if (CathedralVariantGroup(LayoutGrid[x][y - 1]) == 79 && !IsProtectedMegaCell(x, y - 1)) {
					LayoutGrid[x][y - 1] = 90;
					LayoutGrid[x][y] = 89;
				} else {
					LayoutGrid[x][y] = 79;
				}
			} else if (c == 91) {
				// The same kind of pair along x, with 92 to the east. Tile 92 has group 0, so the
				// scan, which reaches it next, leaves it as it is.
				if (x == MegaGridSize - 1) {
					LayoutGrid[x][y] = 91;
				} else if (CathedralVariantGroup(LayoutGrid[x + 1][y]) == 80 && !IsProtectedMegaCell(x + 1, y)) {
					LayoutGrid[x + 1][y] = 92;
					LayoutGrid[x][y] = 91;
				} else {
					LayoutGrid[x][y] = 80;
				}
			} else {
				LayoutGrid[x][y] = static_cast<uint8_t>(c);
			}
		}
	}
}

// The tiles written have the same class as those they cover, as 139 has class 13 and 148 class 2,
// so cells scanned later still match their rules. A new shadow tile needs a matching entry in
// ShadowClasses.
void AddCathedralShadows()
{
	for (int y = 1; y < MegaGridSize; ++y) {
		for (int x = 1; x < MegaGridSize; ++x) {
			const uint8_t self = CathedralShadowClass(LayoutGrid[x][y]);
			const uint8_t nw = CathedralShadowClass(LayoutGrid[x - 1][y - 1]);
			const uint8_t n = CathedralShadowClass(LayoutGrid[x][y - 1]);
			const uint8_t w = CathedralShadowClass(LayoutGrid[x - 1][y]);
			for (const ShadowRule &rule : ShadowRules) {
				if (rule.self != self || (rule.nw != 0 && rule.nw != nw) || (rule.n != 0 && rule.n != n) || (rule.w != 0 && rule.w != w))
					continue;
				Shade(x - 1, y - 1, rule.setNw);
				Shade(x, y - 1, rule.setN);
				Shade(x - 1, y, rule.setW);
			}
		}
	}
	// A separate pass, since the first one writes the tiles 139, 148 and 149 looked for here and
	// may overwrite them until it ends.
	for (int y = 1; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize - 1; ++x) {
			if (IsProtectedMegaCell(x, y) || !IsShadowEdge(LayoutGrid[x + 1][y]))
				continue;
			uint8_t &t = LayoutGrid[x][y];
			if (t == 139)
				t = 141;
			else if (t == 149)
				t = 153;
			else if (t == 148)
				t = 154;
		}
	}
}

// Changes only tiles that are still 13, and draws only for those, so steps that look for plain
// floor have to come before it.
void VaryCathedralFloors()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (LayoutGrid[x][y] != 13 || IsProtectedMegaCell(x, y))
				continue;
			const int r = GameRandomBelow(3);
			if (r == 1)
				LayoutGrid[x][y] = 162;
			else if (r == 2)
				LayoutGrid[x][y] = 163;
		}
	}
}

// Needs the layout already expanded into PieceMap. Cells without a code are not written and keep
// what SpecialPieceMap held.
void MarkCathedralSpecialPieces()
{
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			if (const int8_t code = CathedralSpecialCode(PieceMap[x][y]); code != 0)
				SpecialPieceMap[x][y] = code;
		}
	}
	NotePieceGridsWritten();
}

void SpawnCathedralPieceObjects(int x0, int y0, int x1, int y1)
{
	SpawnObjectsOnPieces(x0, y0, x1, y1,
	    { { 43, OBJ_L1LDOOR }, { 50, OBJ_L1LDOOR }, { 213, OBJ_L1LDOOR }, { 45, OBJ_L1RDOOR }, { 55, OBJ_L1RDOOR }, { 269, OBJ_L1LIGHT } });
}

void SpawnCryptDoorObjects(int x0, int y0, int x1, int y1)
{
	SpawnObjectsOnPieces(x0, y0, x1, y1, { { 76, OBJ_L5LDOOR }, { 79, OBJ_L5RDOOR } });
}

// A failed load is returned before any later step runs. SetLevelType decides floors, objects and
// light, while CurrentLevelType decides the special pieces. Objects are spawned by piece number,
// so the expansion comes first.
std::expected<void, std::string> LoadCathedralSetMap(std::string_view path, Point viewPoint)
{
	if (auto loaded = LoadDunAsLevel(path, viewPoint, 13, 22); !loaded)
		return loaded;
	if (SetLevelType == DTYPE_CATHEDRAL)
		VaryCathedralFloors();
	ExpandLayoutToPieces(21);
	if (CurrentLevelType == DTYPE_CRYPT)
		MarkCryptSpecialPieces();
	else
		MarkCathedralSpecialPieces();
	if (SetLevelType == DTYPE_CRYPT) {
		SpawnCryptDoorObjects(0, 0, MapSize, MapSize);
		LightCryptPieces();
	} else {
		SpawnCathedralPieceObjects(0, 0, MapSize, MapSize);
	}
	return {};
}

// Prepares the layout only: the tiles are stamped and saved, but not expanded, and a piece that
// cannot be stamped ends in FatalError instead of an error result. PinnedCells and HallCells are
// emptied so that no marks of an earlier layout remain.
void LoadCathedralPreMap(std::string_view path)
{
	FillMegaTileGrid(22);
	PinnedCells.reset();
	HallCells.reset();
	const DunPiece piece = DunPiece::LoadOrFail(path);
	if (auto stamped = StampDunTiles(piece, { 0, 0 }, 13); !stamped)
		FatalError(stamped.error());
	if (SetLevelType == DTYPE_CATHEDRAL)
		VaryCathedralFloors();
	SaveLayoutGrid();
}

} // namespace morvellian
