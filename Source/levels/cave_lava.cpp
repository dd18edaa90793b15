/*
 * Lays lava pools, lava rivers and fences over a LayoutGrid that already holds cave tiles.
 * AddLavaPools explores the region around each rock cell with two searches that call each other
 * and share the Visited bits and a running size, then rewrites or forgets the marked cells.
 * AddLavaRivers needs the edge tiles 25..28 to start from and plans a river in a vector, which
 * reaches the grid only when the whole river is accepted. The fence passes read the finished walls
 * and floor. All scans work in place, so their order and the order of the random draws decide the
 * result.
 */
#include "levels/cave_lava.hpp"

#include <algorithm>
#include <bitset>
#include <initializer_list>
#include <optional>
#include <vector>

#include "engine/random.hpp"
#include "levels/layout_services.hpp"
#include "levels/layout_theme_rooms.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

namespace {

constexpr uint8_t Floor = 7;
constexpr uint8_t Rock = 8;

/// Tile -> lava tile for the cave tiles 0..14 (0 keeps the cell).
constexpr uint8_t LavaTiles[15] = { 0, 35, 26, 36, 25, 29, 34, 7, 33, 28, 27, 37, 32, 31, 30 };
/// Which neighbours the pool search continues to: bits 8, 4, 2, 1 with the edge search to (x, y-1),
/// (x, y+1), (x+1, y), (x-1, y); bits 0x80, 0x40, 0x20, 0x10 with the interior search the same way.
constexpr uint8_t InteriorSpread[15] = { 0x00, 0x0a, 0x03, 0x05, 0x0c, 0x06, 0x09, 0x00, 0x00, 0x0c, 0x03, 0x06, 0x09, 0x0a, 0x05 };
// For example, tile 9 has 0x1c: 8 and 4 carry the edge search along y, and 0x10 starts the
// interior search at (x-1, y), where the rock lies. Only tiles 2, 4, 9 and 10 have such a high
// bit.
constexpr uint8_t EdgeSpread[15] = { 0x00, 0x0a, 0x43, 0x05, 0x2c, 0x06, 0x09, 0x00, 0x00, 0x1c, 0x83, 0x06, 0x09, 0x0a, 0x05 };

/// The cells the current pool search has visited. Kept apart from the tiles so that no tile value can
/// read as visited.
std::bitset<MegaGridSize * MegaGridSize> Visited;

// Directions are 0 for y-1, 1 for y+1, 2 for x+1 and 3 for x-1; the spread bits, the turns, the
// river starts and the river ends are all written for this order.
constexpr Point Step(int dir)
{
	constexpr Point steps[4] = { { 0, -1 }, { 0, 1 }, { 1, 0 }, { -1, 0 } };
	return steps[dir];
}

/// Shared first step of both searches: a verdict, or none to go on with the cell.
std::optional<bool> SpreadVerdict(int x, int y, int size)
{
	// The grid test must come before MegaCellBit and LayoutGrid are used with x and y.
	if (size > 40 || !InMegaGrid(x, y))
		return true;
	// False means only that nothing was found this way, so the caller goes on with its other
	// directions.
	if (Visited.test(MegaCellBit(x, y)))
		return false;
	// Tile 15 has no entry in the spread tables (the cave tiles never make it; only a set piece can); it
	// is treated as forbidding a pool, like the tiles above it.
	if (LayoutGrid[x][y] >= 15)
		return true;
	// From here on the tile is 0..14, so both searches may index the spread tables with it.
	return std::nullopt;
}

// Follows the edge bits first and the interior bits second, and stops at the first search that
// answers true. SpreadPoolInterior passes only the low four bits, so the second loop does nothing
// for it.
bool SpreadEdges(int x, int y, int &size, uint8_t flags)
{
	constexpr uint8_t edgeBits[4] = { 8, 4, 2, 1 };
	constexpr uint8_t interiorBits[4] = { 0x80, 0x40, 0x20, 0x10 };
	for (int dir = 0; dir < 4; ++dir) {
		if ((flags & edgeBits[dir]) != 0 && SpreadPoolEdge(x + Step(dir).x, y + Step(dir).y, size))
			return true;
	}
	for (int dir = 0; dir < 4; ++dir) {
		if ((flags & interiorBits[dir]) != 0 && SpreadPoolInterior(x + Step(dir).x, y + Step(dir).y, size))
			return true;
	}
	return false;
}

// LavaTiles makes these four from the straight walls 4, 2, 10 and 9, in that order.
bool IsLavaEdge(int tile)
{
	return tile >= 25 && tile <= 28;
}

struct RiverCell {
	int x;
	int y;
	uint8_t tile;
};

/// The start cell of a river, or none; `stop` is set when the 100th draw's scan found the cell, which
/// ends the river step.
std::optional<Point> FindRiverStart(bool &stop)
{
	int x = 0;
	int y = 0;
	int draws = 0;
	// The first pass tests (0, 0) before any draw. After a draw the scan runs row by row to the
	// end of the grid and does not wrap to the cells before the drawn point.
	while (true) {
		if (InMegaGrid(x, y) && IsLavaEdge(LayoutGrid[x][y])) {
			stop = draws == 100;
			if (stop)
				return std::nullopt;
			return Point { x, y };
		}
		if (draws == 100)
			return std::nullopt;
		x = GameRandomBelow(40);
		y = GameRandomBelow(40);
		++draws;
		while (y < 40 && !IsLavaEdge(LayoutGrid[x][y])) {
			if (++x >= 40) {
				x = 0;
				++y;
			}
		}
	}
}

/// The turn piece and the second blocked direction for a step from `previous` to `dir`.
struct Turn {
	int previous;
	int dir;
	uint8_t tile;
	// The direction opposite to `dir`, which keeps the river from stepping straight back after a
	// turn.
	int block;
};
// { 2, 0, 22, 1 } means: a river that went to x+1 and now goes to y-1 gets piece 22 where it
// bends, and y+1 is blocked. A straight step has no entry and leaves the block as it was.
constexpr Turn Turns[] = {
	{ 2, 0, 22, 1 },
	{ 3, 0, 21, 1 },
	{ 2, 1, 20, 0 },
	{ 3, 1, 19, 0 },
	{ 1, 2, 21, 3 },
	{ 0, 2, 19, 3 },
	{ 1, 3, 22, 2 },
	{ 0, 3, 20, 2 },
};

/// The end piece of the river in the last direction tried; false when the wall there does not take one.
bool AddRiverEnd(std::vector<RiverCell> &river, int dir, int previous)
{
	// This refers into the vector, so the turn piece must be written before push_back, which may
	// move the elements.
	RiverCell &last = river.back();
	const int x = last.x;
	const int y = last.y;
	struct End {
		int needWall;
		uint8_t tile;
		int turnPreviousA;
		uint8_t turnTileA;
		int turnPreviousB;
		uint8_t turnTileB;
	};
	constexpr End ends[4] = {
		{ 10, 24, 2, 22, 3, 21 },
		{ 2, 42, 2, 20, 3, 19 },
		{ 4, 43, 0, 19, 1, 21 },
		{ 9, 23, 0, 20, 1, 22 },
	};
	const Point step = Step(dir);
	const int wx = x + step.x;
	const int wy = y + step.y;
	const int rx = x + 2 * step.x;
	const int ry = y + 2 * step.y;
	// The far cell lies beyond the wall cell on the same line, so testing it against the grid
	// covers both.
	if (!InMegaGrid(rx, ry) || LayoutGrid[wx][wy] != ends[dir].needWall || LayoutGrid[rx][ry] != Rock)
		return false;
	if (previous == ends[dir].turnPreviousA)
		last.tile = ends[dir].turnTileA;
	else if (previous == ends[dir].turnPreviousB)
		last.tile = ends[dir].turnTileB;
	river.push_back({ wx, wy, ends[dir].tile });
	return true;
}

/// Picks the bridge cell (up to 30 draws); false when none qualifies.
bool PlaceRiverBridge(std::vector<RiverCell> &river)
{
	// Leaves the end piece out of the draw. AddLavaRivers passes only rivers of at least 8 cells,
	// so n is at least 7.
	const int n = static_cast<int>(river.size()) - 1;
	// The river is not in the grid yet and its cells still read as floor there, so the list must
	// tell whether the river itself runs beside the bridge.
	const auto riverCellAt = [&](int x, int y, int except) {
		for (int i = 0; i < n; ++i) {
			if (i != except && river[i].x == x && river[i].y == y)
				return true;
		}
		return false;
	};
	for (int draw = 0; draw < 30; ++draw) {
		const int b = GameRandomBelow(n);
		const RiverCell &cell = river[b];
		if ((cell.tile == 15 || cell.tile == 16) && LayoutTileAt(cell.x, cell.y - 1) == Floor && LayoutTileAt(cell.x, cell.y + 1) == Floor) {
			if (riverCellAt(cell.x, cell.y - 1, b) || riverCellAt(cell.x, cell.y + 1, b))
				continue;
			river[b].tile = 44;
			return true;
		}
		if ((cell.tile == 17 || cell.tile == 18) && LayoutTileAt(cell.x - 1, cell.y) == Floor && LayoutTileAt(cell.x + 1, cell.y) == Floor) {
			if (riverCellAt(cell.x - 1, cell.y, b) || riverCellAt(cell.x + 1, cell.y, b))
				continue;
			river[b].tile = 45;
			return true;
		}
	}
	return false;
}

bool IsOneOf(int tile, std::initializer_list<int> tiles)
{
	return std::find(tiles.begin(), tiles.end(), tile) != tiles.end();
}

bool IsFenceAt(int x, int y)
{
	return IsFenceTile(LayoutTileAt(x, y));
}

uint8_t Either(uint8_t first, uint8_t second)
{
	return GameRandomBelow(2) == 0 ? first : second;
}

/// The last cell of the run of `tile` from (x, y) along the step.
int RunEnd(int x, int y, Point step, int tile)
{
	int at = 0;
	while (LayoutTileAt(x + (at + 1) * step.x, y + (at + 1) * step.y) == tile)
		++at;
	return at;
}

// Writes the cells after (x, y), which the caller sets itself. `length` must be at least 1; with 1
// only the end piece is written.
void WallFenceRun(int x, int y, Point step, int length, uint8_t middleA, uint8_t middleB, uint8_t end)
{
	for (int i = 1; i < length; ++i)
		LayoutGrid[x + i * step.x][y + i * step.y] = Either(middleA, middleB);
	LayoutGrid[x + length * step.x][y + length * step.y] = end;
}

void AddWallFences()
{
	for (int y = 1; y <= 38; ++y) {
		for (int x = 1; x <= 38; ++x) {
			// With 10s at x = 5..8 the length is 3: 5 becomes 127, 6 and 7 become 129 or 126, and
			// 8 becomes 128. If the roll fails at 5, the rest is tried again from 6. A single wall
			// cell stays plain.
			if (LayoutGrid[x][y] == 10 && !GameRandomOneIn(2)) {
				const int length = RunEnd(x, y, { 1, 0 }, 10);
				if (length > 0) {
					LayoutGrid[x][y] = 127;
					WallFenceRun(x, y, { 1, 0 }, length, 129, 126, 128);
				}
			}
			if (LayoutGrid[x][y] == 9 && !GameRandomOneIn(2)) {
				const int length = RunEnd(x, y, { 0, 1 }, 9);
				if (length > 0) {
					LayoutGrid[x][y] = 123;
					WallFenceRun(x, y, { 0, 1 }, length, 124, 121, 122);
				}
			}
			// Both lengths count from the corner, hence the added 1. The scan meets the corner
			// before either arm, so the arms are still plain walls here.
			if (LayoutGrid[x][y] == 11 && LayoutGrid[x + 1][y] == 10 && LayoutGrid[x][y + 1] == 9 && !GameRandomOneIn(2)) {
				LayoutGrid[x][y] = 125;
				WallFenceRun(x, y, { 1, 0 }, 1 + RunEnd(x + 1, y, { 1, 0 }, 10), 129, 126, 128);
				WallFenceRun(x, y, { 0, 1 }, 1 + RunEnd(x, y + 1, { 0, 1 }, 9), 124, 121, 122);
			}
		}
	}
}

// Gives the piece for a wall or fence that a floor fence meets: along y, wall 10 becomes 131, and
// 134 or 136 of a fence along x becomes the crossing 138.
uint8_t FenceOver(int tile, bool alongY)
{
	if (alongY) {
		switch (tile) {
		case 10: return 131;
		case 126:
		case 129: return 133;
		case 2: return 139;
		case 134:
		case 136: return 138;
		default: return static_cast<uint8_t>(tile);
		}
	}
	switch (tile) {
	case 9: return 130;
	case 121:
	case 124: return 132;
	case 4: return 140;
	case 135:
	case 137: return 138;
	default: return static_cast<uint8_t>(tile);
	}
}

/// A fence across the floor through (x, y), along y or along x, with one gap; it needs a wall at both
/// ends.
void AddFloorFence(int x, int y, bool alongY)
{
	const Point step = alongY ? Point { 0, 1 } : Point { 1, 0 };
	const Point side = alongY ? Point { 1, 0 } : Point { 0, 1 };
	const std::initializer_list<int> backAllowed = alongY ? std::initializer_list<int> { 7, 10, 126, 129, 134, 136 } : std::initializer_list<int> { 7, 9, 121, 124, 135, 137 };
	const std::initializer_list<int> forwardAllowed = alongY ? std::initializer_list<int> { 2, 7, 134, 136 } : std::initializer_list<int> { 4, 7, 135, 137 };
	const auto walkable = [&](int at, std::initializer_list<int> allowed) {
		const int cx = x + at * step.x;
		const int cy = y + at * step.y;
		if (cx < 0 || cy < 0 || cx > 39 || cy > 39)
			return false;
		// A fence on either side ends the walk, so a new fence is not laid directly beside a
		// parallel one.
		if (IsFenceAt(cx + side.x, cy + side.y) || IsFenceAt(cx - side.x, cy - side.y))
			return false;
		return IsOneOf(LayoutGrid[cx][cy], allowed);
	};
	int back = 0;
	while (walkable(back, backAllowed))
		--back;
	const int first = back + 1;
	int forward = 0;
	while (walkable(forward, forwardAllowed))
		++forward;
	const int last = forward - 1;
	// Also catches a start cell that is not walkable itself: then first is 1 and last is -1.
	if (last - first <= 1)
		return;
	const auto cellAt = [&](int at) -> uint8_t & { return LayoutGrid[x + at * step.x][y + at * step.y]; };
	if (cellAt(first) == Floor || cellAt(last) == Floor)
		return;
	// The gap lies strictly between the ends: first = -3 and last = 4 draw 0..5 and give -2..3.
	const int gap = first + 1 + GameRandomBelow(last - first - 1);
	for (int at = first; at <= last; ++at) {
		if (at == gap)
			continue;
		uint8_t &cell = cellAt(at);
		if (cell == Floor)
			cell = alongY ? Either(137, 135) : Either(136, 134);
		else
			cell = FenceOver(cell, alongY);
	}
}

void AddFloorFences()
{
	for (int y = 1; y <= 39; ++y) {
		for (int x = 1; x <= 39; ++x) {
			if (LayoutGrid[x][y] != Floor)
				continue;
			// Spent before the theme room test, so floor inside a theme room uses up a number too;
			// moving this would shift the later draws.
			DiscardGameRandom(1);
			if (ThemeRoomCovers({ x, y }))
				continue;
			AddFloorFence(x, y, GameRandomOneIn(2));
		}
	}
}

} // namespace

