/*
 * Builds a 40 x 40 mega-tile hell layout and passes it on to be expanded into pieces.
 * BuildHellLayout works in whole attempts: a quarter is planned, mirrored and turned into tiles,
 * then walls, transparency regions and set pieces go in, and stairs that find no place send it
 * back to a new plan. The steps work together through shared grids such as LayoutGrid,
 * FloorPlanCells, PinnedCells and TransparencyMap. Their order matters because later steps look
 * for tile ids that earlier ones leave, and because the random draws form one sequence, so an
 * added or moved draw changes the level a seed gives.
 */
#include "levels/hell.hpp"

#include <array>
#include <initializer_list>
#include <optional>

#include "engine/random.hpp"
#include "levels/cathedral.hpp"
#include "levels/dun_piece.hpp"
#include "levels/hell_plan.hpp"
#include "levels/layout_services.hpp"
#include "levels/layout_theme_rooms.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/quest_pieces.hpp"
#include "levels/tile_pattern.hpp"
#include "levels/transparency.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

// Set by DrawHellPlan for every plan of level 16, accepted or not, so it belongs to the latest
// one. With the 14 x 14 room both coordinates are 3 to 5: 6 / 2 = 3 plus a draw of 0 to 2.
Point LairOrigin;

namespace {

constexpr uint8_t Floor = 6;
constexpr uint8_t Rock = 30;
constexpr int TileKindCount = 140;

// Groups the ids that may replace one another; the kind is the number of the plain tile, so 4 and
// 81 share kind 4. Ids that are not listed keep kind 0, which SubstituteHellTiles leaves alone.
// The door tiles 52 to 60 (except the plain floor in a vertical door) and the shades 47 and 48
// depend on that.
constexpr std::array<uint8_t, TileKindCount> MakeTileKinds()
{
	std::array<uint8_t, TileKindCount> kinds {};
	const auto set = [&](uint8_t kind, std::initializer_list<int> tiles) {
		for (int tile : tiles)
			kinds[static_cast<std::size_t>(tile)] = kind;
	};
	set(1, { 1, 61, 63, 65, 67, 68 });
	set(2, { 2, 62, 64, 66, 69, 70 });
	set(3, { 3 });
	set(4, { 4, 81 });
	set(5, { 5, 82 });
	set(6, { 6, 49, 50, 51 });
	set(7, { 7, 83 });
	set(8, { 8 });
	set(9, { 9, 79 });
	set(10, { 10 });
	set(11, { 11 });
	set(12, { 12, 80 });
	set(13, { 13 });
	set(14, { 14 });
	set(15, { 15, 77 });
	set(16, { 16, 78 });
	set(17, { 17 });
	return kinds;
}
constexpr std::array<uint8_t, TileKindCount> TileKinds = MakeTileKinds();

uint8_t KindOf(int tile)
{
	return tile >= 0 && tile < TileKindCount ? TileKinds[static_cast<std::size_t>(tile)] : 0;
}

TilePattern FloorPattern(int w, int h, std::initializer_list<uint8_t> replace)
{
	return UniformSearchPattern(w, h, Floor, replace);
}
const TilePattern UpStairs = FloorPattern(4, 5, { 0, 0, 0, 0, 36, 38, 35, 0, 37, 34, 33, 32, 0, 0, 31, 0, 0, 0, 0, 0 });
const TilePattern DownStairs = FloorPattern(5, 5, { 0, 0, 0, 0, 0, 0, 0, 45, 41, 0, 0, 44, 43, 40, 0, 0, 46, 42, 39, 0, 0, 0, 0, 0, 0 });
const TilePattern TownWarp = FloorPattern(4, 5, { 0, 0, 0, 0, 134, 136, 133, 0, 135, 132, 131, 130, 0, 0, 129, 0, 0, 0, 0, 0 });
// Row 1, column 1 holds 107 here and 98 in the closed form. BuildHellLayout finds the pentagram
// again by these two ids, so they must stay at that place in both patterns.
const TilePattern OpenPentagram = FloorPattern(5, 5, { 0, 0, 0, 0, 0, 0, 107, 109, 112, 0, 0, 108, 111, 114, 0, 0, 110, 113, 115, 0, 0, 0, 0, 0, 0 });
const TilePattern ClosedPentagram = FloorPattern(5, 5, { 0, 0, 0, 0, 0, 0, 98, 100, 103, 0, 0, 99, 102, 105, 0, 0, 101, 104, 106, 0, 0, 0, 0, 0, 0 });

bool IsOneOf(int tile, std::initializer_list<int> tiles)
{
	for (int t : tiles) {
		if (tile == t)
			return true;
	}
	return false;
}

void Protect(int x, int y)
{
	if (InMegaGrid(x, y))
		PinnedCells.set(MegaCellBit(x, y));
}

/// The warlord's room or, on level 15 without full quests, the vile chamber takes the reserved room.
bool ReservesQuestRoom()
{
	LevelServices &services = GetLevelServices();
	return services.QuestAvailableHere(Q_WARLORD) || (CurrentLevel == services.QuestLevel(Q_BETRAYER) && services.LacksFullQuests());
}

/// One plan of the quarter: the main room and the rooms grown around it.
void DrawHellPlan(LayoutAttemptSeed *attempt)
{
	LevelServices &services = GetLevelServices();
	do {
		// The state is noted before the round's first draw and overwritten by each new round, so
		// what remains is the state from which the accepted plan can be drawn again directly.
		if (attempt != nullptr)
			*attempt = { static_cast<int32_t>(GetGameRandomState()), 1 };
		FloorPlanCells.reset();
		PinnedCells.reset();
		FillMegaTileGrid(Rock);
		int w;
		int h;
		if (CurrentLevel == 16) {
			w = 14;
			h = 14;
		} else if ((CurrentLevel == services.QuestLevel(Q_WARLORD) && services.QuestState(Q_WARLORD) != 0)
		    || (CurrentLevel == services.QuestLevel(Q_BETRAYER) && services.LacksFullQuests())) {
			w = 11;
			h = 11;
		} else {
			// Both sides come out as 2 to 6 cells; the width is drawn first.
			w = GameRandomBelow(5) + 2;
			h = GameRandomBelow(5) + 2;
		}
		// Picks from the upper half of the possible positions, towards the middle of the mirrored
		// level. For w = 11 that is 4 plus 0 to 4, so the room's last column is 18 at most.
		const int x = (20 - w) / 2 + GameRandomBelow((20 - w) - (20 - w) / 2);
		const int y = (20 - h) / 2 + GameRandomBelow((20 - h) - (20 - h) / 2);
		if (CurrentLevel == 16)
			LairOrigin = { x, y };
		// One cell in from the room and one larger than it. The pinning loop in BuildHellLayout
		// stops at x + w - 2, so an 11-wide room at column 5 gives x = 6 and w = 12 and pins
		// columns 6 to 16.
		ReservedRoomRect = ReservesQuestRoom()
		    ? MegaRect { static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), static_cast<uint8_t>(w + 1), static_cast<uint8_t>(h + 1) }
		    : MegaRect {};
		const HellRect room { static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(w), static_cast<uint8_t>(h) };
		MarkHellRoom(room);
		GrowHellRooms(room, !GameRandomOneIn(2));
		// With row 0 and column 0 empty, their mirror images, row and column 39, get no floor
		// either.
		for (int i = 0; i < 20; ++i) {
			FloorPlanCells.reset(MegaCellBit(i, 0));
			FloorPlanCells.reset(MegaCellBit(0, i));
		}
	} while (FloorPlanCells.count() < 173);
}

