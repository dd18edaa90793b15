/*
 * Builds one cathedral or crypt level from a seed. A plan of halls, band and grown rooms is
 * redrawn until it is large enough, turned into LayoutGrid tiles, carved, given a set piece and
 * walls, flooded with transparency regions and fitted with stairs; if the stairs do not fit, the
 * whole sequence starts again. The accepted layout is then dressed and expanded into pieces. The
 * hall flags, PlanCells, FloorPlanCells and HallCells carry state from step to step, so the order
 * of the steps matters, and an added or dropped random draw changes everything after it.
 */
#include "levels/cathedral.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>

#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "levels/cathedral_dressing.hpp"
#include "levels/crypt.hpp"
#include "levels/dun_piece.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_services.hpp"
#include "levels/quest_pieces.hpp"
#include "levels/tile_pattern.hpp"
#include "levels/transparency.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

std::bitset<MegaGridSize * MegaGridSize> HallCells;
uint8_t LayoutIsVertical = 0;
uint8_t HasFirstHall = 0;
uint8_t HasSecondHall = 0;
uint8_t HasThirdHall = 0;
CathedralLayoutStats LastCathedralLayout;

namespace {

// Top-left cell and size in plan cells, as signed ints because rooms are tried at positions that
// can be negative.
struct PlanRect {
	int x;
	int y;
	int w;
	int h;
};

// Great halls: plan rectangles and carve positions, horizontal and vertical layout.
constexpr PlanRect HallPlan[3][2] = {
	{ { 1, 15, 10, 10 }, { 15, 1, 10, 10 } },
	{ { 15, 15, 10, 10 }, { 15, 15, 10, 10 } },
	{ { 29, 15, 10, 10 }, { 15, 29, 10, 10 } },
};
// A position is one cell up and left of its HallPlan rectangle: the carved hall is 12 x 12 with
// its border, so { 0, 14 } puts the 10 x 10 interior on { 1, 15, 10, 10 }.
constexpr Point HallCarve[3][2] = {
	{ { 0, 14 }, { 14, 0 } },
	{ { 14, 14 }, { 14, 14 } },
	{ { 28, 14 }, { 14, 28 } },
};

bool IsHall(int x, int y)
{
	return InMegaGrid(x, y) && HallCells.test(MegaCellBit(x, y));
}

bool PlanBit(int x, int y)
{
	return InMegaGrid(x, y) && FloorPlanCells.test(MegaCellBit(x, y));
}

/// The plan while it is drawn: a plain array, since the room growth tests it many times per level.
bool PlanCells[MegaGridSize][MegaGridSize];
// How many entries of PlanCells are set; the plan is redrawn while this is below the minimum area.
int PlanCellCount = 0;

// Clips to the grid and counts a cell only when it was not set before, so the band, which runs
// through the halls, adds just the cells between them.
void MarkFloorPlanRect(int x, int y, int w, int h)
{
	for (int i = std::max(x, 0); i < std::min(x + w, MegaGridSize); ++i) {
		for (int j = std::max(y, 0); j < std::min(y + h, MegaGridSize); ++j) {
			if (!PlanCells[i][j]) {
				PlanCells[i][j] = true;
				++PlanCellCount;
			}
		}
	}
}

/// Every cell of the rectangle inside the grid and outside the plan.
bool IsPlanAreaFree(int x, int y, int w, int h)
{
	if (w <= 0 || h <= 0)
		return true;
	// The loop below indexes PlanCells directly, so a room tried at x = -5 has to be refused here.
	if (x < 0 || y < 0 || x + w > MegaGridSize || y + h > MegaGridSize)
		return false;
	for (int i = x; i < x + w; ++i) {
		for (int j = y; j < y + h; ++j) {
			if (PlanCells[i][j])
				return false;
		}
	}
	return true;
}

// Draws 2 to 6 and clears the low bit: 2 and 3 give 2, 4 and 5 give 4, 6 stays 6, so 6 comes up
// half as often as the others.
int EvenSize()
{
	return (GameRandomBelow(5) + 2) & ~1;
}

// Tries to attach two rooms of one size to opposite sides of the area, then recurses into those
// that were placed, with the other axis preferred. Three times in four the rooms go left and right
// when vertical is true, above and below when it is false. Both rooms are marked before either
// recursion, so the tests in the first branch see the second room. A branch ends when neither room
// fits.
void GrowCathedralRooms(PlanRect area, bool vertical)
{
	const bool side = vertical != GameRandomOneIn(4);
	int w = 0;
	int h = 0;
	Point a {};
	bool placedA = false;
	for (int attempt = 0; attempt < 20 && !placedA; ++attempt) {
		w = EvenSize();
		h = EvenSize();
		if (side) {
			a = { area.x - w, area.y + area.h / 2 - h / 2 };
			placedA = IsPlanAreaFree(a.x - 1, a.y - 1, h + 2, w + 1);
		} else {
			a = { area.x + area.w / 2 - w / 2, area.y - h };
			placedA = IsPlanAreaFree(a.x - 1, a.y - 1, w + 2, h + 1);
		}
	}
	if (placedA)
		MarkFloorPlanRect(a.x, a.y, std::min(w, MegaGridSize - a.x), std::min(h, MegaGridSize - a.y));
	Point b {};
	bool placedB = false;
	// The second room reuses the size and cross position of the last try and gets a single test,
	// even when the first room found no place.
	if (side) {
		b = { area.x + area.w, a.y };
		// The tested area adds a margin of one cell on the three outer sides and leaves out the
		// side touching the parent, whose cells are already set.
		placedB = IsPlanAreaFree(b.x, b.y - 1, w + 1, h + 2);
	} else {
		b = { a.x, area.y + area.h };
		placedB = IsPlanAreaFree(b.x - 1, b.y, w + 2, h + 1);
	}
	if (placedB)
		MarkFloorPlanRect(b.x, b.y, w, h);
	if (placedA)
		GrowCathedralRooms({ a.x, a.y, w, h }, !side);
	if (placedB)
		GrowCathedralRooms({ b.x, b.y, w, h }, !side);
}

// Writes one hall over the planned tiles. The end walls skip offsets 5 and 6, which stay open as
// the passage: for a hall at y = 14 these are rows 19 and 20, the same rows that CarveHallCorridor
// leaves between its walls at 18 and 21.
void CarveGreatHall(Point at, bool nearConnector, bool farConnector, bool vertical)
{
	const int x = at.x;
	const int y = at.y;
	if (nearConnector) {
		if (vertical) {
			SetLayoutTile(x + 2, y, 12);
			SetLayoutTile(x + 3, y, 12);
			SetLayoutTile(x + 4, y, 3);
			SetLayoutTile(x + 7, y, 9);
			SetLayoutTile(x + 8, y, 12);
			SetLayoutTile(x + 9, y, 2);
		} else {
			SetLayoutTile(x, y + 2, 11);
			SetLayoutTile(x, y + 3, 11);
			SetLayoutTile(x, y + 4, 3);
			SetLayoutTile(x, y + 7, 8);
			SetLayoutTile(x, y + 8, 11);
			SetLayoutTile(x, y + 9, 1);
		}
	}
	if (farConnector) {
		if (vertical) {
			SetLayoutTile(x + 2, y + 11, 10);
			SetLayoutTile(x + 3, y + 11, 12);
			SetLayoutTile(x + 4, y + 11, 8);
			SetLayoutTile(x + 7, y + 11, 5);
			SetLayoutTile(x + 8, y + 11, 12);
			// FloorPlanToTiles writes 4 where, of the cells it looks at, only the south-eastern
			// one is planned. Such a corner is kept; otherwise the wall ends in 21.
			if (LayoutTileAt(x + 9, y + 11) != 4)
				SetLayoutTile(x + 9, y + 11, 21);
		} else {
			SetLayoutTile(x + 11, y + 2, 14);
			SetLayoutTile(x + 11, y + 3, 11);
			SetLayoutTile(x + 11, y + 4, 9);
			SetLayoutTile(x + 11, y + 7, 5);
			SetLayoutTile(x + 11, y + 8, 11);
			if (LayoutTileAt(x + 11, y + 9) != 4)
				SetLayoutTile(x + 11, y + 9, 21);
		}
	}
	// Marking the interior in HallCells keeps AddCathedralWalls from starting a wall there and
	// WallRunLength from running one through it.
	for (int j = y + 1; j <= y + 10; ++j) {
		for (int i = x + 1; i <= x + 10; ++i) {
			SetLayoutTile(i, j, 13);
			if (InMegaGrid(i, j))
				HallCells.set(MegaCellBit(i, j));
		}
	}
	SetLayoutTile(x + 4, y + 4, 15);
	SetLayoutTile(x + 7, y + 4, 15);
	SetLayoutTile(x + 4, y + 7, 15);
	SetLayoutTile(x + 7, y + 7, 15);
}

void CarveHallCorridor(Point at, int length, bool vertical)
{
	if (vertical) {
		for (int y = at.y; y < at.y + length; ++y) {
			SetLayoutTile(at.x, y, 11);
			SetLayoutTile(at.x + 3, y, 11);
		}
	} else {
		for (int x = at.x; x < at.x + length; ++x) {
			SetLayoutTile(x, at.y, 12);
			SetLayoutTile(x, at.y + 3, 12);
		}
	}
}

// Stamps at most one piece per attempt; the first available quest in this order decides which. A
// hall is chosen only when there is a piece, so the quest state also affects the random sequence.
// PlaceCathedralStairs later derives the banner level's view point from PlacedPieceRect.
void PlaceCathedralQuestPiece()
{
	LevelServices &services = GetLevelServices();
	const char *path = nullptr;
	if (services.QuestAvailableHere(Q_BUTCHER))
		path = "levels\\l1data\\rnd6.dun";
	else if (services.QuestAvailableHere(Q_SKELKING) && !services.LacksFullQuests())
		path = "levels\\l1data\\skngdo.dun";
	else if (services.QuestAvailableHere(Q_LTBANNER))
		path = "levels\\l1data\\banner2.dun";
	if (path == nullptr)
		return;
	const DunPiece piece = DunPiece::LoadOrFail(path);
	const Point at = ChooseHallForPiece();
	if (auto stamped = StampDunTiles(piece, at, 13); !stamped)
		FatalError(stamped.error());
	PlacedPieceRect = { static_cast<uint8_t>(at.x), static_cast<uint8_t>(at.y), static_cast<uint8_t>(piece.Width()),
		static_cast<uint8_t>(piece.Height()) };
}

// Tiles a new wall may end against. Plain walls 1 and 2, floor 13 and the fill tile 22 are not
// among them, so a run that meets one of those is refused.
bool IsWallRunEnd(int tile)
{
	switch (tile) {
	case 3:
	case 4:
	case 5:
	case 6:
	case 7:
	case 16:
	case 17:
	case 18:
	case 19:
	case 20:
	case 21:
	case 23:
	case 24:
		return true;
	default:
		return false;
	}
}

/// The length of the open run of floor from the cell along x (dx 1) or y (dy 1), or -1.
int WallRunLength(int x, int y, int dx, int dy)
{
	int cx = x + dx;
	int cy = y + dy;
	int n = 1;
	if (LayoutTileAt(cx, cy) != 13)
		return -1;
	// A step needs floor on both sides of the cell, and a cell that is neither protected nor in a
	// hall. With floor at x + 1 to x + 3 and tile 7 at x + 4, n grows to 4, the loop breaks on the
	// 7 and 4 is returned. If the condition itself ends the loop, the cell reached is still floor,
	// which is no run end, and the result is -1.
	while (LayoutTileAt(cx - dy, cy - dx) == 13 && LayoutTileAt(cx + dy, cy + dx) == 13 && !IsProtectedMegaCell(cx, cy) && !IsHall(cx, cy)) {
		cx += dx;
		cy += dy;
		++n;
		if (LayoutTileAt(cx, cy) != 13)
			break;
	}
	if (n == 1)
		return -1;
	return IsWallRunEnd(LayoutTileAt(x + n * dx, y + n * dy)) ? n : -1;
}

/// A wall from the cell along x (horizontal) or y with one door.
void LayWallRun(int x, int y, int start, int n, bool horizontal)
{
	// Three draws follow in a fixed order: style, door swap, door position. Styles 0 and 1 keep
	// the plain wall, 2 uses 12 or 11 for wall and door alike, and 3 uses 36 or 35 with the plain
	// door.
	uint8_t run = horizontal ? 2 : 1;
	uint8_t door = horizontal ? 26 : 25;
	const uint8_t plainDoor = door;
	const int r = GameRandomBelow(4);
	if (r == 2) {
		run = horizontal ? 12 : 11;
		door = run;
		if (start == (horizontal ? 2 : 1))
			start = run;
		else if (start == 4)
			start = horizontal ? 10 : 14;
	} else if (r == 3) {
		run = horizontal ? 36 : 35;
		if (start == (horizontal ? 2 : 1))
			start = run;
		else if (start == 4)
			start = horizontal ? 27 : 37;
	}
	// Drawn for style 2 as well, where it changes nothing, so the number of draws does not depend
	// on the style.
	if (GameRandomBelow(6) == 5)
		door = horizontal ? 12 : 11;
	const int dx = horizontal ? 1 : 0;
	const int dy = horizontal ? 0 : 1;
	SetLayoutTile(x, y, static_cast<uint8_t>(start));
	for (int i = 1; i < n; ++i)
		SetLayoutTile(x + i * dx, y + i * dy, run);
	// A measured run has n of at least 2, so the range is not empty. For n = 4 the door lies 1 to
	// 3 cells from the start, never on the start or on the tile the wall ends against.
	const int i = GameRandomBelow(n - 1);
	const int doorX = x + (i + 1) * dx;
	const int doorY = y + (i + 1) * dy;
	SetLayoutTile(doorX, doorY, door);
	if (door == plainDoor && InMegaGrid(doorX, doorY))
		PinnedCells.set(MegaCellBit(doorX, doorY));
}

int MeasureWallRunX(int x, int y)
{
	return WallRunLength(x, y, 1, 0);
}

int MeasureWallRunY(int x, int y)
{
	return WallRunLength(x, y, 0, 1);
}

void BuildWallRunX(int x, int y, int start, int n)
{
	LayWallRun(x, y, start, n, true);
}

void BuildWallRunY(int x, int y, int start, int n)
{
	LayWallRun(x, y, start, n, false);
}

const TilePattern PoisonedWaterEntrance = MakeTilePattern(6, 6,
    { 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13 },
    { 0, 0, 0, 0, 0, 0, 0, 202, 200, 200, 84, 0, 0, 199, 203, 203, 83, 0, 0, 85, 206, 80, 81, 0, 0, 0, 134, 135, 0, 0, 0, 0, 0, 0, 0, 0 });
// Both up-stairs patterns write tile 64, by which JoinStairsTransparency finds the stairs later.
const TilePattern UpStairs = MakeTilePattern(4, 4,
    { 13, 13, 13, 13, 2, 2, 2, 2, 13, 13, 13, 13, 13, 13, 13, 13 },
    { 0, 66, 6, 0, 63, 64, 65, 0, 0, 67, 68, 0, 0, 0, 0, 0 });
// Differs from UpStairs in its first row: it asks for 22 instead of floor and writes 23 instead of
// 6.
const TilePattern UpStairsOfClassicCathedral = MakeTilePattern(4, 4,
    { 22, 22, 22, 22, 2, 2, 2, 2, 13, 13, 13, 13, 13, 13, 13, 13 },
    { 0, 66, 23, 0, 63, 64, 65, 0, 0, 67, 68, 0, 0, 0, 0, 0 });
const TilePattern DownStairs = MakeTilePattern(4, 3,
    { 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13 },
    { 62, 57, 58, 0, 61, 59, 60, 0, 0, 0, 0, 0 });
const TilePattern BrokenFloor = MakeTilePattern(2, 2, { 13, 0, 13, 13 }, { 129, 0, 130, 128 });

/// The layout back to one tile, with no protected or hall cells.
void ClearLayout(uint8_t tile)
{
	FillMegaTileGrid(tile);
	PinnedCells.reset();
	HallCells.reset();
}

// A layout tile covers 2 x 2 world cells from (2x + 16, 2y + 16). For tile 64 the two lower cells
// are paired with the two above them: at (5, 6) that is (26, 29) with (26, 28) and (27, 29) with
// (27, 28). The stairs are placed after the regions are flooded, hence this separate step.
void JoinStairsTransparency()
{
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			if (LayoutGrid[x][y] != 64)
				continue;
			const int wx = 2 * x + 17;
			const int wy = 2 * y + 17;
			CopyTransparencyRegion(wx - 1, wy, wx - 1, wy - 1);
			CopyTransparencyRegion(wx, wy, wx, wy - 1);
		}
	}
}

