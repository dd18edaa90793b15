/*
 * Builds the grid of mega tiles for a level and expands it into world pieces.
 * GenerateCatacombsLevel seeds the generator, then BuildCatacombsLayout repeats whole attempts
 * until the plan, a quest room if one applies, and the stairs all fit. Repair passes then rewrite
 * LayoutGrid in place, followed by decoration, variants and shading, each working on what the one
 * before left. The passes also share ReservedRoomRect, which room planning sets, and one random
 * generator, so changing the order of passes or draws changes the level a seed gives. The set map
 * and saved layout loaders take their tiles from a file instead.
 */
#include "levels/catacombs.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

#include "engine/random.hpp"
#include "levels/catacombs_plan.hpp"
#include "levels/dun_piece.hpp"
#include "levels/layout_services.hpp"
#include "levels/layout_theme_rooms.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/quest_pieces.hpp"
#include "levels/transparency.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

constexpr uint8_t Floor = 3;
constexpr uint8_t Rock = 12;
// Tile ids run from 0 to 160, and each kind table has one entry per id.
constexpr int TileKindCount = 161;

/// The substitution kind of each tile (0: never substituted).
constexpr std::array<uint8_t, TileKindCount> MakeTileKinds(bool shading)
{
	// An id that no list names keeps kind 0. Both tables are constexpr, so a listed id of 161 or
	// more stops the build instead of writing past the array.
	std::array<uint8_t, TileKindCount> kinds {};
	const auto set = [&](uint8_t kind, std::initializer_list<int> tiles) {
		for (int tile : tiles)
			kinds[static_cast<std::size_t>(tile)] = kind;
	};
	const auto range = [&](uint8_t kind, int first, int last) {
		for (int tile = first; tile <= last; ++tile)
			kinds[static_cast<std::size_t>(tile)] = kind;
	};
	// These kinds say which tiles may replace each other. A kind with a single member, such as 4,
	// can only yield itself, so that tile stays as it is.
	if (!shading) {
		set(1, { 1, 19, 20, 68, 69, 70, 79 });
		range(1, 23, 28);
		set(2, { 2, 21, 22, 73, 74, 75 });
		range(2, 29, 33);
		set(3, { 3, 88, 89, 90, 91, 105, 106, 107, 109, 111 });
		set(4, { 4 });
		set(5, { 5 });
		set(6, { 6 });
		set(7, { 7 });
		set(8, { 8, 38 });
		set(9, { 9 });
		set(17, { 17 });
		set(18, { 18 });
		return kinds;
	}
	set(1, { 1, 19, 20, 68, 69, 70, 116, 117, 124, 125, 132, 133 });
	// The shading lists also take in tiles that scattering lays down, such as 116 and 117 over
	// wall tile 1, because shading runs later and must still see them as their base kind.
	range(1, 23, 28);
	range(1, 79, 82);
	set(2, { 2, 21, 22, 73, 74, 75, 84, 85, 86, 118, 119, 126, 127, 136, 137 });
	range(2, 29, 33);
	set(3, { 3, 134, 135, 138, 139 });
	range(3, 88, 91);
	range(3, 104, 115);
	range(3, 120, 123);
	range(3, 128, 131);
	set(6, { 6, 39, 40, 41, 83 });
	set(9, { 9, 42 });
	return kinds;
}
constexpr std::array<uint8_t, TileKindCount> CatacombsTileKinds = MakeTileKinds(false);
constexpr std::array<uint8_t, TileKindCount> CatacombsShadeKinds = MakeTileKinds(true);

// An id outside the table, negative ones included, counts as kind 0, which both callers treat as
// no kind.
uint8_t KindOf(const std::array<uint8_t, TileKindCount> &kinds, int tile)
{
	return tile >= 0 && tile < TileKindCount ? kinds[static_cast<std::size_t>(tile)] : 0;
}

// Half open on both axes: x 7 with w 13 covers 7 to 19. A zero-sized rectangle holds no cell, so
// the arena, which clears it, gets substitutions everywhere.
bool InRoomArea(int x, int y)
{
	const MegaRect &room = ReservedRoomRect;
	return x >= room.x && x < room.x + room.w && y >= room.y && y < room.y + room.h;
}