bool IsFenceTile(int tile)
{
	return tile >= 130 && tile <= 152;
}

// Rock spreads to all four sides, and a wall tile hands over to the edge search. Tiles 0 and 7
// have no bits: they are marked and counted but lead nowhere. Marking before going on is what ends
// the recursion.
bool SpreadPoolInterior(int x, int y, int &size)
{
	if (const std::optional<bool> verdict = SpreadVerdict(x, y, size))
		return *verdict;
	Visited.set(MegaCellBit(x, y));
	++size;
	const uint8_t tile = LayoutGrid[x][y];
	if (tile == Rock) {
		for (int dir : { 2, 3, 1, 0 }) {
			if (SpreadPoolInterior(x + Step(dir).x, y + Step(dir).y, size))
				return true;
		}
		return false;
	}
	return SpreadEdges(x, y, size, InteriorSpread[tile] & 0x0f);
}

bool SpreadPoolEdge(int x, int y, int &size)
{
	if (const std::optional<bool> verdict = SpreadVerdict(x, y, size))
		return *verdict;
	const uint8_t flags = EdgeSpread[LayoutGrid[x][y]];
	Visited.set(MegaCellBit(x, y));
	++size;
	return SpreadEdges(x, y, size, flags);
}

bool AddLavaPools()
{
	bool made = false;
	Visited.reset();
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			if (LayoutGrid[x][y] != Rock)
				continue;
			Visited.set(MegaCellBit(x, y));
			int size = 1;
			// Later sides are searched only while nothing was found. Rock at coordinate 0, 1 or 39
			// counts as touching the edge without a search on that side.
			bool touch = x >= 39 || SpreadPoolInterior(x + 1, y, size);
			if (!touch)
				touch = x <= 1 || SpreadPoolInterior(x - 1, y, size);
			if (!touch)
				touch = y >= 39 || SpreadPoolInterior(x, y + 1, size);
			if (!touch)
				touch = y <= 1 || SpreadPoolInterior(x, y - 1, size);
			// Drawn for each rock cell met, even when no pool is possible. A region that loses the
			// roll stays rock, so its next rock cell searches and rolls again.
			const int r = GameRandomBelow(100);
			const bool pool = size > 4 && r < 25 && !touch;
			made = made || pool;
			// The marked cells are connected and number `size`, so none is further than size - 1
			// from the start and this box finds them all. The next search relies on the marks
			// being cleared here.
			for (int j = std::max(y - size, 0); j <= std::min(y + size - 1, 39); ++j) {
				for (int i = std::max(x - size, 0); i <= std::min(x + size - 1, 39); ++i) {
					if (!Visited.test(MegaCellBit(i, j)))
						continue;
					Visited.reset(MegaCellBit(i, j));
					if (pool && LayoutGrid[i][j] < 15) {
						const uint8_t lava = LavaTiles[LayoutGrid[i][j]];
						if (lava >= 1 && lava <= 37)
							LayoutGrid[i][j] = lava;
					}
				}
			}
		}
	}
	return made;
}