// Spreads the region of a tile's top-left world cell to those of its other three cells that the
// wall tile calls for. Regions are read and written within one tile, so the scan order does not
// matter. It has to run before CapCathedralWallEnds, which replaces some of the tiles 18, 19, 23
// and 24 tested here; those would then be passed over.
void FillWallRegions()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			const int wx = 2 * x + 16;
			const int wy = 2 * y + 16;
			const uint8_t region = TransparencyMap[wx][wy];
			auto take = [region](int tx, int ty) {
				if (InWorldGrid(tx, ty))
					TransparencyMap[tx][ty] = region;
			};
			switch (LayoutGrid[x][y]) {
			case 23:
				if (y > 0 && LayoutGrid[x][y - 1] == 18) {
					take(wx + 1, wy);
					take(wx + 1, wy + 1);
				}
				break;
			case 24:
				if (x + 1 < MegaGridSize && LayoutGrid[x + 1][y] == 19) {
					take(wx, wy + 1);
					take(wx + 1, wy + 1);
				}
				break;
			case 18:
				take(wx + 1, wy);
				take(wx + 1, wy + 1);
				break;
			case 19:
				take(wx + 1, wy + 1);
				take(wx, wy + 1);
				break;
			case 20:
				take(wx + 1, wy);
				take(wx + 1, wy + 1);
				take(wx, wy + 1);
				break;
			default:
				break;
			}
		}
	}
}

} // namespace

