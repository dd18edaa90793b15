/*
 * Generates caves and, for level type DTYPE_HIVE, the nest, both from a plan in LayoutGrid where 0
 * is rock and 1 is floor. BuildCaveLayout grows the plan, and FinishCaveAttempt repairs it, tests
 * that it is large enough and connected, turns it into tiles and places stairs and required
 * pieces; a failure there starts a new attempt. Plan and tiles share the same cells, so the plan
 * helpers must run before CaveFloorToTiles and the dressing after it. The accepted layout is
 * dressed, expanded to pieces and lit.
 */
#include "levels/caves.hpp"

#include <algorithm>

#include "engine/random.hpp"
#include "levels/cathedral.hpp"
#include "levels/cave_lava.hpp"
#include "levels/dun_piece.hpp"
#include "levels/layout_services.hpp"
#include "levels/layout_theme_rooms.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/tile_pattern.hpp"
#include "levels/transparency.hpp"
#include "view/lighting.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

constexpr uint8_t CaveFloor = 7;
constexpr uint8_t CaveRock = 8;

/// The 2 x 2 table from the plan's corner values (8a + 4b + 2c + d) to cave tiles.
constexpr uint8_t CaveCornerTiles[16] = { 8, 11, 3, 10, 1, 9, 12, 12, 6, 13, 4, 13, 2, 14, 5, 7 };

// The result of CountConnectedFloor, which only adds to it, so it must be set to 0 before each
// count.
uint32_t ConnectedCount = 0;

// Ignores cells outside the grid. The anvil steps use it for tiles too, not only for plan values.
void SetPlan(int x, int y, uint8_t value)
{
	if (InMegaGrid(x, y))
		LayoutGrid[x][y] = value;
}

TilePattern Pattern(int w, int h, std::initializer_list<uint8_t> search, std::initializer_list<uint8_t> replace)
{
	return MakeTilePattern(w, h, search, replace);
}

/// A w x h pattern matching open floor everywhere.
TilePattern FloorPattern(int w, int h, std::initializer_list<uint8_t> replace)
{
	return UniformSearchPattern(w, h, CaveFloor, replace);
}

// Stairs and the town entrance.
const TilePattern CaveUpStairs = Pattern(3, 3, { 8, 8, 0, 10, 10, 0, 7, 7, 0 }, { 51, 50, 0, 48, 49, 0, 0, 0, 0 });
const TilePattern CaveDownStairs = Pattern(3, 3, { 8, 9, 7, 8, 9, 7, 0, 0, 0 }, { 0, 47, 0, 0, 46, 0, 0, 0, 0 });
// The four 125s only hold the place until PlaceCaveEntrancePiece replaces them with 153..156.
const TilePattern CaveTownEntrance = Pattern(3, 3, { 8, 8, 0, 10, 10, 0, 7, 7, 0 }, { 125, 125, 0, 125, 125, 0, 0, 0, 0 });
const TilePattern NestUpStairs = Pattern(3, 3, { 8, 8, 0, 10, 10, 0, 7, 7, 0 }, { 20, 19, 0, 17, 18, 0, 0, 0, 0 });
const TilePattern NestUpStairsOfLevel17 = Pattern(3, 3, { 8, 8, 0, 10, 10, 0, 7, 7, 0 }, { 24, 23, 0, 21, 22, 0, 0, 0, 0 });
const TilePattern NestDownStairs = Pattern(3, 3, { 8, 9, 7, 8, 9, 7, 0, 0, 0 }, { 0, 16, 0, 0, 15, 0, 0, 0, 0 });

// Wall patterns, shared by caves and nest where their replacements agree.
const TilePattern WallsOpenA = Pattern(2, 3, { 5, 14, 4, 9, 13, 12 }, { 7, 7, 7, 7, 7, 7 });
// These six tiles are what CaveFloorToTiles makes of two rock cells side by side in open floor.
// WallsOpenA is the same pair one above the other, and WallsOpenC is a single rock cell.
const TilePattern WallsOpenB = Pattern(3, 2, { 5, 2, 14, 13, 10, 12 }, { 7, 7, 7, 7, 7, 7 });
// The shapes of WallsOpenA and WallsOpenB as small pools. They contain the edge tiles 25..28, so
// AddLavaRivers can start a river from them too.
const TilePattern CaveLavaA = Pattern(2, 3, { 5, 14, 4, 9, 13, 12 }, { 29, 30, 25, 28, 31, 32 });
const TilePattern CaveLavaB = Pattern(3, 2, { 5, 2, 14, 13, 10, 12 }, { 29, 26, 30, 31, 27, 32 });
const TilePattern NestWallA = Pattern(2, 3, { 5, 14, 4, 9, 13, 12 }, { 107, 115, 119, 122, 131, 123 });
const TilePattern NestWallB = Pattern(3, 2, { 5, 2, 14, 13, 10, 12 }, { 107, 120, 115, 131, 121, 123 });
const TilePattern WallsOpenC = Pattern(2, 2, { 5, 14, 13, 12 }, { 7, 7, 7, 7 });