void AddLavaRivers()
{
	int made = 0;
	int previous = -1;
	for (int tries = 0; made < 4 && tries < 200;) {
		++tries;
		bool stop = false;
		const std::optional<Point> start = FindRiverStart(stop);
		if (stop)
			return;
		if (!start)
			continue;
		int x = start->x;
		int y = start->y;
		constexpr uint8_t startPieces[4] = { 40, 38, 41, 39 };
		// The blocked direction leads into the pool: tile 25 has its lava at x+1 and blocks 2. It
		// holds for the whole river, while blockedSecond changes with each turn.
		constexpr int startBlocks[4] = { 2, 1, 0, 3 };
		const int startTile = LayoutGrid[x][y] - 25;
		const int blocked = startBlocks[startTile];
		int blockedSecond = -1;
		std::vector<RiverCell> river { { x, y, startPieces[startTile] } };
		int dir = 0;
		int k = 0;
		while (river.size() < 100) {
			// k counts the directions tried since the last step, blocked ones included. With 2
			// blocked and 1 drawn, the order is 1 (k = 1), 3 (k = 3) and 0 (k = 4), after which
			// the walk ends.
			if (k == 0)
				dir = GameRandomBelow(4);
			else
				dir = (dir + 1) % 4;
			++k;
			while (dir == blocked || dir == blockedSecond) {
				dir = (dir + 1) % 4;
				++k;
			}
			const int nx = x + Step(dir).x;
			const int ny = y + Step(dir).y;
			if (LayoutTileAt(nx, ny) != Floor) {
				if (k < 4)
					continue;
				break;
			}
			k = 0;
			const uint8_t tile = dir <= 1 ? Either(17, 18) : Either(15, 16);
			river.push_back({ nx, ny, tile });
			for (const Turn &turn : Turns) {
				if (turn.previous == previous && turn.dir == dir) {
					// The bend is the cell before the new one. With only two cells that is the
					// start, which keeps its own piece.
					if (river.size() > 2)
						river[river.size() - 2].tile = turn.tile;
					blockedSecond = turn.block;
					break;
				}
			}
			previous = dir;
			x = nx;
			y = ny;
		}
		// `dir` is the last direction tried, and only that one can end the river. A failed try
		// leaves the grid unchanged but has used its draws.
		if (!AddRiverEnd(river, dir, previous))
			continue;
		if (river.size() - 1 < 7 || !PlaceRiverBridge(river))
			continue;
		++made;
		for (const RiverCell &cell : river)
			LayoutGrid[cell.x][cell.y] = cell.tile;
	}
}