// Steps a local copy of the generator state, so the game generator does not advance and a second
// call from the same state marks the same cells. The end row of a band is the start of the next:
// rows 3 to 7, then 8 to 13, and 31 to 36 for the last. Columns 11 to 28 belong to all six bands,
// which keeps the floor connected.
void ForEachSurvivorsArenaCell(const std::function<void(int x, int y)> &mark)
{
	uint32_t s = GetGameRandomState();
	for (int i = 0; i <= 170; i += 34) {
		const uint32_t a1 = s * 1664525U + 1013904223U;
		const uint32_t a2 = a1 * 1664525U + 1013904223U;
		const uint32_t h1 = a1 ^ (a1 >> 16);
		const uint32_t h2 = a2 ^ (a2 >> 16);
		const int x0 = static_cast<int>(h1 % 9) + 3;
		const int x1 = static_cast<int>(h2 % 9) + 28;
		for (int y = i / 6 + 3; y < (i + 34) / 6 + 3; ++y) {
			for (int x = x0; x <= x1; ++x)
				mark(x, y);
		}
		s = a2;
	}
}

// Three halls and the band cover 348 cells (3 x 100, plus 8 x 6 of the band between halls), so
// even on level 1 grown rooms must supply the rest.
int CathedralMinimumArea(int level)
{
	if (level == 1)
		return 533;
	if (level == 2)
		return 693;
	return 761;
}