// The nest's required decorations.
const TilePattern NestRequired[4] = {
	FloorPattern(4, 5, { 7, 7, 7, 7, 7, 107, 115, 7, 7, 119, 122, 7, 7, 131, 123, 7, 7, 7, 7, 7 }),
	FloorPattern(4, 5, { 7, 7, 7, 7, 7, 126, 108, 7, 7, 7, 117, 7, 7, 109, 112, 7, 7, 7, 7, 7 }),
	FloorPattern(4, 4, { 7, 7, 7, 7, 7, 107, 115, 7, 7, 131, 123, 7, 7, 7, 7, 7 }),
	FloorPattern(4, 4, { 7, 7, 7, 7, 7, 7, 108, 7, 7, 109, 112, 7, 7, 7, 7, 7 }),
};
constexpr int NestRequiredChance[4] = { 30, 40, 50, 60 };

/// F1..F10: top-left a, the cell below it b, the centre c.
TilePattern NestFloorPattern(uint8_t a, uint8_t b, uint8_t c)
{
	return FloorPattern(3, 3, { a, 0, 0, b, c, 0, 0, 0, 0 });
}
constexpr uint8_t NestFloorTiles[10][3] = { { 67, 66, 51 }, { 69, 68, 52 }, { 70, 71, 53 }, { 73, 72, 54 }, { 75, 74, 55 }, { 77, 76, 56 }, { 79, 78, 57 },
	{ 81, 80, 58 }, { 83, 82, 59 }, { 84, 85, 60 } };

TilePattern CentrePattern(uint8_t centre)
{
	return FloorPattern(3, 3, { 0, 0, 0, 0, centre, 0, 0, 0, 0 });
}

/// The 22 cave details K1..K22 with their chances.
struct Detail {
	TilePattern pattern;
	int chance;
};
std::vector<Detail> CaveDetails()
{
	return {
		{ FloorPattern(4, 4, { 0, 0, 0, 0, 0, 57, 58, 0, 0, 56, 55, 0, 0, 0, 0, 0 }), 10 },
		{ FloorPattern(4, 4, { 0, 0, 0, 0, 0, 61, 62, 0, 0, 60, 59, 0, 0, 0, 0, 0 }), 10 },
		{ FloorPattern(4, 4, { 0, 0, 0, 0, 0, 65, 66, 0, 0, 64, 63, 0, 0, 0, 0, 0 }), 10 },
		{ Pattern(5, 4, { 7, 7, 7, 7, 7, 7, 7, 7, 0, 7, 7, 7, 7, 0, 7, 7, 7, 7, 7, 7 }, { 0, 0, 0, 0, 0, 0, 77, 78, 0, 0, 0, 76, 74, 75, 0, 0, 0, 0, 0, 0 }), 20 },
		{ Pattern(4, 5, { 7, 7, 7, 7, 7, 7, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7 }, { 0, 0, 0, 0, 0, 83, 0, 0, 0, 82, 80, 0, 0, 81, 79, 0, 0, 0, 0, 0 }), 20 },
		{ CentrePattern(52), 20 },
		{ CentrePattern(53), 20 },
		{ CentrePattern(54), 20 },
		{ CentrePattern(67), 30 },
		{ Pattern(2, 1, { 9, 7 }, { 68, 0 }), 20 },
		{ Pattern(1, 2, { 10, 7 }, { 69, 0 }), 20 },
		{ Pattern(2, 1, { 8, 7 }, { 84, 85 }), 30 },
		{ Pattern(2, 1, { 8, 11 }, { 86, 87 }), 30 },
		{ Pattern(1, 2, { 8, 10 }, { 89, 88 }), 30 },
		{ Pattern(2, 1, { 8, 7 }, { 90, 91 }), 30 },
		{ Pattern(1, 2, { 8, 11 }, { 92, 93 }), 30 },
		{ Pattern(1, 2, { 8, 10 }, { 95, 94 }), 30 },
		{ Pattern(2, 1, { 8, 7 }, { 96, 101 }), 30 },
		{ Pattern(1, 2, { 2, 8 }, { 102, 97 }), 30 },
		{ Pattern(2, 1, { 3, 8 }, { 103, 98 }), 30 },
		{ Pattern(2, 1, { 4, 8 }, { 104, 99 }), 30 },
		{ Pattern(1, 2, { 6, 8 }, { 105, 100 }), 30 },
	};
}