// The replacements sit in the inner 2 by 2 of the square. In UpStairs, 72 and 77 fill row 1,
// columns 1 and 2, and 76 lies below 72; the ring around them is 0.
TilePattern StairsPattern(std::initializer_list<uint8_t> replace)
{
	return UniformSearchPattern(4, 4, Floor, replace);
}
const TilePattern UpStairs = StairsPattern({ 0, 0, 0, 0, 0, 72, 77, 0, 0, 76, 0, 0, 0, 0, 0, 0 });
const TilePattern DownStairs = StairsPattern({ 0, 0, 0, 0, 0, 48, 71, 0, 0, 50, 78, 0, 0, 0, 0, 0 });
const TilePattern TownWarp = StairsPattern({ 0, 0, 0, 0, 0, 158, 160, 0, 0, 159, 0, 0, 0, 0, 0, 0 });

// A pattern and its percent chance, drawn separately at each position where the pattern fits.
struct ScatterEntry {
	TilePattern pattern;
	int chance;
};

/// The eight patterns of a family: the search with cell `slot` set to each value in turn.
void AddFamily(std::vector<ScatterEntry> &list, int w, int h, std::vector<uint8_t> search, std::initializer_list<uint8_t> replace, int slot,
    std::initializer_list<uint8_t> values)
{
	// Cells are numbered row by row, so slot 7 with w 3 is row 2, column 1. `search` is a copy
	// owned by this call; only its slot changes from one pattern to the next.
	for (uint8_t value : values) {
		search[static_cast<std::size_t>(slot)] = value;
		TilePattern pattern = MakeTilePattern(w, h, {}, replace);
		for (int i = 0; i < w * h; ++i)
			pattern.search[i / w][i % w] = search[static_cast<std::size_t>(i)];
		list.push_back({ pattern, 100 });
	}
}

// List order matters: patterns are applied one after another, so an early one can use up the tiles
// a later one searches for, and it also shifts the random draws that follow.
std::vector<ScatterEntry> BuildScatterList()
{
	std::vector<ScatterEntry> list;
	const std::initializer_list<uint8_t> tA = { 7, 8, 6, 9, 14, 13, 16, 15 };
	const std::initializer_list<uint8_t> tB = { 9, 6, 8, 7, 15, 16, 13, 14 };
	AddFamily(list, 3, 3, { 3, 1, 3, 0, 4, 0, 0, 0, 0 }, { 0, 4, 0, 0, 1, 0, 0, 0, 0 }, 7, { 9, 8, 6, 7, 15, 13, 16, 14 });
	AddFamily(list, 2, 4, { 2, 0, 3, 8, 3, 4, 0, 0 }, { 142, 0, 51, 42, 47, 44, 0, 0 }, 7, tA);
	AddFamily(list, 2, 4, { 3, 0, 3, 1, 3, 4, 0, 0 }, { 48, 0, 51, 39, 47, 44, 0, 0 }, 7, tA);
	AddFamily(list, 2, 4, { 3, 0, 3, 8, 3, 4, 0, 0 }, { 48, 0, 51, 42, 47, 44, 0, 0 }, 7, tA);
	AddFamily(list, 2, 3, { 2, 7, 3, 4, 0, 0 }, { 141, 39, 47, 44, 0, 0 }, 5, tA);
	AddFamily(list, 2, 4, { 3, 0, 3, 4, 3, 1, 0, 0 }, { 48, 0, 51, 39, 47, 44, 0, 0 }, 7, tA);
	AddFamily(list, 3, 2, { 3, 3, 0, 2, 5, 0 }, { 49, 46, 0, 40, 45, 0 }, 5, tB);
	AddFamily(list, 3, 2, { 3, 3, 0, 8, 5, 0 }, { 49, 46, 0, 43, 45, 0 }, 5, tB);
	AddFamily(list, 3, 2, { 1, 3, 0, 8, 5, 0 }, { 140, 46, 0, 43, 45, 0 }, 5, tB);
	AddFamily(list, 3, 2, { 3, 3, 0, 5, 2, 0 }, { 49, 46, 0, 40, 45, 0 }, 5, tB);
	AddFamily(list, 3, 2, { 1, 3, 0, 9, 5, 0 }, { 140, 46, 0, 40, 45, 0 }, 5, tB);
	list.push_back({ MakeTilePattern(3, 3, { 3, 1, 3, 2, 6, 3, 3, 3, 3 }, { 0, 0, 0, 0, 83, 0, 0, 0, 0 }), 99 });
	for (const auto &[from, to] : { std::pair<uint8_t, uint8_t> { 1, 80 }, { 1, 81 }, { 1, 82 }, { 2, 84 }, { 2, 85 }, { 2, 86 } })
		list.push_back({ SingleTilePattern(from, to), 10 });
	list.push_back({ SingleTilePattern(8, 87), 50 });
	for (uint8_t centre : { 108, 110 }) {
		TilePattern pillar = UniformSearchPattern(5, 3, Floor, {});
		// Row 1, column 2 is the middle of the 5 by 3 block, so a pillar has floor all round it.
		pillar.replace[1][2] = centre;
		list.push_back({ pillar, 1 });
	}
	const std::initializer_list<uint8_t> floor4 = { 3, 3, 3, 3 };
	// Read by rows, { 113, 0, 112, 0 } puts 113 at the top left and 112 below it; the zeros leave
	// the right column unchanged.
	list.push_back({ MakeTilePattern(2, 2, floor4, { 113, 0, 112, 0 }), 3 });
	list.push_back({ MakeTilePattern(2, 2, floor4, { 114, 115, 0, 0 }), 3 });
	list.push_back({ MakeTilePattern(1, 2, { 1, 1 }, { 117, 116 }), 3 });
	list.push_back({ MakeTilePattern(2, 1, { 2, 2 }, { 118, 119 }), 3 });
	list.push_back({ MakeTilePattern(2, 2, floor4, { 120, 122, 121, 123 }), 3 });
	list.push_back({ MakeTilePattern(1, 2, { 1, 1 }, { 125, 124 }), 20 });
	list.push_back({ MakeTilePattern(2, 1, { 2, 2 }, { 126, 127 }), 20 });
	list.push_back({ MakeTilePattern(2, 2, floor4, { 128, 130, 129, 131 }), 3 });
	list.push_back({ MakeTilePattern(2, 2, { 1, 3, 1, 3 }, { 133, 135, 132, 134 }), 20 });
	list.push_back({ MakeTilePattern(2, 2, { 2, 2, 3, 3 }, { 136, 137, 3, 3 }), 20 });
	return list;
}