// The hall flags must be settled before this is called. With all halls the band starts at 1 and is
// 38 long; without the first it is 21 from 18, and a missing third takes off 16. With the second
// hall alone, 5 cells from 18 remain, inside that hall's 15 to 24.
MegaRect CathedralConnectingBand()
{
	const int x = HasFirstHall != 0 ? 1 : 18;
	int width = 38;
	if (HasFirstHall == 0)
		width -= 17;
	if (HasThirdHall == 0)
		width -= 16;
	if (LayoutIsVertical != 0)
		return { 17, static_cast<uint8_t>(x), 6, static_cast<uint8_t>(width) };
	return { static_cast<uint8_t>(x), 17, static_cast<uint8_t>(width), 6 };
}

// Halls and band are all marked before the first room grows, so that the free-area tests see them.
void PlanCathedralRooms()
{
	std::fill(&PlanCells[0][0], &PlanCells[0][0] + MegaGridSize * MegaGridSize, false);
	PlanCellCount = 0;
	LayoutIsVertical = GameRandomOneIn(2) ? 1 : 0;
	HasFirstHall = GameRandomOneIn(2) ? 0 : 1;
	HasSecondHall = GameRandomOneIn(2) ? 0 : 1;
	const bool r = GameRandomOneIn(2);
	HasThirdHall = r ? 0 : 1;
	// The second hall can be missing only between a first and a third, so a plan has at least one
	// hall.
	if (HasFirstHall == 0 || r)
		HasSecondHall = 1;

	const MegaRect band = CathedralConnectingBand();
	const int layout = LayoutIsVertical != 0 ? 1 : 0;
	const uint8_t present[3] = { HasFirstHall, HasSecondHall, HasThirdHall };
	for (int hall = 0; hall < 3; ++hall) {
		if (present[hall] != 0) {
			const PlanRect &rect = HallPlan[hall][layout];
			MarkFloorPlanRect(rect.x, rect.y, rect.w, rect.h);
		}
	}
	MarkFloorPlanRect(band.x, band.y, band.w, band.h);
	for (int hall = 0; hall < 3; ++hall) {
		if (present[hall] != 0)
			GrowCathedralRooms(HallPlan[hall][layout], LayoutIsVertical != 0);
	}
	FloorPlanCells.reset();
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			if (PlanCells[x][y])
				FloorPlanCells.set(MegaCellBit(x, y));
		}
	}
}

