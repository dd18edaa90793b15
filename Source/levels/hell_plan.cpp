/*
 * Plans one 20 x 20 quarter of a hell level as floor bits, mirrors it into the 40 x 40 grid and
 * turns the bits into wall and floor tiles. The caller marks a main room, GrowHellRooms adds rooms
 * around it, AddHellHalls leads corridors to the inner edges, and MirrorHellPlan must come after
 * both so that the corridors meet their reflections. HellPlanToTiles then chooses a rough tile for
 * each cell from four bits, and FixHellTilePatterns corrects tiles by their neighbours in six
 * passes. The plan lives in FloorPlanCells and the tiles in LayoutGrid, which the caller must have
 * filled with rock beforehand.
 */
#include "levels/hell_plan.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "engine/random.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

namespace {

constexpr int Quarter = 20;

// A cell off the grid counts as empty, so callers may look one step past the edge.
bool IsSet(int x, int y)
{
	return InMegaGrid(x, y) && FloorPlanCells.test(MegaCellBit(x, y));
}

void SetCell(int x, int y)
{
	if (InMegaGrid(x, y))
		FloorPlanCells.set(MegaCellBit(x, y));
}

// Indexed by the sum built in HellPlanToTiles: 1 for the cell itself, 2 for the right one, 4 for
// the one below, 8 for the diagonal one. Every odd index is floor 6, and so is 6, where the right
// and lower cells are set. Index 8, with just the diagonal cell set, gives the corner tile 9.
constexpr uint8_t CornerTiles[16] = { 30, 6, 1, 6, 2, 6, 6, 6, 9, 6, 1, 6, 2, 6, 3, 6 };

/// The neighbours the tile rules read and write.
enum Neighbour : uint8_t {
	// The values index NeighbourOffsets, so both lists must keep the same order.
	N,
	NN,
	S,
	SS,
	W,
	E,
	EE,
	NE,
	SE
};
constexpr Point NeighbourOffsets[] = { { 0, -1 }, { 0, -2 }, { 0, 1 }, { 0, 2 }, { -1, 0 }, { 1, 0 }, { 2, 0 }, { 1, -1 }, { 1, 1 } };

struct RuleCondition {
	Neighbour at;
	// When true, the condition holds if the neighbour is on the grid and has a different tile.
	bool negate;
	uint8_t tile;
};

/// In pass `pass`, at a cell holding `tile`: when every condition holds, `target` becomes `result`.
struct TileRule {
	uint8_t pass;
	uint8_t tile;
	// Must match the number of conditions given. Unused slots are zero-filled and would otherwise
	// be read as a demand for tile 0 to the north.
	uint8_t conditionCount;
	RuleCondition conditions[3];
	// Need not be one of the neighbours tested: a pass 5 rule for tile 21 looks south and east but
	// writes to the south-east.
	Neighbour target;
	uint8_t result;
};

// clang-format off
constexpr TileRule TileRules[] = {
	{ 1, 1, 1, { { S, false, 2 } }, S, 14 },
	{ 1, 2, 1, { { E, false, 6 } }, E, 5 },
	{ 1, 2, 1, { { E, false, 1 } }, E, 13 },
	{ 2, 1, 1, { { S, false, 9 } }, S, 10 },
	{ 2, 2, 1, { { E, false, 6 } }, E, 2 },
	{ 2, 2, 1, { { E, false, 9 } }, E, 11 },
	{ 2, 6, 1, { { E, false, 14 } }, E, 15 },
	{ 2, 6, 1, { { S, false, 13 } }, S, 16 },
	{ 2, 9, 1, { { E, false, 6 } }, E, 12 },
	{ 2, 14, 1, { { E, false, 1 } }, E, 13 },
	{ 3, 1, 1, { { S, false, 30 } }, S, 27 },
	{ 3, 1, 1, { { N, false, 15 } }, N, 10 },
	{ 3, 2, 1, { { E, false, 15 } }, E, 14 },
	{ 3, 2, 1, { { E, false, 30 } }, E, 28 },
	{ 3, 2, 2, { { E, false, 27 }, { SE, false, 9 } }, E, 29 },
	{ 3, 2, 1, { { E, false, 18 } }, E, 25 },
	{ 3, 2, 2, { { E, false, 27 }, { SE, false, 30 } }, E, 29 },
	{ 3, 2, 2, { { E, false, 28 }, { NE, false, 6 } }, E, 23 },
	{ 3, 2, 2, { { E, false, 27 }, { SE, false, 2 } }, E, 29 },
	{ 3, 6, 2, { { E, false, 27 }, { SE, true, 0 } }, E, 22 },
	{ 3, 6, 2, { { E, false, 30 }, { NE, false, 6 } }, E, 21 },
	{ 3, 9, 1, { { E, false, 15 } }, E, 14 },
	{ 3, 11, 1, { { E, false, 15 } }, E, 14 },
	{ 3, 11, 1, { { E, false, 3 } }, E, 5 },
	{ 3, 13, 1, { { S, false, 30 } }, S, 27 },
	{ 3, 13, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 13, 1, { { S, false, 9 } }, S, 10 },
	{ 3, 14, 1, { { E, false, 15 } }, E, 14 },
	{ 3, 14, 2, { { E, false, 30 }, { S, false, 6 } }, E, 28 },
	{ 3, 14, 2, { { E, false, 28 }, { EE, false, 1 } }, E, 23 },
	{ 3, 14, 2, { { E, false, 30 }, { SE, false, 30 } }, E, 23 },
	{ 3, 14, 2, { { E, false, 23 }, { EE, false, 30 } }, E, 28 },
	{ 3, 14, 3, { { E, false, 28 }, { NE, false, 6 }, { EE, false, 30 } }, E, 23 },
	{ 3, 15, 1, { { E, false, 30 } }, E, 28 },
	{ 3, 15, 2, { { E, false, 27 }, { SE, false, 2 } }, E, 29 },
	{ 3, 15, 3, { { E, false, 28 }, { NE, false, 6 }, { EE, false, 30 } }, E, 23 },
	{ 3, 15, 2, { { E, false, 27 }, { SE, false, 30 } }, E, 29 },
	{ 3, 15, 1, { { S, false, 3 } }, S, 4 },
	{ 3, 15, 1, { { E, false, 1 } }, E, 16 },
	{ 3, 16, 2, { { S, false, 30 }, { E, false, 6 } }, S, 27 },
	{ 3, 16, 2, { { S, false, 30 }, { SE, false, 30 } }, S, 27 },
	{ 3, 16, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 16, 1, { { S, false, 30 } }, S, 18 },
	{ 3, 18, 1, { { S, false, 30 } }, S, 18 },
	{ 3, 18, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 18, 1, { { S, false, 9 } }, S, 10 },
	{ 3, 19, 1, { { E, false, 27 } }, E, 26 },
	{ 3, 19, 1, { { E, false, 18 } }, E, 24 },
	{ 3, 19, 2, { { E, false, 19 }, { NE, false, 30 } }, E, 24 },
	{ 3, 19, 1, { { E, false, 10 } }, E, 17 },
	{ 3, 19, 3, { { NE, false, 18 }, { SE, false, 1 }, { EE, false, 2 } }, E, 17 },
	{ 3, 19, 3, { { NE, false, 22 }, { SE, false, 1 }, { EE, false, 2 } }, E, 17 },
	{ 3, 19, 3, { { NE, false, 18 }, { SE, false, 13 }, { EE, false, 2 } }, E, 17 },
	{ 3, 19, 1, { { E, false, 30 } }, E, 19 },
	{ 3, 19, 1, { { E, false, 9 } }, E, 11 },
	{ 3, 19, 1, { { E, false, 1 } }, E, 13 },
	{ 3, 19, 2, { { E, false, 13 }, { NE, false, 6 } }, E, 16 },
	{ 3, 21, 2, { { E, false, 1 }, { NE, false, 1 } }, E, 13 },
	{ 3, 21, 1, { { NE, false, 21 } }, E, 24 },
	{ 3, 21, 3, { { NE, false, 18 }, { SE, false, 1 }, { EE, false, 2 } }, E, 17 },
	{ 3, 21, 3, { { NE, false, 22 }, { SE, false, 1 }, { EE, false, 3 } }, E, 17 },
	{ 3, 21, 2, { { E, false, 9 }, { EE, false, 2 } }, E, 11 },
	{ 3, 21, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 21, 1, { { S, false, 9 } }, S, 10 },
	{ 3, 21, 1, { { S, false, 30 } }, S, 18 },
	{ 3, 21, 2, { { E, false, 18 }, { EE, false, 30 } }, E, 24 },
	{ 3, 21, 1, { { E, false, 27 } }, E, 26 },
	{ 3, 21, 1, { { E, false, 18 } }, E, 24 },
	{ 3, 21, 2, { { E, false, 9 }, { SE, false, 1 } }, E, 16 },
	{ 3, 21, 1, { { E, false, 30 } }, E, 19 },
	{ 3, 22, 1, { { E, false, 1 } }, E, 16 },
	{ 3, 22, 1, { { E, false, 30 } }, E, 19 },
	{ 3, 22, 1, { { S, false, 9 } }, S, 15 },
	{ 3, 22, 1, { { S, false, 30 } }, S, 18 },
	{ 3, 22, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 22, 1, { { E, false, 9 } }, E, 11 },
	{ 3, 23, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 23, 1, { { S, false, 9 } }, S, 15 },
	{ 3, 23, 1, { { E, false, 9 } }, E, 11 },
	{ 3, 23, 1, { { E, false, 1 } }, E, 16 },
	{ 3, 23, 1, { { S, false, 30 } }, S, 18 },
	{ 3, 23, 1, { { E, false, 30 } }, E, 19 },
	{ 3, 23, 2, { { E, false, 18 }, { N, false, 6 } }, E, 24 },
	{ 3, 24, 2, { { N, false, 30 }, { NN, false, 6 } }, N, 21 },
	{ 3, 24, 1, { { W, false, 30 } }, W, 19 },
	{ 3, 25, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 25, 1, { { S, false, 30 } }, S, 18 },
	{ 3, 26, 1, { { E, false, 1 } }, E, 16 },
	{ 3, 26, 1, { { E, false, 30 } }, E, 19 },
	{ 3, 27, 1, { { E, false, 30 } }, E, 19 },
	{ 3, 27, 1, { { E, false, 1 } }, E, 16 },
	{ 3, 28, 1, { { S, false, 30 } }, S, 18 },
	{ 3, 28, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 28, 1, { { S, false, 9 } }, S, 15 },
	{ 3, 29, 1, { { E, false, 1 } }, E, 16 },
	{ 3, 29, 1, { { S, false, 2 } }, S, 15 },
	{ 3, 29, 1, { { E, false, 30 } }, E, 19 },
	{ 3, 29, 1, { { S, false, 30 } }, S, 18 },
	{ 4, 1, 1, { { N, false, 6 } }, N, 7 },
	{ 4, 1, 1, { { S, false, 3 } }, S, 4 },
	{ 4, 1, 1, { { S, false, 6 } }, S, 4 },
	{ 4, 1, 1, { { S, false, 5 } }, S, 12 },
	{ 4, 1, 1, { { S, false, 16 } }, S, 13 },
	{ 4, 1, 1, { { N, false, 8 } }, N, 9 },
	{ 4, 2, 1, { { W, false, 6 } }, W, 8 },
	{ 4, 2, 1, { { E, false, 3 } }, E, 5 },
	{ 4, 2, 1, { { E, false, 4 } }, E, 12 },
	{ 4, 2, 2, { { E, false, 5 }, { NE, false, 16 } }, E, 12 },
	{ 4, 6, 2, { { E, false, 15 }, { SE, false, 4 } }, E, 10 },
	{ 4, 6, 1, { { S, false, 13 } }, S, 16 },
	{ 4, 9, 1, { { S, false, 3 } }, S, 4 },
	{ 4, 9, 1, { { E, false, 3 } }, E, 5 },
	{ 4, 9, 1, { { E, false, 4 } }, E, 12 },
	{ 4, 10, 1, { { S, false, 3 } }, S, 4 },
	{ 4, 10, 1, { { E, false, 4 } }, E, 12 },
	{ 4, 11, 1, { { E, false, 3 } }, E, 5 },
	{ 4, 11, 1, { { E, false, 4 } }, E, 12 },
	{ 4, 13, 1, { { S, false, 3 } }, S, 4 },
	{ 4, 13, 1, { { S, false, 5 } }, S, 12 },
	{ 4, 14, 1, { { E, false, 4 } }, E, 12 },
	{ 4, 14, 1, { { E, false, 3 } }, E, 5 },
	{ 4, 15, 1, { { E, false, 4 } }, E, 12 },
	{ 4, 15, 1, { { E, false, 3 } }, E, 5 },
	{ 4, 15, 3, { { NE, false, 1 }, { SE, false, 9 }, { EE, false, 16 } }, E, 29 },
	{ 4, 19, 1, { { E, false, 10 } }, E, 17 },
	{ 4, 21, 2, { { S, false, 24 }, { SS, false, 1 } }, S, 17 },
	{ 4, 21, 1, { { E, false, 9 } }, E, 11 },
	{ 4, 21, 1, { { E, false, 1 } }, E, 16 },
	{ 4, 25, 1, { { S, false, 9 } }, S, 10 },
	{ 4, 27, 1, { { E, false, 9 } }, E, 11 },
	{ 4, 28, 2, { { E, false, 1 }, { N, false, 6 } }, E, 23 },
	{ 4, 28, 2, { { E, false, 23 }, { SE, false, 3 } }, E, 16 },
	{ 5, 1, 1, { { S, false, 6 } }, S, 4 },
	{ 5, 9, 1, { { S, false, 16 } }, S, 13 },
	{ 5, 10, 1, { { E, false, 4 } }, E, 12 },
	{ 5, 10, 1, { { S, false, 16 } }, S, 13 },
	{ 5, 10, 2, { { E, false, 3 }, { NE, false, 16 } }, E, 12 },
	{ 5, 11, 1, { { S, false, 5 } }, S, 12 },
	{ 5, 13, 1, { { S, false, 5 } }, S, 12 },
	{ 5, 15, 1, { { E, false, 10 } }, E, 17 },
	{ 5, 15, 2, { { E, false, 28 }, { EE, false, 16 } }, E, 23 },
	{ 5, 16, 1, { { S, false, 3 } }, S, 4 },
	{ 5, 16, 1, { { S, false, 5 } }, S, 12 },
	{ 5, 17, 1, { { E, false, 4 } }, E, 12 },
	{ 5, 17, 1, { { S, false, 5 } }, S, 12 },
	{ 5, 21, 1, { { E, false, 10 } }, E, 17 },
	{ 5, 21, 2, { { S, false, 10 }, { E, false, 13 } }, SE, 12 },
	{ 5, 22, 1, { { S, false, 11 } }, S, 17 },
	{ 5, 28, 3, { { E, false, 23 }, { SE, false, 1 }, { EE, false, 6 } }, E, 16 },
	{ 5, 29, 1, { { S, false, 9 } }, S, 10 },
	{ 6, 15, 2, { { E, false, 28 }, { EE, false, 16 } }, E, 23 },
	{ 6, 19, 2, { { E, false, 15 }, { SE, false, 12 } }, E, 17 },
	{ 6, 21, 3, { { NE, false, 21 }, { SE, false, 13 }, { EE, false, 2 } }, E, 17 },
};
// clang-format on

/// Whether the rule's conditions hold at the cell; a neighbour outside the grid makes it fail.
bool RuleApplies(const TileRule &rule, int x, int y)
{
	// The caller writes to the target without a check of its own, so this test keeps the write on
	// the grid.
	const Point target = NeighbourOffsets[rule.target];
	if (!InMegaGrid(x + target.x, y + target.y))
		return false;
	for (uint8_t i = 0; i < rule.conditionCount; ++i) {
		const RuleCondition &condition = rule.conditions[i];
		const Point offset = NeighbourOffsets[condition.at];
		const int tile = LayoutTileAt(x + offset.x, y + offset.y);
		// Equality must differ from negate for the condition to hold. The check for a negative
		// tile comes first, since otherwise a negated condition would hold off the grid.
		if (tile < 0 || (tile == condition.tile) == condition.negate)
			return false;
	}
	return true;
}

} // namespace