// Takes the first available quest in this order and does nothing when there is none. It relies on
// the corner that CreateCatacombsRoom put in ReservedRoomRect, and it runs before the stairs so
// that their search sees the stamped tiles.
void PlaceCatacombsQuestRoom()
{
	const char *path = nullptr;
	if (GetLevelServices().QuestAvailableHere(Q_BLIND))
		path = "levels\\l2data\\blind1.dun";
	else if (GetLevelServices().QuestAvailableHere(Q_BLOOD))
		path = "levels\\l2data\\blood1.dun";
	else if (GetLevelServices().QuestAvailableHere(Q_SCHAMB))
		path = "levels\\l2data\\bonestr2.dun";
	if (path != nullptr)
		StampSetPieceOrFail(path, { ReservedRoomRect.x, ReservedRoomRect.y }, Floor);
}

// Looks for a tile of kind 6 or 9 with floor kinds to its west and north-west, and turns those two
// into 50 and 48. Both loops start at 1 because x - 1 and y - 1 are read. Tiles 48 and 50 have
// kind 0 here, so a shaded cell is not matched again.
void ShadeCatacombs()
{
	for (int y = 1; y < MegaGridSize; ++y) {
		for (int x = 1; x < MegaGridSize; ++x) {
			const uint8_t a = KindOf(CatacombsShadeKinds, LayoutGrid[x][y]);
			const uint8_t b = KindOf(CatacombsShadeKinds, LayoutGrid[x - 1][y - 1]);
			const uint8_t d = KindOf(CatacombsShadeKinds, LayoutGrid[x - 1][y]);
			if ((a == 6 || a == 9) && b == 3 && d == 3) {
				LayoutGrid[x - 1][y - 1] = 48;
				LayoutGrid[x - 1][y] = 50;
			}
		}
	}
}