void StampOrFail(std::string_view path, Point cell)
{
	const DunPiece piece = DunPiece::LoadOrFail(path);
	StampDunIntoLayout(piece, cell, Floor);
}

void FixHellCornerTiles()
{
	// Both loops stop at 38 because the right and lower neighbours are read directly from the
	// grid.
	for (int x = 0; x < 39; ++x) {
		for (int y = 0; y < 39; ++y) {
			if ((LayoutGrid[x][y] == 24 || LayoutGrid[x][y] == 122) && LayoutGrid[x + 1][y] == 2 && LayoutGrid[x][y + 1] == 5)
				LayoutGrid[x][y] = 17;
		}
	}
}

// Must run before SubstituteHellTiles, which could turn wall 4 into 81 or 15 into 77 and hide it
// from this test. Starting at 1 keeps the left and upper-left neighbours on the grid.
void ShadeHell()
{
	for (int y = 1; y < MegaGridSize; ++y) {
		for (int x = 1; x < MegaGridSize; ++x) {
			if (!IsOneOf(LayoutGrid[x][y], { 3, 4, 8, 15 }))
				continue;
			if (LayoutGrid[x - 1][y] == Floor)
				LayoutGrid[x - 1][y] = 47;
			if (LayoutGrid[x - 1][y - 1] == Floor)
				LayoutGrid[x - 1][y - 1] = 48;
		}
	}
}