// Wall fences go first because floor fences join onto their pieces 121, 124, 126 and 129.
void AddCaveFences()
{
	AddWallFences();
	AddFloorFences();
	FillFenceGaps();
	RemoveLooseFences();
}

void FillFenceGaps()
{
	for (int x = 0; x < MegaGridSize; ++x) {
		for (int y = 0; y < MegaGridSize; ++y) {
			if (LayoutGrid[x][y] != Floor)
				continue;
			// 146 and 147 count as fences themselves for cells tested later in this scan.
			if (IsFenceAt(x - 1, y) && IsFenceAt(x + 1, y))
				LayoutGrid[x][y] = 146;
			else if (IsFenceAt(x, y - 1) && IsFenceAt(x, y + 1))
				LayoutGrid[x][y] = 147;
		}
	}
}

void RemoveLooseFences()
{
	// A 146 needs a neighbour that runs along x: one filled between two y fences 137 and 135 goes
	// back to floor. The same holds for 147 and `vertical`.
	const auto horizontal = [](int x, int y) { return IsOneOf(LayoutTileAt(x, y), { 130, 132, 133, 134, 136, 138, 140 }); };
	const auto vertical = [](int x, int y) { return IsOneOf(LayoutTileAt(x, y), { 131, 132, 133, 135, 137, 138, 139 }); };
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			const uint8_t tile = LayoutGrid[x][y];
			if (tile == 146) {
				if (!(IsFenceAt(x + 1, y) && IsFenceAt(x - 1, y) && (horizontal(x + 1, y) || horizontal(x - 1, y))))
					LayoutGrid[x][y] = Floor;
			} else if (tile == 147) {
				if (!(IsFenceAt(x, y + 1) && IsFenceAt(x, y - 1) && (vertical(x, y + 1) || vertical(x, y - 1))))
					LayoutGrid[x][y] = Floor;
			}
		}
	}
}

} // namespace morvellian