// A cell outside the plan takes its tile from the cells south, east and south-east of it, so walls
// lie above and to the left of floor: south planned and east not gives 2, the reverse gives 1.
// Walls to the right and below come from FixCathedralTileJoins. The last row and column are not
// written and keep the fill from ClearLayout.
void FloorPlanToTiles()
{
	for (int x = 0; x < MegaGridSize - 1; ++x) {
		for (int y = 0; y < MegaGridSize - 1; ++y) {
			uint8_t tile = 22;
			const bool s = PlanBit(x, y + 1);
			const bool e = PlanBit(x + 1, y);
			const bool se = PlanBit(x + 1, y + 1);
			if (PlanBit(x, y))
				tile = 13;
			else if (s && e)
				tile = se ? 16 : 13;
			else if (s)
				tile = 2;
			else if (e)
				tile = 1;
			else if (se)
				tile = 4;
			LayoutGrid[x][y] = tile;
		}
	}
}

// The result lies two cells in from the hall's HallCarve position, as { 2, 16 } does for { 0, 14
// }. A lone hall is the second one, which is the default and needs no draw.
Point ChooseHallForPiece()
{
	int hall = 2;
	if (HasFirstHall != 0 && HasSecondHall != 0 && HasThirdHall != 0) {
		hall = GameRandomBelow(3) + 1;
	} else if (HasFirstHall != 0 && HasSecondHall != 0) {
		hall = GameRandomBelow(2) == 0 ? 2 : 1;
	} else if (HasFirstHall != 0 && HasThirdHall != 0) {
		hall = GameRandomBelow(2) == 0 ? 3 : 1;
	} else if (HasSecondHall != 0 && HasThirdHall != 0) {
		hall = GameRandomBelow(2) == 0 ? 2 : 3;
	}
	const bool vertical = LayoutIsVertical != 0;
	switch (hall) {
	case 1: return vertical ? Point { 16, 2 } : Point { 2, 16 };
	case 3: return vertical ? Point { 16, 30 } : Point { 30, 16 };
	default: return { 16, 16 };
	}
}