// Moves the ids 18 to 30 up to 116 to 128 where the right or lower neighbour is below 18: rock 30
// with floor 6 on its right becomes 128. It must precede SubstituteHellTiles, because a wall 1
// replaced by 61 would no longer count as below 18.
void ShiftHellEdgeTiles()
{
	for (int x = 1; x < 39; ++x) {
		for (int y = 1; y < 39; ++y) {
			const uint8_t tile = LayoutGrid[x][y];
			if (tile >= 18 && tile <= 30 && (LayoutGrid[x + 1][y] < 18 || LayoutGrid[x][y + 1] < 18))
				LayoutGrid[x][y] = static_cast<uint8_t>(tile + 98);
		}
	}
}

// Takes the plan from the arena's cells instead of drawing and mirroring a quarter, then runs the
// shared passes in their usual order. No stairs are placed, so nothing here can fail and call for
// another attempt.
void BuildHellArena()
{
	FloorPlanCells.reset();
	PinnedCells.reset();
	FillMegaTileGrid(Rock);
	ResetTransparencyRegions();
	ForEachSurvivorsArenaCell([](int x, int y) { FloorPlanCells.set(MegaCellBit(x, y)); });
	HellPlanToTiles();
	FixHellTilePatterns();
	FloodTransparencyRegions(Floor);
	FixHellTransparency();
	ShiftHellEdgeTiles();
	SubstituteHellTiles();
	FinishArenaLayout();
}

/// The horizontal wall from (x, y) with its door, when the run of floor to the next wall end is long
/// enough.
void AddHorizontalHellWall(int x, int y)
{
	int l = 1;
	// The run needs floor above and below as well, so a new wall does not touch another one
	// alongside. Off the grid LayoutTileAt gives a negative value, which ends the run and then
	// fails the end test.
	while (LayoutTileAt(x + l, y) == Floor && !IsProtectedMegaCell(x + l, y) && LayoutTileAt(x + l, y - 1) == Floor && LayoutTileAt(x + l, y + 1) == Floor)
		++l;
	// The door takes three cells, so at least three must lie between the ends: l = 4 leaves
	// exactly x + 1 to x + 3.
	if (!IsOneOf(LayoutTileAt(x + l, y), { 10, 12, 13, 15, 16, 21, 22 }) || l <= 3)
		return;
	uint8_t &start = LayoutGrid[x][y];
	if (start == 13)
		start = 17;
	else if (start == 16)
		start = 11;
	else if (start == 12)
		start = 14;
	for (int i = 1; i < l; ++i)
		LayoutGrid[x + i][y] = 2;
	uint8_t &end = LayoutGrid[x + l][y];
	if (end == 15)
		end = 14;
	else if (end == 10)
		end = 17;
	else if (end == 21)
		end = 23;
	else if (end == 22)
		end = 29;
	// With l = 7 the draw is 0 to 3, so the door starts between x + 1 and x + 4 and its last cell
	// is at most x + 6, just before the end tile.
	const int d = x + 1 + GameRandomBelow(l - 3);
	SetLayoutTile(d, y, 57);
	SetLayoutTile(d + 1, y, 60);
	SetLayoutTile(d + 2, y, 56);
	if (LayoutTileAt(d, y - 1) == Floor)
		LayoutGrid[d][y - 1] = 58;
	if (LayoutTileAt(d + 1, y - 1) == Floor)
		LayoutGrid[d + 1][y - 1] = 59;
}