// Runs at the start of each attempt, since cells pinned for the anvil in a failed attempt would
// otherwise stay pinned.
void ClearCaveLayout()
{
	FillMegaTileGrid(0);
	PinnedCells.reset();
}

// The arena needs no attempts, stairs or dressing. The conversion must come before the flood,
// which is given the floor tile and not the plan value.
void BuildCaveSurvivorsArena()
{
	ClearCaveLayout();
	ResetTransparencyRegions();
	ForEachSurvivorsArenaCell([](int x, int y) { LayoutGrid[x][y] = 1; });
	CaveFloorToTiles();
	FloodTransparencyRegions(CaveFloor);
	FinishArenaLayout();
}

// Keeps the listed order, so a later pattern works on what the earlier ones left.
void ScatterChecked(std::initializer_list<std::pair<const TilePattern *, int>> patterns)
{
	for (const auto &[pattern, chance] : patterns)
		ScatterTilePatternChecked(*pattern, chance);
}

void ScatterSingles(std::initializer_list<std::pair<uint8_t, uint8_t>> swaps, int chance)
{
	for (const auto &[from, to] : swaps)
		ScatterTilePatternChecked(SingleTilePattern(from, to), chance);
}

void DressNest()
{
	// The openings at 70 leave some pillars for the nest walls at 30, and the second round at 100
	// takes up what remains.
	ScatterChecked({ { &WallsOpenA, 70 }, { &WallsOpenB, 70 }, { &NestWallA, 30 }, { &NestWallB, 30 }, { &WallsOpenA, 100 }, { &WallsOpenB, 100 },
	    { &WallsOpenC, 90 } });
	ScatterSingles({ { 8, 25 }, { 8, 26 }, { 8, 27 }, { 8, 28 } }, 20);
	// Chances rise from 10 for entry 0 to 55 for entry 9. The next loop gives the same chances in
	// reverse order, so the two chances of each entry add up to 65.
	for (int i = 0; i < 10; ++i)
		ScatterTilePatternChecked(NestFloorPattern(NestFloorTiles[i][0], NestFloorTiles[i][1], NestFloorTiles[i][2]), 10 + 5 * i);
	for (int i = 0; i < 10; ++i)
		ScatterTilePatternChecked(NestFloorPattern(NestFloorTiles[9 - i][0], NestFloorTiles[9 - i][1], NestFloorTiles[9 - i][2]), 10 + 5 * i);
	ScatterTilePatternChecked(CentrePattern(126), 40);
	ScatterTilePatternChecked(CentrePattern(124), 45);
	ScatterSingles({ { 7, 29 }, { 7, 30 }, { 7, 31 }, { 7, 32 }, { 9, 33 }, { 9, 34 }, { 9, 35 }, { 9, 36 }, { 9, 37 }, { 10, 39 }, { 10, 40 }, { 10, 41 },
	                   { 10, 42 }, { 10, 43 }, { 9, 45 }, { 9, 46 }, { 10, 47 }, { 10, 48 }, { 11, 38 }, { 11, 44 }, { 11, 49 }, { 11, 50 } },
	    25);
	SaveLayoutGrid();
}

// Rock next to lava becomes 33. As 33 lies in the tested range 25..41, a changed cell counts as
// lava for rock tested later, so the change spreads with the scan to the right and downwards. A
// river end needs tile 8 behind the wall, so walls backed by 33 take none.
void MarkLavaAdjacentTiles()
{
	for (int y = 1; y < 39; ++y) {
		for (int x = 1; x < 39; ++x) {
			if (LayoutGrid[x][y] != CaveRock)
				continue;
			bool lava = false;
			for (int dy = -1; dy <= 1 && !lava; ++dy) {
				for (int dx = -1; dx <= 1; ++dx) {
					const int tile = LayoutGrid[x + dx][y + dy];
					if (tile >= 25 && tile <= 41) {
						lava = true;
						break;
					}
				}
			}
			if (lava)
				LayoutGrid[x][y] = 33;
		}
	}
}