// Cells beyond column or row 19 are cut off, so a room cannot spill into the part that
// MirrorHellPlan fills.
void MarkHellRoom(HellRect rect)
{
	for (int i = 0; i < rect.h && rect.y + i < Quarter; ++i) {
		for (int j = 0; j < rect.w && rect.x + j < Quarter; ++j)
			SetCell(rect.x + j, rect.y + i);
	}
}

// Callers pass the room with a margin, so a fit also keeps it apart from other floor. Coordinates
// are bytes: a room of width 4 left of an area at x = 3 wraps to 255, its margin to 254, and the
// upper bound then refuses it. A margin that starts at 0 is refused as well.
bool HellRoomFits(HellRect rect)
{
	if (rect.x == 0 || rect.y == 0)
		return false;
	for (int i = 0; i < rect.h; ++i) {
		for (int j = 0; j < rect.w; ++j) {
			const int x = rect.x + j;
			const int y = rect.y + i;
			if (x > Quarter - 1 || y > Quarter - 1 || IsSet(x, y))
				return false;
		}
	}
	return true;
}

// Tries to put a room on each of two opposite sides of the area, then grows both in turn, the
// first by recursion and the second by another round of the loop. It ends because each accepted
// room takes at least one empty cell of the quarter.
void GrowHellRooms(HellRect area, bool vertical)
{
	const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
	while (true) {
		const bool r = GameRandomOneIn(4);
		// True places the rooms left and right, false above and below. As r is true one time in
		// four, the direction differs from the one passed in three times out of four.
		const bool side = vertical == r;
		HellRect first;
		bool firstFits = false;
		for (int tries = 0; tries < 20; ++tries) {
			// Clearing the lowest bit makes the sides even: 2, 3, 4, 5 and 6 become 2, 2, 4, 4 and
			// 6, so 6 is half as likely as 2 or 4. Width and height are drawn in separate
			// statements, which fixes their order.
			const auto w = u8((GameRandomBelow(5) + 2) & ~1);
			const auto h = u8((GameRandomBelow(5) + 2) & ~1);
			if (side) {
				// Centres the room on the area's height: for y = 5 and height 6, a room of height
				// 4 starts at 5 + 3 - 2 = 6.
				first = { u8(area.x - w), u8(area.y + area.h / 2 - h / 2), w, h };
				firstFits = HellRoomFits({ u8(first.x - 1), u8(first.y - 1), u8(h + 2), u8(w + 1) });
			} else {
				first = { u8(area.x + area.w / 2 - w / 2), u8(area.y - h), w, h };
				firstFits = HellRoomFits({ u8(first.x - 1), u8(first.y - 1), u8(w + 2), u8(h + 1) });
			}
			if (firstFits) {
				MarkHellRoom({ first.x, first.y, u8(std::min(w, u8(40 - first.x))), u8(std::min(h, u8(40 - first.y))) });
				break;
			}
		}
		HellRect second;
		bool secondFits;
		if (side) {
			// The second room reuses the size and cross position of the last try, even if none of
			// the twenty fitted; it has no tries of its own.
			second = { u8(area.x + area.w), first.y, first.w, first.h };
			// The margin leaves out the side that touches the area, since those cells are already
			// floor and would make every check fail.
			secondFits = HellRoomFits({ second.x, u8(second.y - 1), u8(second.w + 1), u8(second.h + 2) });
		} else {
			second = { first.x, u8(area.y + area.h), first.w, first.h };
			secondFits = HellRoomFits({ u8(second.x - 1), second.y, u8(second.w + 2), u8(second.h + 1) });
		}
		if (secondFits)
			MarkHellRoom(second);
		// Both rooms are marked by now, so the first one's offspring cannot take the second's
		// place. The first room's whole branch uses its random draws before the second goes on.
		if (firstFits)
			GrowHellRooms(first, side);
		if (!secondFits)
			return;
		area = second;
		vertical = side;
	}
}