void AddCathedralWalls()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (IsProtectedMegaCell(x, y) || IsHall(x, y))
				continue;
			// These tests run in turn on the current tile and are not alternatives. A 3 that gets
			// a plain wall along x becomes 2 and so meets the test for 2 further down; that costs
			// another draw, and the measurement there gives -1 because the neighbour is no longer
			// floor. A 3 without a wall along x is tried along y.
			if (LayoutGrid[x][y] == 3) {
				DiscardGameRandom(1);
				if (const int n = MeasureWallRunX(x, y); n != -1)
					BuildWallRunX(x, y, 2, n);
			}
			if (LayoutGrid[x][y] == 3) {
				DiscardGameRandom(1);
				if (const int n = MeasureWallRunY(x, y); n != -1)
					BuildWallRunY(x, y, 1, n);
			}
			if (LayoutGrid[x][y] == 6) {
				DiscardGameRandom(1);
				if (const int n = MeasureWallRunX(x, y); n != -1)
					BuildWallRunX(x, y, 4, n);
			}
			if (LayoutGrid[x][y] == 7) {
				DiscardGameRandom(1);
				if (const int n = MeasureWallRunY(x, y); n != -1)
					BuildWallRunY(x, y, 4, n);
			}
			if (LayoutGrid[x][y] == 2) {
				DiscardGameRandom(1);
				if (const int n = MeasureWallRunX(x, y); n != -1)
					BuildWallRunX(x, y, 2, n);
			}
			if (LayoutGrid[x][y] == 1) {
				DiscardGameRandom(1);
				if (const int n = MeasureWallRunY(x, y); n != -1)
					BuildWallRunY(x, y, 1, n);
			}
		}
	}
}