// On the way to the entrance, a 5 with floor at its lower right becomes floor. The scan returns at
// the entrance, and FixCaveWallJoins later makes the same change over the whole grid. Without a
// block of 125s the scan runs to the end.
void PlaceCaveEntrancePiece()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (LayoutGrid[x][y] == 5 && LayoutTileAt(x + 1, y + 1) == CaveFloor)
				LayoutGrid[x][y] = CaveFloor;
			if (LayoutGrid[x][y] == 125 && LayoutTileAt(x + 1, y) == 125 && LayoutTileAt(x, y + 1) == 125 && LayoutTileAt(x + 1, y + 1) == 125) {
				LayoutGrid[x][y] = 156;
				LayoutGrid[x + 1][y] = 155;
				LayoutGrid[x][y + 1] = 153;
				LayoutGrid[x + 1][y + 1] = 154;
				return;
			}
		}
	}
}

void DressCaves()
{
	MarkLavaAdjacentTiles();
	PlaceCaveEntrancePiece();
	ScatterChecked({ { &WallsOpenA, 70 }, { &WallsOpenB, 70 }, { &CaveLavaA, 30 }, { &CaveLavaB, 30 }, { &WallsOpenA, 100 }, { &WallsOpenB, 100 },
	    { &WallsOpenC, 90 } });
	FixCaveWallJoins();
	AddLavaRivers();
	// PlaceAnvilPiece kept these three cells as wall 2, which a river cannot step on. With the
	// rivers laid they become floor, and a river piece 17 or 18 just beyond them, at px + 10,
	// becomes the bridge 45.
	if (GetLevelServices().QuestAvailableHere(Q_ANVIL)) {
		const int px = PlacedPieceRect.x;
		const int py = PlacedPieceRect.y;
		SetPlan(px + 7, py + 5, CaveFloor);
		SetPlan(px + 8, py + 5, CaveFloor);
		SetPlan(px + 9, py + 5, CaveFloor);
		if (const int t = LayoutTileAt(px + 10, py + 5); t == 17 || t == 18)
			SetPlan(px + 10, py + 5, 45);
	}
	// Must come before the fences, because AddFloorFences starts none in a cell that a theme room
	// covers.
	PlaceThemeRooms(5, 10, CaveFloor, 0, false);
	AddCaveFences();
	for (const Detail &detail : CaveDetails())
		ScatterTilePatternChecked(detail.pattern, detail.chance);
	ScatterSingles({ { 7, 106 }, { 7, 107 }, { 7, 108 }, { 9, 109 }, { 10, 110 } }, 25);
	SaveLayoutGrid();
}

/// One attempt after the plan is drawn; false when it fails.
bool FinishCaveAttempt(uint8_t entry, bool nest)
{
	FixCaveDiagonals();
	for (int y = 1; y < 39; ++y) {
		for (int x = 1; x < 39; ++x) {
			// Opens a lone rock cell with floor on all eight sides. The bounds 1..38 keep these
			// neighbours inside the grid.
			if (LayoutGrid[x][y] != 0)
				continue;
			bool surrounded = true;
			for (int dy = -1; dy <= 1 && surrounded; ++dy) {
				for (int dx = -1; dx <= 1; ++dx) {
					if ((dx != 0 || dy != 0) && LayoutGrid[x + dx][y + dy] != 1) {
						surrounded = false;
						break;
					}
				}
			}
			if (surrounded)
				LayoutGrid[x][y] = 1;
		}
	}
	FillCaveStraights();
	// Needed again, because the random cells of FillCaveStraights can form new diagonals.
	FixCaveDiagonals();
	// The tile conversion reads column and row 39 as right and lower neighbours, so rock there
	// closes the cave on those sides. It must be set before the connection test, which counts
	// these cells too.
	for (int i = 0; i < MegaGridSize; ++i) {
		LayoutGrid[i][39] = 0;
		LayoutGrid[39][i] = 0;
	}
	if (!CavePlanIsWhole())
		return false;
	CaveFloorToTiles();
	if (!PlaceCaveStairs(entry))
		return false;
	if (GetLevelServices().QuestAvailableHere(Q_ANVIL) && !PlaceAnvilPiece())
		return false;
	if (nest) {
		int placed = 0;
		for (int i = 0; i < 4; ++i)
			placed += ScatterTilePatternChecked(NestRequired[i], NestRequiredChance[i]) ? 1 : 0;
		return placed >= 3;
	}
	// The pool search works on tiles, and the tiles from 15 up that stairs and set pieces bring in
	// stop it, so it comes after them.
	return AddLavaPools();
}

} // namespace