// Works like AddHorizontalHellWall with the axes swapped, but with its own end tiles and
// replacements.
void AddVerticalHellWall(int x, int y)
{
	int l = 1;
	while (LayoutTileAt(x, y + l) == Floor && !IsProtectedMegaCell(x, y + l) && LayoutTileAt(x - 1, y + l) == Floor && LayoutTileAt(x + 1, y + l) == Floor)
		++l;
	if (!IsOneOf(LayoutTileAt(x, y + l), { 8, 9, 11, 14, 15, 16, 21, 23 }) || l <= 3)
		return;
	uint8_t &start = LayoutGrid[x][y];
	if (start == 14)
		start = 17;
	else if (start == 8)
		start = 9;
	else if (start == 15)
		start = 10;
	for (int i = 1; i < l; ++i)
		LayoutGrid[x][y + i] = 1;
	uint8_t &end = LayoutGrid[x][y + l];
	if (end == 11)
		end = 17;
	else if (end == 9)
		end = 10;
	else if (end == 16)
		end = 13;
	else if (end == 21)
		end = 22;
	else if (end == 23)
		end = 29;
	const int d = y + 1 + GameRandomBelow(l - 3);
	SetLayoutTile(x, d, 53);
	SetLayoutTile(x, d + 1, 6);
	SetLayoutTile(x, d + 2, 52);
	if (LayoutTileAt(x - 1, d) == Floor)
		LayoutGrid[x - 1][d] = 54;
	// For d = y + 1 this cell lies beside the wall's start, which the run test did not cover, so
	// it may hold something other than floor.
	if (LayoutTileAt(x - 1, d - 1) == Floor)
		LayoutGrid[x - 1][d - 1] = 55;
}

} // namespace

void AddHellWalls()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (IsProtectedMegaCell(x, y))
				continue;
			// The cell is read again for each value, so a tile changed by one wall can match a
			// later value. A 12 that becomes 14 can also start a vertical wall, and an 8 that
			// becomes 9 matches twice; the second call finds no run but still costs a draw.
			for (int value : { 10, 12, 13, 15, 16, 21, 22 }) {
				if (LayoutGrid[x][y] != value)
					continue;
				// Spent for each match even when no wall fits; skipping it would shift all later
				// draws.
				DiscardGameRandom(1);
				AddHorizontalHellWall(x, y);
			}
			for (int value : { 8, 9, 11, 14, 15, 16, 21, 23 }) {
				if (LayoutGrid[x][y] != value)
					continue;
				DiscardGameRandom(1);
				AddVerticalHellWall(x, y);
			}
		}
	}
}

// Copies region ids over parts of border and door tiles, so it must follow
// FloodTransparencyRegions. A mega cell covers 2 x 2 world tiles, and region is the id of the
// upper-left one.
void FixHellTransparency()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			const int wx = 2 * x + WorldMargin;
			const int wy = 2 * y + WorldMargin;
			const uint8_t region = TransparencyMap[wx][wy];
			const auto give = [&](std::initializer_list<Point> offsets, uint8_t id) {
				for (Point offset : offsets)
					TransparencyMap[wx + offset.x][wy + offset.y] = id;
			};
			const uint8_t tile = LayoutGrid[x][y];
			if (IsOneOf(tile, { 23, 25, 28 }) && LayoutTileAt(x, y - 1) == 18)
				give({ { 1, 0 }, { 1, 1 } }, region);
			if (IsOneOf(tile, { 22, 26, 27 }) && LayoutTileAt(x + 1, y) == 19)
				give({ { 0, 1 }, { 1, 1 } }, region);
			if (tile == 18)
				give({ { 1, 0 }, { 1, 1 } }, region);
			if (tile == 19)
				give({ { 0, 1 }, { 1, 1 } }, region);
			if (tile == 24)
				give({ { 0, 1 }, { 1, 1 }, { 1, 0 } }, region);
			// 57 and 53 are the first cells of horizontal and vertical doors. Their id comes from
			// the world tile below or to the right and is also written one tile back, into the
			// neighbouring mega cell.
			if (tile == 57)
				give({ { -1, 0 }, { 0, 0 } }, TransparencyMap[wx][wy + 1]);
			if (tile == 53)
				give({ { 0, -1 }, { 0, 0 } }, TransparencyMap[wx + 1][wy]);
		}
	}
}