// Needed before each plan: CreateCatacombsRoom returns at once when the old room count is at its
// limit, and left-over halls would be dug into the new plan.
void ResetCatacombsPlan()
{
	CatacombsRoomCount = 0;
	CatacombsHallQueue.clear();
	PinnedCells.reset();
	ClearCatacombsPlan();
}

void BuildCatacombsArena()
{
	ResetCatacombsPlan();
	FillMegaTileGrid(Rock);
	ResetTransparencyRegions();
	PlacedPieceRect = {};
	ReservedRoomRect = {};
	// The state is read without drawing from it, and its four low bits shift the corners. With low
	// bits 0101 the room runs from (4, 3) to (36, 35).
	const uint32_t s = GetGameRandomState();
	OutlinePlanRoom(static_cast<int>(s & 1) + 3, static_cast<int>((s >> 1) & 1) + 3, static_cast<int>((s >> 2) & 1) + 35,
	    static_cast<int>((s >> 3) & 1) + 35);
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x)
			ApplyCatacombsPlanPatterns(x, y);
	}
	FixCatacombsTilePairs();
	FloodTransparencyRegions(Floor);
	FixCatacombsTransparency();
	FixCatacombsDirtTiles();
	SubstituteCatacombsTiles();
	FinishArenaLayout();
}

/// One attempt after the plan; false when the stairs find no place.
bool PlaceCatacombsStairs(uint8_t entry)
{
	// A failure may leave one staircase in the grid. That does no harm to the next attempt, which
	// rewrites each layout cell from a cleared plan.
	if (!PlaceStairsPattern(UpStairs, entry, { EntryFromAbove }, { 21, 20 }) || !PlaceStairsPattern(DownStairs, entry, { EntryFromBelow }, { 20, 22 }))
		return false;
	return CurrentLevel != 5 || PlaceStairsPattern(TownWarp, entry, { EntryTownWarpDown }, { 21, 20 });
}

/// A run of `tiles` along the step from (x, y), with the two side cells floor; when it holds no door tile
/// and its last cell is free, the last cell becomes the door.
int AddMissingDoor(int x, int y, Point step, Point side, uint8_t wall, uint8_t door)
{
	// Follows the run until a cell is off the grid, is neither wall nor door, or lacks floor on
	// either side. The caller has tested the same conditions on the first cell, so `at` ends at 1
	// or more and the last cell lies on the run.
	bool hasDoor = false;
	int at = 0;
	while (true) {
		const int cx = x + at * step.x;
		const int cy = y + at * step.y;
		if (!InMegaGrid(cx, cy))
			break;
		const uint8_t tile = LayoutGrid[cx][cy];
		if ((tile != wall && tile != door) || LayoutTileAt(cx - side.x, cy - side.y) != Floor || LayoutTileAt(cx + side.x, cy + side.y) != Floor)
			break;
		hasDoor = hasDoor || tile == door;
		++at;
	}
	const int lx = x + (at - 1) * step.x;
	const int ly = y + (at - 1) * step.y;
	if (!hasDoor && !IsProtectedMegaCell(lx, ly))
		LayoutGrid[lx][ly] = door;
	// The length lets the caller jump past the run. For a run at x 5 to 7 it is 3, the caller's x
	// becomes 8, and its loop goes on at 9; cell 8 ended the run and so cannot start one.
	return at;
}

} // namespace

// Settles neighbouring tiles that disagree. Changes are made during the scan and seen by later
// cells, so they can spread: a 1 above two cells of 3 turns the upper one into 1, and the next row
// then turns the lower one.
void FixCatacombsTilePairs()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			switch (LayoutGrid[x][y]) {
			case 1:
				if (LayoutTileAt(x, y + 1) == 3)
					LayoutGrid[x][y + 1] = 1;
				break;
			case 3:
				if (LayoutTileAt(x, y + 1) == 1)
					LayoutGrid[x][y + 1] = 3;
				if (LayoutTileAt(x + 1, y) == 7)
					LayoutGrid[x + 1][y] = 3;
				break;
			case 2:
				if (LayoutTileAt(x + 1, y) == 3)
					LayoutGrid[x + 1][y] = 2;
				break;
			case 11:
				if (LayoutTileAt(x + 1, y) == 14)
					LayoutGrid[x + 1][y] = 16;
				break;
			case 15:
				if (LayoutTileAt(x, y + 1) == 1)
					LayoutGrid[x][y + 1] = 8;
				break;
			default: break;
			}
		}
	}
}