// Meaningful only before CaveFloorToTiles; afterwards 1 is the number of a wall tile.
int CountCaveFloor()
{
	int count = 0;
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y)
			count += LayoutGrid[x][y] == 1 ? 1 : 0;
	}
	return count;
}

bool CavePlanIsWhole()
{
	const int floor = CountCaveFloor();
	// Asks for 600 of the 1600 cells, and so also ensures that `last` below is set to a real cell.
	if (floor < 600)
		return false;
	FloorPlanCells.reset();
	Point last { -1, -1 };
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (LayoutGrid[x][y] == 1) {
				FloorPlanCells.set(MegaCellBit(x, y));
				last = { x, y };
			}
		}
	}
	ConnectedCount = 0;
	// Starts at the last floor cell of the scan. If the count equals all floor, the plan is one
	// connected area. The search uses up the copy in FloorPlanCells and leaves LayoutGrid alone.
	CountConnectedFloor(last.x, last.y);
	return ConnectedCount == static_cast<uint32_t>(floor);
}

// Fails before any change or draw unless the whole rectangle is rock and within the limits. The
// inside becomes solid floor and each border cell rolls 1 in 2; a corner belongs to two sides and
// rolls twice, so it is floor with chance 3 in 4.
bool FillCaveRoom(int x1, int y1, int x2, int y2)
{
	if (x1 < 2 || x2 > 33 || y1 < 2 || y2 > 37)
		return false;
	for (int y = y1; y <= y2; ++y) {
		for (int x = x1; x <= x2; ++x) {
			if (LayoutGrid[x][y] != 0)
				return false;
		}
	}
	for (int y = y1 + 1; y < y2; ++y) {
		for (int x = x1 + 1; x < x2; ++x)
			LayoutGrid[x][y] = 1;
	}
	for (int y = y1; y <= y2; ++y) {
		if (!GameRandomOneIn(2))
			LayoutGrid[x1][y] = 1;
		if (!GameRandomOneIn(2))
			LayoutGrid[x2][y] = 1;
	}
	for (int x = x1; x <= x2; ++x) {
		if (!GameRandomOneIn(2))
			LayoutGrid[x][y1] = 1;
		if (!GameRandomOneIn(2))
			LayoutGrid[x][y2] = 1;
	}
	return true;
}

// Adds a block beside the given one and goes on from it in three directions, leaving out the way
// back. It stops when the block does not fit or with chance 1 in 4. Each block that fits turns at
// least 2 x 2 rock cells into floor, so the recursion must end.
void GrowCaveBlock(Point at, int obs, int dir)
{
	int x = at.x;
	int y = at.y;
	while (true) {
		const int bx = GameRandomBelow(2) + 3;
		const int by = GameRandomBelow(2) + 3;
		int x1;
		int x2;
		int y1;
		int y2;
		// Slides the block along the side: size 3 against 4 gives position + 0..2, equal sizes
		// stay aligned, and size 3 against 2 gives position - 0..2.
		const auto offset = [](int position, int size, int against) {
			if (size < against)
				return position + GameRandomBelow(size);
			if (size == against)
				return position;
			return position - GameRandomBelow(size);
		};
		if (dir == 0 || dir == 2) {
			if (dir == 0) {
				y2 = y - 1;
				y1 = y2 - by;
			} else {
				y1 = y + 1;
				y2 = y1 + by;
			}
			x1 = offset(x, bx, obs);
			x2 = x1 + bx;
		} else {
			if (dir == 1) {
				x1 = x + 1;
				x2 = x1 + bx;
			} else {
				x2 = x - 1;
				x1 = x2 - bx;
			}
			y1 = offset(y, by, obs);
			y2 = y1 + by;
		}
		if (!FillCaveRoom(x1, y1, x2, y2))
			return;
		if (GameRandomOneIn(4))
			return;
		if (dir != 2)
			GrowCaveBlock({ x1, y1 }, by, 0);
		if (dir != 3)
			GrowCaveBlock({ x2, y1 }, bx, 1);
		if (dir != 0)
			GrowCaveBlock({ x1, y2 }, by, 2);
		// For direction 1 the way back is 3, so nothing is left to do. Otherwise the loop itself
		// goes on in direction 3 from the new block, in place of a fourth recursive call.
		if (dir == 1)
			return;
		x = x1;
		y = y1;
		obs = bx;
		dir = 3;
	}
}