bool PlaceHellStairs(uint8_t entry)
{
	if (!PlaceStairsPattern(UpStairs, entry, { EntryFromAbove }, { 22, 22 }))
		return false;
	LevelServices &services = GetLevelServices();
	if (CurrentLevel == 15) {
		const std::optional<Point> pentagram = PlaceTilePatternRandomly(OpenPentagram, 199, false);
		if (!pentagram)
			return false;
		services.SetQuestPosition(Q_VHORAK, *pentagram);
		// A pentagram at cell (10, 12) gives the view point (42, 45).
		if (entry == EntryFromBelow)
			EntryViewPoint = { 2 * pentagram->x + 22, 2 * pentagram->y + 21 };
		return true;
	}
	if (CurrentLevel != 16) {
		if (services.QuestAvailableHere(Q_WARLORD)) {
			if (entry == EntryFromBelow)
				EntryViewPoint = { 2 * PlacedPieceRect.x + 23, 2 * PlacedPieceRect.y + 23 };
		} else if (!PlaceStairsPattern(DownStairs, entry, { EntryFromBelow }, { 23, 21 })) {
			return false;
		}
	}
	return CurrentLevel != 13 || PlaceStairsPattern(TownWarp, entry, { EntryTownWarpDown }, { 22, 22 });
}

void PlaceLairQuarters(bool useBForms)
{
	const int x = LairOrigin.x;
	const int y = LairOrigin.y;
	// The main room's mirror image starts at 26 - x. With LairOrigin (4, 4) the images start at
	// 22, and the four pieces go to (8, 8), (23, 5), (5, 23) and (24, 24).
	const Point cells[4] = { { x + 4, y + 4 }, { 27 - x, y + 1 }, { x + 1, 27 - y }, { 28 - x, 28 - y } };
	const char *const paths[4] = {
		"levels\\l4data\\vhor1.dun",
		useBForms ? "levels\\l4data\\vhor2b.dun" : "levels\\l4data\\vhor2a.dun",
		useBForms ? "levels\\l4data\\vhor3b.dun" : "levels\\l4data\\vhor3a.dun",
		useBForms ? "levels\\l4data\\vhor4b.dun" : "levels\\l4data\\vhor4a.dun",
	};
	for (int i = 0; i < 4; ++i) {
		StampOrFail(paths[i], cells[i]);
		LairQuarterPositions[i] = cells[i];
	}
}

void SubstituteHellTiles()
{
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			// Drawn before the kind and the pin are looked at, so each cell costs this draw
			// whatever it holds.
			if (!GameRandomOneIn(3))
				continue;
			const uint8_t kind = KindOf(LayoutGrid[x][y]);
			if (kind == 0 || IsProtectedMegaCell(x, y))
				continue;
			int remaining = GameRandomBelow(16) + 1;
			// Counts through the ids of the same kind, wrapping round until the drawn number is
			// used up. For kind 4 and a count of 5 the walk is 4, 81, 4, 81, 4, so 4 is written. A
			// non-zero kind has at least one id, so the loop ends.
			for (int id = 0;; id = (id + 1) % TileKindCount) {
				if (TileKinds[static_cast<std::size_t>(id)] == kind && --remaining == 0) {
					LayoutGrid[x][y] = static_cast<uint8_t>(id);
					break;
				}
			}
		}
	}
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			// The draw comes first in the condition so that every cell uses one; putting a cheaper
			// test before it would change the sequence.
			if (GameRandomOneIn(10) && KindOf(LayoutGrid[x][y]) == 6 && !IsProtectedMegaCell(x, y))
				LayoutGrid[x][y] = static_cast<uint8_t>(95 + GameRandomBelow(3));
		}
	}
}