// Each mega tile covers 2 by 2 world cells. The region of its top-left cell is copied to the
// listed others, so the regions must already have been flooded.
void FixCatacombsTransparency()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			const int wx = 2 * x + WorldMargin;
			const int wy = 2 * y + WorldMargin;
			const uint8_t region = TransparencyMap[wx][wy];
			const auto give = [&](std::initializer_list<Point> offsets) {
				for (Point offset : offsets)
					TransparencyMap[wx + offset.x][wy + offset.y] = region;
			};
			const uint8_t tile = LayoutGrid[x][y];
			if (tile == 14 && LayoutTileAt(x, y - 1) == 10)
				give({ { 1, 0 }, { 1, 1 } });
			if (tile == 15 && LayoutTileAt(x + 1, y) == 11)
				give({ { 0, 1 }, { 1, 1 } });
			if (tile == 10)
				give({ { 1, 0 }, { 1, 1 } });
			if (tile == 11)
				give({ { 0, 1 }, { 1, 1 } });
			if (tile == 16)
				give({ { 1, 0 }, { 0, 1 }, { 1, 1 } });
		}
	}
}

// Turns doors without floor on their west (4) or north (5) side back into walls, then gives each
// doorless run of wall between floors a door. The demotion comes first so that a run which loses
// its door that way can get a new one.
void FixCatacombsLockout()
{
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			if (LayoutGrid[x][y] == 4 && x > 0 && LayoutGrid[x - 1][y] != Floor)
				LayoutGrid[x][y] = 1;
			else if (LayoutGrid[x][y] == 5 && y > 0 && LayoutGrid[x][y - 1] != Floor)
				LayoutGrid[x][y] = 2;
		}
	}
	// The bounds 1 to 38 keep the neighbours read below within 0 to 39.
	for (int y = 1; y < 39; ++y) {
		for (int x = 1; x < 39; ++x) {
			if (IsProtectedMegaCell(x, y))
				continue;
			const uint8_t tile = LayoutGrid[x][y];
			if ((tile == 2 || tile == 5) && LayoutGrid[x][y - 1] == Floor && LayoutGrid[x][y + 1] == Floor)
				x += AddMissingDoor(x, y, { 1, 0 }, { 0, 1 }, 2, 5);
		}
	}
	for (int x = 1; x < 39; ++x) {
		for (int y = 1; y < 39; ++y) {
			if (IsProtectedMegaCell(x, y))
				continue;
			const uint8_t tile = LayoutGrid[x][y];
			if ((tile == 1 || tile == 4) && LayoutGrid[x - 1][y] == Floor && LayoutGrid[x + 1][y] == Floor)
				y += AddMissingDoor(x, y, { 0, 1 }, { 1, 0 }, 1, 4);
		}
	}
}

// Swaps a door for another tile when floor lies above a 4 or to the west of a 5. It has to follow
// FixCatacombsLockout, which recognises doors by 4 and 5 and would take a run holding a 7 or 9 as
// broken there.
void FixCatacombsDoorTiles()
{
	for (int x = 1; x < MegaGridSize; ++x) {
		for (int y = 1; y < MegaGridSize; ++y) {
			if (LayoutGrid[x][y] == 4 && LayoutGrid[x][y - 1] == Floor)
				LayoutGrid[x][y] = 7;
			else if (LayoutGrid[x][y] == 5 && LayoutGrid[x - 1][y] == Floor)
				LayoutGrid[x][y] = 9;
		}
	}
}

// Columns and rows are scanned upwards while only the east and south neighbours are read, so these
// still hold their old tiles. Scanned the other way, a neighbour 11 could already be 144 and fail
// the test.
void FixCatacombsDirtTiles()
{
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			uint8_t &tile = LayoutGrid[x][y];
			const int east = LayoutTileAt(x + 1, y);
			const int south = LayoutTileAt(x, y + 1);
			// The value -1 stands for a neighbour off the grid and leaves the tile alone. Tile 13
			// has two chances: its east side is tested first, then its south side.
			if (tile == 13 && east != -1 && east != 11)
				tile = 146;
			else if (tile == 11 && east != -1 && east != 11)
				tile = 144;
			else if (tile == 15 && east != -1 && east != 11)
				tile = 148;
			else if (tile == 10 && south != -1 && south != 10)
				tile = 143;
			else if (tile == 13 && south != -1 && south != 10)
				tile = 146;
			else if (tile == 14 && south != -1 && south != 15)
				tile = 147;
		}
	}
}