// Where two floor cells meet only at a corner, one of the two rock cells between them is opened at
// random. This can form a new diagonal in a square already scanned; CaveFloorToTiles has a case
// for those that remain.
void FixCaveDiagonals()
{
	for (int y = 0; y < 39; ++y) {
		for (int x = 0; x < 39; ++x) {
			const bool a = LayoutGrid[x][y] == 1;
			const bool b = LayoutGrid[x + 1][y] == 1;
			const bool c = LayoutGrid[x][y + 1] == 1;
			const bool d = LayoutGrid[x + 1][y + 1] == 1;
			if (!a && b && c && !d) {
				if (GameRandomOneIn(2))
					LayoutGrid[x][y] = 1;
				else
					LayoutGrid[x + 1][y + 1] = 1;
			}
			if (a && !b && !c && d) {
				if (GameRandomOneIn(2))
					LayoutGrid[x + 1][y] = 1;
				else
					LayoutGrid[x][y + 1] = 1;
			}
		}
	}
}

void FillCaveStraights()
{
	// One pass: `outer` runs over lines, `inner` along them; the test looks at the line cell and its
	// neighbour; a broken run longer than 3 fills the cells of its fill line with random rock or floor.
	const auto pass = [](bool rows, int testA, int testB, bool fillNeighbour) {
		for (int outer = 0; outer < 39; ++outer) {
			int runStart = 0;
			int run = 0;
			for (int inner = 0; inner < 37; ++inner) {
				const int x = rows ? inner : outer;
				const int y = rows ? outer : inner;
				const int nx = rows ? x : x + 1;
				const int ny = rows ? y + 1 : y;
				if (LayoutGrid[x][y] == testA && LayoutGrid[nx][ny] == testB) {
					if (run == 0)
						runStart = inner;
					++run;
					continue;
				}
				// If cells 5..9 match and 10 does not, run is 5 and cells 5..9 are drawn anew with
				// chance 1 in 2. Only the breaking cell triggers this, so a run still open at 36
				// stays as it is.
				if (run > 3 && !GameRandomOneIn(2)) {
					for (int i = runStart; i < inner; ++i) {
						const int fx = rows ? i : (fillNeighbour ? outer + 1 : outer);
						const int fy = rows ? (fillNeighbour ? outer + 1 : outer) : i;
						LayoutGrid[fx][fy] = static_cast<uint8_t>(GameRandomBelow(2));
					}
				}
				run = 0;
			}
		}
	};
	// The filled line is the rock side in each pass: rock before floor fills its own line, floor
	// before rock fills the neighbour line. The passes therefore turn rock into floor but never
	// floor into rock.
	pass(true, 0, 1, false);
	pass(true, 1, 0, true);
	pass(false, 0, 1, false);
	pass(false, 1, 0, true);
}

// The bit is cleared before the recursion, so a cell is counted once. The step to x + 1 is made by
// the loop, which saves a recursive call for each cell along a row.
void CountConnectedFloor(int x, int y)
{
	while (InMegaGrid(x, y) && FloorPlanCells.test(MegaCellBit(x, y))) {
		++ConnectedCount;
		FloorPlanCells.reset(MegaCellBit(x, y));
		CountConnectedFloor(x, y - 1);
		CountConnectedFloor(x, y + 1);
		CountConnectedFloor(x - 1, y);
		++x;
	}
}

void CaveFloorToTiles()
{
	for (int y = 0; y < 39; ++y) {
		for (int x = 0; x < 39; ++x) {
			// The right, lower and lower right neighbours still hold plan values in this scan
			// order; another order would read tiles already written. Floor here and to the right
			// with rock below gives 8 + 4 = 12, which is tile 2.
			const int v = 8 * (LayoutGrid[x][y] == 1 ? 1 : 0) + 4 * (LayoutGrid[x + 1][y] == 1 ? 1 : 0) + 2 * (LayoutGrid[x][y + 1] == 1 ? 1 : 0)
			    + (LayoutGrid[x + 1][y + 1] == 1 ? 1 : 0);
			uint8_t tile = CaveCornerTiles[v];
			// Two floor cells that touch only at a corner have no tile of their own. 6 is taken as
			// 12 or 5 and 9 as 13 or 14, at random.
			if (v == 6)
				tile = CaveCornerTiles[GameRandomBelow(2) == 0 ? 12 : 5];
			else if (v == 9)
				tile = CaveCornerTiles[GameRandomBelow(2) == 0 ? 13 : 14];
			LayoutGrid[x][y] = tile;
		}
	}
	// These cells have no right or lower neighbour to form a square with, so they become plain
	// rock.
	for (int i = 0; i < MegaGridSize; ++i) {
		LayoutGrid[i][39] = CaveRock;
		LayoutGrid[39][i] = CaveRock;
	}
}