void AddHellHalls()
{
	std::array<bool, Quarter> HellHallCandidates {};
	// The first candidate from a random start in 1..19, wrapping after 19 to 1; none when the quarter
	// has no candidate at all.
	const auto pick = [&]() -> int {
		// One draw is made even when there is no candidate, so the number of draws does not depend
		// on the plan.
		int r = GameRandomBelow(19) + 1;
		for (int steps = 0; steps < 19; ++steps) {
			if (HellHallCandidates[static_cast<std::size_t>(r)])
				return r;
			r = r == 19 ? 1 : r + 1;
		}
		return -1;
	};
	for (int y = Quarter - 1; y >= 0; --y) {
		int x = Quarter - 1;
		while (x >= 0 && !IsSet(x, y))
			--x;
		// Row y qualifies when its rightmost floor cell also has floor below it and nothing to the
		// lower right, which means a flat edge two cells high. The limit on y leaves room for the
		// corridor's second row.
		HellHallCandidates[static_cast<std::size_t>(y)] = x >= 0 && y < Quarter - 1 && IsSet(x, y + 1) && !(x < Quarter - 1 && IsSet(x + 1, y + 1));
	}
	if (const int row = pick(); row >= 0) {
		// Digs from the inner edge to the room. If the edge in row 8 is at column 12, columns 13
		// to 19 of rows 8 and 9 become floor; if it is already at 19, nothing is dug.
		for (int x = Quarter - 1; x >= 0 && !IsSet(x, row); --x) {
			SetCell(x, row);
			SetCell(x, row + 1);
		}
	}
	for (int x = Quarter - 1; x >= 0; --x) {
		int y = Quarter - 1;
		while (y >= 0 && !IsSet(x, y))
			--y;
		// The same test turned on its side, looking for the lowest floor cell of each column. It
		// overwrites all twenty entries left by the rows and already sees the corridor just dug.
		HellHallCandidates[static_cast<std::size_t>(x)] = y >= 0 && x < Quarter - 1 && IsSet(x + 1, y) && !(y < Quarter - 1 && IsSet(x + 1, y + 1));
	}
	if (const int column = pick(); column >= 0) {
		// Two columns wide, from row 19 up to the room, so that it meets its reflection at row 20.
		for (int y = Quarter - 1; y >= 0 && !IsSet(column, y); --y) {
			SetCell(column, y);
			SetCell(column + 1, y);
		}
	}
}