void ScatterCatacombsPattern(const TilePattern &pattern, int chancePercent)
{
	const int w = pattern.width;
	const int h = pattern.height;
	// This tile marks an earlier copy of the pattern for the distance test below.
	const uint8_t first = pattern.replace[0][0];
	for (int y = 0; y <= MegaGridSize - 1 - h; ++y) {
		for (int x = 0; x <= MegaGridSize - 1 - w; ++x) {
			if (InRoomArea(x, y))
				continue;
			bool fits = true;
			for (int j = 0; j < h && fits; ++j) {
				for (int i = 0; i < w; ++i) {
					const uint8_t search = pattern.search[j][i];
					// A search value of 0 accepts any tile, but a protected cell rules out the
					// position even there.
					if ((search != 0 && LayoutGrid[x + i][y + j] != search) || IsProtectedMegaCell(x + i, y + j)) {
						fits = false;
						break;
					}
				}
			}
			// The window reaches one pattern size beyond the pattern on each side, cut at the grid
			// edge. For a 2 by 4 pattern at (10, 10) it is x 8 to 13 and y 6 to 17.
			for (int j = std::max(0, y - h); fits && j < std::min(MegaGridSize, y + 2 * h); ++j) {
				for (int i = std::max(0, x - w); i < std::min(MegaGridSize, x + 2 * w); ++i) {
					if (LayoutGrid[i][j] == first) {
						fits = false;
						break;
					}
				}
			}
			// The draw happens only where the pattern fits, so the number of draws depends on the
			// tiles. A chance of 100 still uses one draw.
			if (!fits || GameRandomBelow(100) >= chancePercent)
				continue;
			for (int j = 0; j < h; ++j) {
				for (int i = 0; i < w; ++i) {
					if (pattern.replace[j][i] != 0)
						LayoutGrid[x + i][y + j] = pattern.replace[j][i];
				}
			}
		}
	}
}

// About one cell in four outside the reserved room is offered another tile of its kind, which is
// refused if that tile is already close by.
void SubstituteCatacombsTiles()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (InRoomArea(x, y) || !GameRandomOneIn(4))
				continue;
			const uint8_t kind = KindOf(CatacombsTileKinds, LayoutGrid[x][y]);
			if (kind == 0)
				continue;
			// Counts through the members of the kind, wrapping round, until the drawn number is
			// used up. Kind 8 holds 8 and 38, so a draw of 3 gives 8 again. The loop ends because
			// the current tile is itself a member.
			int remaining = GameRandomBelow(16) + 1;
			int variant = 0;
			for (int id = 0;; id = (id + 1) % TileKindCount) {
				if (CatacombsTileKinds[static_cast<std::size_t>(id)] == kind && --remaining == 0) {
					variant = id;
					break;
				}
			}
			// The window is 4 by 4 and lopsided, from two cells before to one after. It includes
			// the cell itself, so drawing the tile already there changes nothing.
			bool nearby = false;
			for (int j = y - 2; j <= y + 1 && !nearby; ++j) {
				for (int i = x - 2; i <= x + 1; ++i) {
					if (LayoutTileAt(i, j) == variant) {
						nearby = true;
						break;
					}
				}
			}
			if (!nearby)
				LayoutGrid[x][y] = static_cast<uint8_t>(variant);
		}
	}
}

// The first pass marks pieces in their own cell. The second writes to cells below or to the right,
// and wins where both passes reach the same cell.
void MarkCatacombsSpecialPieces()
{
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			const uint16_t piece = PieceMap[x][y];
			if (piece == 540 || piece == 177 || piece == 550)
				SpecialPieceMap[x][y] = 5;
			else if (piece == 541 || piece == 552)
				SpecialPieceMap[x][y] = 6;
		}
	}
	// Two cells past a piece at the map edge would be off the map, so such marks are dropped.
	const auto mark = [](int x, int y, int8_t code) {
		if (InWorldGrid(x, y))
			SpecialPieceMap[x][y] = code;
	};
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			const uint16_t piece = PieceMap[x][y];
			if (piece == 131) {
				mark(x, y + 1, 2);
				mark(x, y + 2, 1);
			} else if (piece == 134 || piece == 138) {
				mark(x + 1, y, 3);
				mark(x + 2, y, 4);
			}
		}
	}
	NotePieceGridsWritten();
}