void FixCaveWallJoins()
{
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			if (LayoutGrid[x][y] == 5 && LayoutTileAt(x + 1, y + 1) == CaveFloor)
				LayoutGrid[x][y] = CaveFloor;
		}
	}
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			// With 5 at the upper left and 12 at the lower right, one floor cell among the other
			// two is enough to turn the whole square into floor. The match on 12 also shows that
			// the square lies inside the grid.
			if (LayoutGrid[x][y] != 5 || LayoutTileAt(x + 1, y + 1) != 12)
				continue;
			if (LayoutTileAt(x + 1, y) == CaveFloor) {
				LayoutGrid[x][y + 1] = CaveFloor;
				LayoutGrid[x + 1][y + 1] = CaveFloor;
				LayoutGrid[x][y] = CaveFloor;
			} else if (LayoutTileAt(x, y + 1) == CaveFloor) {
				LayoutGrid[x + 1][y] = CaveFloor;
				LayoutGrid[x + 1][y + 1] = CaveFloor;
				LayoutGrid[x][y] = CaveFloor;
			}
		}
	}
}

// Level 17 has its own up stairs and level 20 needs no way down. In the caves only level 9 needs
// the town entrance as well. A required pattern without a place fails the attempt.
bool PlaceCaveStairs(uint8_t entry)
{
	if (CurrentLevelType == DTYPE_HIVE) {
		if (!PlaceStairsPattern(CurrentLevel == 17 ? NestUpStairsOfLevel17 : NestUpStairs, entry, { EntryFromAbove, EntryTownWarpDown }, { 17, 19 }))
			return false;
		return CurrentLevel == 20 || PlaceStairsPattern(NestDownStairs, entry, { EntryFromBelow }, { 19, 17 });
	}
	if (!PlaceStairsPattern(CaveUpStairs, entry, { EntryFromAbove }, { 17, 19 }) || !PlaceStairsPattern(CaveDownStairs, entry, { EntryFromBelow }, { 19, 17 }))
		return false;
	return CurrentLevel != 9 || PlaceStairsPattern(CaveTownEntrance, entry, { EntryTownWarpDown }, { 17, 19 });
}

bool PlaceAnvilPiece()
{
	const DunPiece piece = DunPiece::LoadOrFail("levels\\l3data\\anvil.dun");
	// Adds a margin of one cell on each side, which must be floor too; the piece itself is stamped
	// at (sx + 1, sy + 1).
	const int w = piece.Width() + 2;
	const int h = piece.Height() + 2;
	const int spanX = 40 - w;
	const int spanY = 40 - h;
	if (spanX <= 0 || spanY <= 0)
		return false;
	int sx = GameRandomBelow(spanX);
	int sy = GameRandomBelow(spanY);
	// Walks from the random start to the right, then to the next row, and from the last row back
	// to the top. With w = 13, spanX is 27, so sx runs 0..26 and 27 moves on a row. After 199
	// positions without a fit the attempt fails.
	for (int tries = 0; tries < 199; ++tries) {
		if (sx == spanX) {
			sx = 0;
			sy = sy + 1 == spanY ? 0 : sy + 1;
		}
		bool fits = true;
		for (int j = 0; j < h && fits; ++j) {
			for (int i = 0; i < w; ++i) {
				if (LayoutGrid[sx + i][sy + j] != CaveFloor || IsProtectedMegaCell(sx + i, sy + j)) {
					fits = false;
					break;
				}
			}
		}
		if (fits) {
			StampDunIntoLayout(piece, { sx + 1, sy + 1 }, CaveFloor);
			PlacedPieceRect = { static_cast<uint8_t>(sx), static_cast<uint8_t>(sy), static_cast<uint8_t>(w), static_cast<uint8_t>(h) };
			// The margin is pinned along with the piece.
			for (int j = 0; j < h; ++j) {
				for (int i = 0; i < w; ++i)
					PinnedCells.set(MegaCellBit(sx + i, sy + j));
			}
			// Held as wall until DressCaves has laid the rivers, then turned into floor there.
			SetPlan(sx + 7, sy + 5, 2);
			SetPlan(sx + 8, sy + 5, 2);
			SetPlan(sx + 9, sy + 5, 2);
			return true;
		}
		++sx;
	}
	return false;
}