// Cell (3, 5) also sets (3, 34), (36, 5) and (36, 34). Column 19 maps to 20, which joins corridors
// across the middle. Reads stay inside the quarter and writes outside it, so the loop does not
// pick up its own results.
void MirrorHellPlan()
{
	for (int y = 0; y < Quarter; ++y) {
		for (int x = 0; x < Quarter; ++x) {
			if (!IsSet(x, y))
				continue;
			SetCell(x, 39 - y);
			SetCell(39 - x, y);
			SetCell(39 - x, 39 - y);
		}
	}
}

void HellPlanToTiles()
{
	// Stops at 38 because each tile looks one cell right and down; row and column 39 keep the fill
	// they had.
	for (int y = 0; y < 39; ++y) {
		for (int x = 0; x < 39; ++x) {
			const int index = (IsSet(x, y) ? 1 : 0) + (IsSet(x + 1, y) ? 2 : 0) + (IsSet(x, y + 1) ? 4 : 0) + (IsSet(x + 1, y + 1) ? 8 : 0);
			LayoutGrid[x][y] = CornerTiles[index];
		}
	}
}

// The scan goes left to right and top to bottom, so a change to the east or south is seen when
// that cell's turn comes in the same pass, while one to the north or west waits for a later pass.
// Reordering passes or rules changes the walls.
void FixHellTilePatterns()
{
	for (uint8_t pass = 1; pass <= 6; ++pass) {
		// Takes one unbroken run of the table, so all rules of a pass must stand together; one
		// placed elsewhere would be left out.
		const auto begin = std::find_if(std::begin(TileRules), std::end(TileRules), [&](const TileRule &rule) { return rule.pass == pass; });
		const auto end = std::find_if(begin, std::end(TileRules), [&](const TileRule &rule) { return rule.pass != pass; });
		const std::span<const TileRule> rules(begin, end);
		for (int y = 0; y < MegaGridSize; ++y) {
			for (int x = 0; x < MegaGridSize; ++x) {
				// Read once, while the neighbours are read afresh for every rule, so rules can
				// build on each other. In pass 3, a 14 with rock 30 to the east, floor 6 to the
				// south and 1 two cells east first makes the eastern tile 28, and the next rule
				// makes it 23.
				const uint8_t tile = LayoutGrid[x][y];
				for (const TileRule &rule : rules) {
					// There is no stop after a match, so specific rules must come before general
					// ones: below a 16, rock becomes 27 under the two narrower rules, and what is
					// still 30 becomes 18.
					if (rule.tile != tile || !RuleApplies(rule, x, y))
						continue;
					const Point target = NeighbourOffsets[rule.target];
					LayoutGrid[x + target.x][y + target.y] = rule.result;
				}
			}
		}
	}
}

} // namespace morvellian