void SpawnCatacombsDoorObjects(int x0, int y0, int x1, int y1)
{
	SpawnObjectsOnPieces(x0, y0, x1, y1, { { 12, OBJ_L2LDOOR }, { 540, OBJ_L2LDOOR }, { 16, OBJ_L2RDOOR }, { 541, OBJ_L2RDOOR } });
}

void BuildCatacombsLayout(uint8_t entry)
{
	if (GetLevelServices().IsSurvivorsMode()) {
		BuildCatacombsArena();
		return;
	}
	// Levels above MaxLevelNumber have no slot, so they neither resume a stored state nor store
	// one.
	LayoutAttemptSeed *attempt = CurrentLevel <= MaxLevelNumber ? &LayoutAttemptSeeds[CurrentLevel] : nullptr;
	if (attempt != nullptr && attempt->valid != 0)
		SetGameRandomSeed(static_cast<uint32_t>(attempt->state));
	LayoutAttempts = 0;
	while (true) {
		++LayoutAttempts;
		// Stored before the attempt draws anything. The last value kept is that of the attempt
		// that succeeded, so a later build of the level starts straight from it.
		if (attempt != nullptr)
			*attempt = { static_cast<int32_t>(GetGameRandomState()), 1 };
		ResetCatacombsPlan();
		ResetTransparencyRegions();
		if (!CreateCatacombsRoomPlan())
			continue;
		FixCatacombsTilePairs();
		PlaceCatacombsQuestRoom();
		FloodTransparencyRegions(Floor);
		FixCatacombsTransparency();
		if (PlaceCatacombsStairs(entry))
			break;
	}
	FixCatacombsLockout();
	FixCatacombsDoorTiles();
	FixCatacombsDirtTiles();
	PlaceThemeRooms(6, 10, Floor, 0, false);
	// Built on the first call and reused, since the patterns do not depend on the level.
	static const std::vector<ScatterEntry> scatterList = BuildScatterList();
	for (const ScatterEntry &scatter : scatterList)
		ScatterCatacombsPattern(scatter.pattern, scatter.chance);
	SubstituteCatacombsTiles();
	ShadeCatacombs();
	// Saved before the quest pieces go in, so the saved grid stays free of their changes.
	SaveLayoutGrid();
	ApplyQuestSetPieces({ ReservedRoomRect.x, ReservedRoomRect.y });
}

// The special pieces are found by reading PieceMap, so marking must come after the expansion.
void GenerateCatacombsLevel(int32_t seed, uint8_t entry)
{
	SetGameRandomSeed(static_cast<uint32_t>(seed));
	BuildCatacombsLayout(entry);
	ExpandLayoutToPieces(11);
	MarkCatacombsSpecialPieces();
}

// An error from the file load returns before any expansion. Doors come last because they are
// spawned on the expanded pieces.
std::expected<void, std::string> LoadCatacombsSetMap(std::string_view path, Point viewPoint)
{
	if (std::expected<void, std::string> loaded = LoadDunAsLevel(path, viewPoint, Floor, Rock); !loaded)
		return loaded;
	ExpandLayoutToPieces(11);
	MarkCatacombsSpecialPieces();
	SpawnCatacombsDoorObjects(0, 0, MapSize, MapSize);
	return {};
}

// Fills the grid with rock first, so cells the file does not cover have a known tile, and drops
// pins from an earlier level. It stops at the saved grid and expands no pieces.
void LoadCatacombsSavedLayout(std::string_view path)
{
	FillMegaTileGrid(Rock);
	PinnedCells.reset();
	const DunPiece piece = DunPiece::LoadOrFail(path);
	StampDunIntoLayout(piece, { 0, 0 }, Floor);
	SaveLayoutGrid();
}

} // namespace morvellian