// A failed attempt may already have set the quest position or EntryViewPoint; the attempt that
// succeeds writes them again.
bool PlaceCathedralStairs(uint8_t entry)
{
	LevelServices &services = GetLevelServices();
	bool ok = true;
	if (services.QuestAvailableHere(Q_PWATER)) {
		if (const std::optional<Point> at = PlaceTilePatternRandomly(PoisonedWaterEntrance, 1600, true)) {
			// Region 0 for the entrance's inner rows, without using up a region id.
			const uint8_t next = NextTransparencyRegion;
			NextTransparencyRegion = 0;
			FillTransparencyRectFromLayout({ static_cast<uint8_t>(at->x), static_cast<uint8_t>(at->y + 2), 5, 2 });
			NextTransparencyRegion = next;
			const Point tile { 2 * at->x + 21, 2 * at->y + 22 };
			services.SetQuestPosition(Q_PWATER, tile);
			if (entry == EntryReturnFromSetLevel)
				EntryViewPoint = tile;
		} else {
			// The failure is only noted, and the up stairs are still tried before the attempt is
			// given up.
			ok = false;
		}
	}

	const bool classic = services.LocalPlayer().startedWithoutExpansion;
	const TilePattern &up = !classic || services.QuestAvailableHere(Q_LTBANNER) ? UpStairs : UpStairsOfClassicCathedral;
	if (const std::optional<Point> at = PlaceTilePatternRandomly(up, 1600, true)) {
		// For a pattern placed at (10, 12) the view point is world cell (39, 44).
		if (entry == EntryFromAbove)
			EntryViewPoint = { 2 * at->x + 19, 2 * at->y + 20 };
	} else {
		if (classic)
			return false;
		ok = false;
	}

	if (services.QuestAvailableHere(Q_LTBANNER)) {
		// The banner piece has its own way down.
		if (entry == EntryFromBelow)
			EntryViewPoint = { 2 * PlacedPieceRect.x + 19, 2 * PlacedPieceRect.y + 27 };
		return ok;
	}
	const std::optional<Point> down = PlaceTilePatternRandomly(DownStairs, 1600, true);
	if (!down)
		return false;
	if (entry == EntryFromBelow)
		EntryViewPoint = { 2 * down->x + 19, 2 * down->y + 19 };
	return ok;
}

// The cells lie in rows and columns 3 to 36, so their bits need no range test. As in a normal
// level, regions are flooded before the wall ends are capped.
void BuildSurvivorsArena()
{
	ResetTransparencyRegions();
	ClearLayout(22);
	FloorPlanCells.reset();
	ForEachSurvivorsArenaCell([](int x, int y) { FloorPlanCells.set(MegaCellBit(x, y)); });
	FloorPlanToTiles();
	FixCathedralTileJoins();
	FloodTransparencyRegions(13);
	CapCathedralWallEnds();
	FixCathedralCornerTiles();
	VaryCathedralTiles();
	AddCathedralShadows();
	VaryCathedralFloors();
	FinishArenaLayout();
}