void BuildHellLayout(uint8_t entry)
{
	if (GetLevelServices().IsSurvivorsMode()) {
		BuildHellArena();
		return;
	}
	LevelServices &services = GetLevelServices();
	LayoutAttemptSeed *attempt = CurrentLevel <= MaxLevelNumber ? &LayoutAttemptSeeds[CurrentLevel] : nullptr;
	// A state recorded by an earlier build replaces the caller's seed, which skips the plans
	// rejected back then.
	if (attempt != nullptr && attempt->valid != 0)
		SetGameRandomSeed(static_cast<uint32_t>(attempt->state));
	LayoutAttempts = 0;
	while (true) {
		++LayoutAttempts;
		ResetTransparencyRegions();
		DrawHellPlan(attempt);
		AddHellHalls();
		MirrorHellPlan();
		HellPlanToTiles();
		FixHellTilePatterns();
		// Pins the 14 x 14 room and its three mirror images before AddHellWalls, which neither
		// starts walls on pinned cells nor runs across them.
		if (CurrentLevel == 16) {
			const int x = LairOrigin.x;
			const int y = LairOrigin.y;
			for (int i = 0; i < 14; ++i) {
				for (int j = 0; j < 14; ++j) {
					Protect(x + j, y + i);
					Protect(39 - x - j, y + i);
					Protect(x + j, 39 - y - i);
					Protect(39 - x - j, 39 - y - i);
				}
			}
		}
		if (ReservesQuestRoom()) {
			const MegaRect &room = ReservedRoomRect;
			for (int x = room.x; x <= room.x + room.w - 2; ++x) {
				for (int y = room.y; y <= room.y + room.h - 2; ++y)
					Protect(x, y);
			}
		}
		AddHellWalls();
		FloodTransparencyRegions(Floor);
		FixHellTransparency();
		if (services.QuestAvailableHere(Q_WARLORD))
			StampSetPieceOrFail("levels\\l4data\\warlord.dun", { ReservedRoomRect.x, ReservedRoomRect.y }, Floor);
		else if (CurrentLevel == 15 && services.LacksFullQuests())
			StampSetPieceOrFail("levels\\l4data\\vile1.dun", { ReservedRoomRect.x, ReservedRoomRect.y }, Floor);
		if (CurrentLevel == 16)
			PlaceLairQuarters(true);
		// On failure the next attempt goes on from the current generator state; reseeding here
		// would repeat the same plan.
		if (PlaceHellStairs(entry))
			break;
	}
	FixHellCornerTiles();
	if (CurrentLevel != 16)
		PlaceThemeRooms(7, 10, Floor, 8, true);
	ShadeHell();
	ShiftHellEdgeTiles();
	SubstituteHellTiles();
	// The saved copy is taken before the quest pieces, the closed pentagram and the second set of
	// lair quarters, so it holds the open pentagram and the b forms.
	SaveLayoutGrid();
	ApplyQuestSetPieces({ ReservedRoomRect.x, ReservedRoomRect.y });
	if (CurrentLevel == 15) {
		if (!services.LacksFullQuests()) {
			const int state = services.QuestState(Q_VHORAK);
			// In any other state the closed form is laid over the open one, at the mega cell that
			// PlaceHellStairs stored.
			if (state != 2 && state != 3) {
				const Point at = services.QuestPosition(Q_VHORAK);
				for (int j = 0; j < ClosedPentagram.height; ++j) {
					for (int i = 0; i < ClosedPentagram.width; ++i) {
						if (const uint8_t tile = ClosedPentagram.replace[j][i]; tile != 0)
							SetLayoutTile(at.x + i, at.y + j, tile);
					}
				}
			}
		}
		for (int y = 1; y < MegaGridSize; ++y) {
			for (int x = 1; x < MegaGridSize; ++x) {
				// The match is one cell in from the pattern's corner, so a pentagram at (10, 12)
				// is found at (11, 13) and the marked area starts at (10, 12) again. The position
				// stored here is in world tiles, unlike that of Q_VHORAK.
				if (LayoutGrid[x][y] != 98 && LayoutGrid[x][y] != 107)
					continue;
				MarkPopulatedArea({ static_cast<uint8_t>(x - 1), static_cast<uint8_t>(y - 1), 5, 5 });
				services.SetQuestPosition(Q_BETRAYER, { 2 * x + WorldMargin, 2 * y + WorldMargin });
			}
		}
	}
	if (CurrentLevel == 16)
		PlaceLairQuarters(false);
}

void GenerateHellLevel(int32_t seed, uint8_t entry)
{
	SetGameRandomSeed(static_cast<uint32_t>(seed));
	BuildHellLayout(entry);
	ExpandLayoutToPieces(29);
}

std::expected<void, std::string> LoadHellSetMap(std::string_view path, Point viewPoint)
{
	if (std::expected<void, std::string> loaded = LoadDunAsLevel(path, viewPoint, Floor, Rock); !loaded)
		return loaded;
	ExpandLayoutToPieces(29);
	return {};
}

} // namespace morvellian