void BuildCaveLayout(uint8_t entry)
{
	const bool nest = CurrentLevelType == DTYPE_HIVE;
	if (GetLevelServices().IsSurvivorsMode()) {
		BuildCaveSurvivorsArena();
		return;
	}
	LayoutAttemptSeed *attempt = CurrentLevel <= MaxLevelNumber ? &LayoutAttemptSeeds[CurrentLevel] : nullptr;
	// A stored state replaces the current seed, so the loop begins at the attempt recorded last
	// and not at the first one. Levels above MaxLevelNumber have no slot.
	if (attempt != nullptr && attempt->valid != 0)
		SetGameRandomSeed(static_cast<uint32_t>(attempt->state));
	LayoutAttempts = 0;
	while (true) {
		++LayoutAttempts;
		// Stored before the first draw of each attempt, so after the loop it holds the state from
		// which the accepted layout was drawn.
		if (attempt != nullptr)
			*attempt = { static_cast<int32_t>(GetGameRandomState()), 1 };
		ClearCaveLayout();
		// Both values are 10..29, so the 3 x 3 start room always passes the limits of FillCaveRoom
		// on the cleared grid.
		const int x1 = GameRandomBelow(20) + 10;
		const int y1 = GameRandomBelow(20) + 10;
		FillCaveRoom(x1, y1, x1 + 2, y1 + 2);
		GrowCaveBlock({ x1, y1 }, 2, 0);
		GrowCaveBlock({ x1 + 2, y1 }, 2, 1);
		GrowCaveBlock({ x1, y1 + 2 }, 2, 2);
		GrowCaveBlock({ x1, y1 }, 2, 3);
		// Opens 13 x 13 cells of floor, up to coordinate 31 at most, as room for the anvil piece,
		// which needs unbroken floor.
		if (GetLevelServices().QuestAvailableHere(Q_ANVIL)) {
			const int ax = GameRandomBelow(10) + 10;
			const int ay = GameRandomBelow(10) + 10;
			for (int y = ay; y <= ay + 12; ++y) {
				for (int x = ax; x <= ax + 12; ++x)
					LayoutGrid[x][y] = 1;
			}
		}
		if (FinishCaveAttempt(entry, nest))
			break;
	}
	if (nest)
		DressNest();
	else
		DressCaves();
}

// Reads PieceMap, so it must run after ExpandLayoutToPieces.
void LightCavePieces()
{
	const bool nest = CurrentLevelType == DTYPE_HIVE;
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			const uint16_t piece = PieceMap[x][y];
			if (nest ? (piece >= 381 && piece <= 456) : ((piece >= 55 && piece <= 146) || (piece >= 153 && piece <= 160) || piece == 149 || piece == 151))
				ApplyLightToMap({ x, y }, nest ? 9 : 7, {});
		}
	}
}

void GenerateCaveLevel(int32_t seed, uint8_t entry)
{
	// Must precede all draws, though BuildCaveLayout may replace this seed with its stored state.
	SetGameRandomSeed(static_cast<uint32_t>(seed));
	BuildCaveLayout(entry);
	ExpandLayoutToPieces(7);
	LightCavePieces();
}

void SpawnCaveDoorObjects(int x0, int y0, int x1, int y1)
{
	SpawnObjectsOnPieces(x0, y0, x1, y1, { { 530, OBJ_L3LDOOR }, { 533, OBJ_L3RDOOR } });
}

std::expected<void, std::string> LoadCavesSetMap(std::string_view path, Point viewPoint)
{
	// On an error nothing is expanded or lit.
	if (std::expected<void, std::string> loaded = LoadDunAsLevel(path, viewPoint, CaveFloor, CaveRock); !loaded)
		return loaded;
	ExpandLayoutToPieces(7);
	LightCavePieces();
	// A nest set map gets no doors here.
	if (CurrentLevelType == DTYPE_CAVES)
		SpawnCaveDoorObjects(0, 0, MapSize, MapSize);
	return {};
}

} // namespace morvellian