void BuildCathedralLayout(uint8_t entry)
{
	LevelServices &services = GetLevelServices();
	const bool crypt = CurrentLevelType == DTYPE_CRYPT;
	if (services.IsSurvivorsMode() && CurrentLevelType == DTYPE_CATHEDRAL) {
		BuildSurvivorsArena();
		return;
	}
	// A valid record replaces the seed set by the caller, so the search resumes at the plan that
	// worked. Levels above MaxLevelNumber have no record and search from the seed.
	LayoutAttemptSeed *attempt = CurrentLevel <= MaxLevelNumber ? &LayoutAttemptSeeds[CurrentLevel] : nullptr;
	if (attempt != nullptr && attempt->valid != 0)
		SetGameRandomSeed(static_cast<uint32_t>(attempt->state));
	const int minimumArea = CathedralMinimumArea(CurrentLevel);
	LastCathedralLayout = {};

	while (true) {
		++LastCathedralLayout.attempts;
		ResetTransparencyRegions();
		do {
			// Recorded inside the inner loop, before the plan is drawn, so a rebuild skips the
			// plans that were too small as well as the attempts whose stairs did not fit.
			if (attempt != nullptr)
				*attempt = { static_cast<int32_t>(GetGameRandomState()), 1 };
			++LastCathedralLayout.plans;
			PlanCathedralRooms();
		} while (PlanCellCount < minimumArea);
		ClearLayout(22);
		FloorPlanToTiles();

		const bool isVertical = LayoutIsVertical != 0;
		const int layout = isVertical ? 1 : 0;
		if (HasFirstHall != 0)
			CarveGreatHall(HallCarve[0][layout], false, true, isVertical);
		if (HasSecondHall != 0)
			CarveGreatHall(HallCarve[1][layout], HasFirstHall != 0, HasThirdHall != 0, isVertical);
		if (HasThirdHall != 0)
			CarveGreatHall(HallCarve[2][layout], true, false, isVertical);

		// Halls start at 0, 14 and 28 and are 12 long, which leaves gaps of two cells at 12 and
		// 26. Without the second hall one corridor covers 12 to 27.
		auto corridorAt = [isVertical](int x, int y) { return isVertical ? Point { y, x } : Point { x, y }; };
		if (HasSecondHall != 0) {
			if (HasFirstHall != 0)
				CarveHallCorridor(corridorAt(12, 18), 2, isVertical);
			if (HasThirdHall != 0)
				CarveHallCorridor(corridorAt(26, 18), 2, isVertical);
		} else {
			CarveHallCorridor(corridorAt(12, 18), 16, isVertical);
		}

		if (!crypt) {
			PlaceCathedralQuestPiece();
		} else if (CurrentLevel == 24) {
			PlaceSealedRoomPiece();
		} else if (CurrentLevel == 21 && !services.IsMultiplayerGame()) {
			PlaceCornerstonePiece();
		}
		// Joining writes tiles 6 and 7, from which AddCathedralWalls starts walls, so it comes
		// first; the flood follows so that it sees the finished walls.
		FixCathedralTileJoins();
		AddCathedralWalls();
		FloodTransparencyRegions(13);
		if (crypt ? PlaceCryptStairs(entry) : PlaceCathedralStairs(entry))
			break;
	}

	JoinStairsTransparency();
	FillWallRegions();
	if (crypt)
		SubstituteCryptWallEnds();
	else
		CapCathedralWallEnds();
	FixCathedralCornerTiles();
	if (crypt) {
		DecorateCryptLevel();
	} else {
		VaryCathedralTiles();
		AddCathedralShadows();
		// Five to nine patches are tried, and one that finds no place is skipped. They need floor
		// 13, part of which VaryCathedralFloors turns into 162 and 163, so that call comes after
		// them.
		const int brokenFloors = GameRandomBelow(5) + 5;
		for (int i = 0; i < brokenFloors; ++i)
			PlaceTilePatternRandomly(BrokenFloor, 1600, true);
		VaryCathedralFloors();
	}
	SaveLayoutGrid();
	ApplyQuestSetPieces({ PlacedPieceRect.x, PlacedPieceRect.y });
}

// The seed set here is overridden when the level has a valid attempt record. Special pieces are
// found in PieceMap, so the expansion must come before they are marked.
void GenerateCathedralLevel(int32_t seed, uint8_t entry)
{
	SetGameRandomSeed(static_cast<uint32_t>(seed));
	SealedRoomTile = { 0, 0 };
	BuildCathedralLayout(entry);
	ExpandLayoutToPieces(21);
	if (CurrentLevelType == DTYPE_CRYPT) {
		MarkCryptSpecialPieces();
		LightCryptPieces();
		FindCryptMarkerPieces();
	} else {
		MarkCathedralSpecialPieces();
	}
}

} // namespace morvellian
