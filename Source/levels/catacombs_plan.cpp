/*
 * Draws a level plan in characters and translates it into layout tiles. CreateCatacombsRoomPlan
 * places rooms by recursion while queueing a hall from each child room to its parent, and digs the
 * halls only once all rooms stand. It then reduces the plan to wall '#', floor '.', door 'D' and
 * empty ' ', adds rooms in large empty areas, and matches each cell's neighbourhood against a
 * pattern table. The plan grid, room list, room count and hall queue are shared by these steps and
 * must be reset before each attempt.
 */
#include "levels/catacombs_plan.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/random.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_services.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

// Indexed [x][y]. During planning it also holds ',' for a dug hall cell and the letters A, B, C
// and E for room corners.
char CatacombsPlanGrid[MegaGridSize][MegaGridSize];
// Rooms are numbered from 1, hence the extra entry; number 0 means that a room has no parent.
CatacombsRoom CatacombsRoomList[MaxCatacombsRooms + 1];
int32_t CatacombsRoomCount = 0;
// Halls are dug first in, first out, so the order of the recursion decides which hall meets which.
std::deque<CatacombsHall> CatacombsHallQueue;

namespace {

/// The plan cell, or 0 outside the grid (which no test below matches).
char PlanAt(int x, int y)
{
	return InMegaGrid(x, y) ? CatacombsPlanGrid[x][y] : '\0';
}

// Writes off the grid are dropped, so callers can draw next to the edge without testing.
void SetPlan(int x, int y, char c)
{
	if (InMegaGrid(x, y))
		CatacombsPlanGrid[x][y] = c;
}

/// The plan step of a hall direction; none for `HallNone`.
Point HallStep(HallDirection dir)
{
	// y grows to the south, so north is -1.
	switch (dir) {
	case HallNorth: return { 0, -1 };
	case HallEast: return { 1, 0 };
	case HallSouth: return { 0, 1 };
	case HallWest: return { -1, 0 };
	default: return { 0, 0 };
	}
}

/// The nine neighbourhood codes, (x-1, y-1) to (x+1, y+1) row by row, and the tile.
struct PlanPattern {
	// Index 4 is the cell itself; 1 and 7 lie above and below it, 3 and 5 to its west and east.
	uint8_t codes[9];
	uint8_t tile;
};

// clang-format off
constexpr PlanPattern CatacombsPatternTable[] = {
	{ { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 3 },
	{ { 0, 0, 0, 0, 2, 0, 0, 0, 0 }, 3 },
	{ { 0, 7, 0, 0, 1, 0, 0, 5, 0 }, 2 },
	{ { 0, 5, 0, 0, 1, 0, 0, 7, 0 }, 2 },
	{ { 0, 0, 0, 7, 1, 5, 0, 0, 0 }, 1 },
	{ { 0, 0, 0, 5, 1, 7, 0, 0, 0 }, 1 },
	{ { 0, 1, 0, 0, 3, 0, 0, 1, 0 }, 4 },
	{ { 0, 0, 0, 1, 3, 1, 0, 0, 0 }, 5 },
	{ { 0, 6, 0, 6, 1, 0, 0, 0, 0 }, 6 },
	{ { 0, 6, 0, 0, 1, 6, 0, 0, 0 }, 9 },
	{ { 0, 0, 0, 6, 1, 0, 0, 6, 0 }, 7 },
	{ { 0, 0, 0, 0, 1, 6, 0, 6, 0 }, 8 },
	{ { 0, 6, 0, 6, 6, 0, 8, 6, 0 }, 7 },
	{ { 0, 6, 8, 6, 6, 6, 0, 0, 0 }, 9 },
	{ { 0, 6, 0, 0, 6, 6, 0, 6, 8 }, 8 },
	{ { 6, 6, 6, 6, 6, 6, 0, 6, 0 }, 8 },
	{ { 2, 6, 6, 6, 6, 6, 0, 6, 0 }, 8 },
	{ { 7, 7, 7, 6, 6, 6, 0, 6, 0 }, 8 },
	{ { 6, 6, 2, 6, 6, 6, 0, 6, 0 }, 8 },
	{ { 6, 2, 6, 6, 6, 6, 0, 6, 0 }, 8 },
	{ { 2, 6, 6, 6, 6, 6, 0, 6, 0 }, 8 },
	{ { 6, 7, 7, 6, 6, 6, 0, 6, 0 }, 8 },
	{ { 4, 4, 6, 6, 6, 6, 2, 6, 2 }, 8 },
	{ { 2, 2, 2, 2, 6, 2, 2, 6, 2 }, 7 },
	{ { 2, 2, 2, 2, 6, 2, 6, 6, 6 }, 7 },
	{ { 2, 2, 6, 2, 6, 6, 2, 2, 6 }, 9 },
	{ { 2, 6, 2, 2, 6, 2, 2, 2, 2 }, 6 },
	{ { 2, 2, 2, 2, 6, 6, 2, 2, 2 }, 9 },
	{ { 2, 2, 2, 6, 6, 2, 2, 2, 2 }, 6 },
	{ { 2, 2, 0, 2, 6, 6, 2, 2, 0 }, 9 },
	{ { 0, 0, 0, 0, 4, 0, 0, 0, 0 }, 12 },
	{ { 0, 1, 0, 0, 1, 4, 0, 1, 0 }, 10 },
	{ { 0, 0, 0, 1, 1, 1, 0, 4, 0 }, 11 },
	{ { 0, 0, 0, 6, 1, 4, 0, 1, 0 }, 14 },
	{ { 0, 6, 0, 1, 1, 0, 0, 4, 0 }, 16 },
	{ { 0, 6, 0, 0, 1, 1, 0, 4, 0 }, 15 },
	{ { 0, 0, 0, 0, 1, 1, 0, 1, 4 }, 13 },
	{ { 8, 8, 8, 8, 1, 1, 0, 1, 1 }, 13 },
	{ { 8, 8, 4, 8, 1, 1, 0, 1, 1 }, 10 },
	{ { 0, 0, 0, 1, 1, 1, 1, 1, 1 }, 11 },
	{ { 1, 1, 1, 1, 1, 1, 2, 2, 8 }, 2 },
	{ { 0, 1, 0, 1, 1, 4, 1, 1, 0 }, 16 },
	{ { 0, 0, 0, 1, 1, 1, 1, 1, 4 }, 11 },
	{ { 1, 1, 4, 1, 1, 1, 0, 2, 2 }, 2 },
	{ { 1, 1, 1, 1, 1, 1, 6, 2, 6 }, 2 },
	{ { 4, 1, 1, 1, 1, 1, 6, 2, 6 }, 2 },
	{ { 2, 2, 2, 1, 1, 1, 4, 1, 1 }, 11 },
	{ { 4, 1, 1, 1, 1, 1, 2, 2, 2 }, 2 },
	{ { 1, 1, 4, 1, 1, 1, 2, 2, 1 }, 2 },
	{ { 4, 1, 1, 1, 1, 1, 1, 2, 2 }, 2 },
	{ { 2, 2, 6, 1, 1, 1, 4, 1, 1 }, 11 },
	{ { 4, 1, 1, 1, 1, 1, 2, 2, 6 }, 2 },
	{ { 1, 2, 2, 1, 1, 1, 4, 1, 1 }, 11 },
	{ { 0, 1, 1, 0, 1, 1, 0, 1, 1 }, 10 },
	{ { 2, 1, 1, 3, 1, 1, 2, 1, 1 }, 14 },
	{ { 1, 1, 0, 1, 1, 2, 1, 1, 0 }, 1 },
	{ { 0, 4, 0, 1, 1, 1, 0, 1, 1 }, 14 },
	{ { 4, 1, 0, 1, 1, 0, 1, 1, 0 }, 1 },
	{ { 0, 1, 0, 4, 1, 1, 0, 1, 1 }, 15 },
	{ { 1, 1, 1, 1, 1, 1, 0, 2, 2 }, 2 },
	{ { 0, 1, 1, 2, 1, 1, 2, 1, 4 }, 10 },
	{ { 2, 1, 1, 1, 1, 1, 0, 4, 0 }, 16 },
	{ { 1, 1, 4, 1, 1, 2, 0, 1, 2 }, 1 },
	{ { 2, 1, 1, 2, 1, 1, 1, 1, 4 }, 10 },
	{ { 1, 1, 2, 1, 1, 2, 4, 1, 8 }, 1 },
	{ { 2, 1, 4, 1, 1, 1, 4, 4, 1 }, 16 },
	{ { 2, 1, 1, 1, 1, 1, 1, 1, 1 }, 16 },
	{ { 1, 1, 2, 1, 1, 1, 1, 1, 1 }, 15 },
	{ { 1, 1, 1, 1, 1, 1, 2, 1, 1 }, 14 },
	{ { 4, 1, 1, 1, 1, 1, 2, 1, 1 }, 14 },
	{ { 1, 1, 1, 1, 1, 1, 1, 1, 2 }, 8 },
};
// clang-format on

bool CodeMatches(uint8_t code, char c)
{
	// Code 0 accepts anything and code 8 anything but an empty cell. Corner letters and ',' have
	// no code of their own, so they must be gone from the plan before matching; a ',' left behind
	// would get tile 3 from the rows made only of zeros.
	switch (code) {
	case 0: return true;
	case 1: return c == '#';
	case 2: return c == '.';
	case 3: return c == 'D';
	case 4: return c == ' ';
	case 5: return c == 'D' || c == '.';
	case 6: return c == 'D' || c == '#';
	case 7: return c == ' ' || c == '.';
	case 8: return c == '#' || c == '.' || c == 'D';
	default: return false;
	}
}

/// The hall's direction when it turns along x (east or west) or along y (south or north).
HallDirection TurnX(bool east)
{
	return east ? HallEast : HallWest;
}
HallDirection TurnY(bool south)
{
	return south ? HallSouth : HallNorth;
}

bool IsCorner(char c)
{
	return c == 'A' || c == 'B' || c == 'C' || c == 'E';
}

} // namespace

void ClearCatacombsPlan()
{
	for (auto &column : CatacombsPlanGrid)
		std::fill(std::begin(column), std::end(column), ' ');
}

// Returns false when too much of the plan stays empty; the caller then resets everything and tries
// again.
bool CreateCatacombsRoomPlan()
{
	LevelServices &services = GetLevelServices();
	// On these levels, while the quest is active in the sense tested here, the first room gets the
	// fixed size its set piece is stamped into. All other rooms take random sizes.
	std::optional<CatacombsRoomSize> fixed;
	if (CurrentLevel == 5 && services.QuestState(Q_BLOOD) != 0)
		fixed = CatacombsRoomSize { 14, 20 };
	else if (CurrentLevel == 6 && services.QuestState(Q_SCHAMB) != 0)
		fixed = CatacombsRoomSize { 10, 10 };
	else if (CurrentLevel == 7 && services.QuestState(Q_BLIND) != 0)
		fixed = CatacombsRoomSize { 15, 15 };
	CreateCatacombsRoom(2, 2, 39, 39, 0, HallNone, fixed);
	// The hall is passed by reference to the front of the queue, so it may only be popped after
	// the call.
	while (!CatacombsHallQueue.empty()) {
		ConnectCatacombsHall(CatacombsHallQueue.front());
		CatacombsHallQueue.pop_front();
	}
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x) {
			char &c = CatacombsPlanGrid[x][y];
			// The letters were only needed to steer halls round corners, so they become plain wall
			// now.
			if (IsCorner(c)) {
				c = '#';
			} else if (c == ',') {
				c = '.';
				// Walls go only where the plan is still empty, so neighbouring hall cells, rooms
				// and doors are kept. PlanAt gives ' ' only inside the grid, which makes the
				// direct write below valid.
				for (int dy = -1; dy <= 1; ++dy) {
					for (int dx = -1; dx <= 1; ++dx) {
						if (PlanAt(x + dx, y + dy) == ' ')
							CatacombsPlanGrid[x + dx][y + dy] = '#';
					}
				}
			}
		}
	}
	// Must follow the conversion above, since it looks for '#' cells between floor and emptiness.
	if (!FillCatacombsVoids())
		return false;
	for (int y = 0; y < MegaGridSize; ++y) {
		for (int x = 0; x < MegaGridSize; ++x)
			ApplyCatacombsPlanPatterns(x, y);
	}
	return true;
}

// Places one room in the given area, links it to its parent, and recurses into the four areas left
// around it. An area spanning less than 2 on either axis, or a full room list, ends the branch.
void CreateCatacombsRoom(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, int parent, HallDirection direction, std::optional<CatacombsRoomSize> fixedSize)
{
	if (CatacombsRoomCount >= MaxCatacombsRooms || x2 < x1 + 2 || y2 < y1 + 2)
		return;
	const auto areaW = static_cast<uint8_t>(x2 - x1);
	const auto areaH = static_cast<uint8_t>(y2 - y1);
	// An area over 4 wide gives at least 4 and at most 9: with areaW 37 the draw is below 6, so 4
	// to 9. Both sizes are drawn even when a fixed size replaces them.
	auto width = static_cast<uint8_t>(areaW <= 4 ? areaW : GameRandomBelow(std::min<int>(areaW, 10) - 4) + 4);
	auto height = static_cast<uint8_t>(areaH <= 4 ? areaH : GameRandomBelow(std::min<int>(areaH, 10) - 4) + 4);
	if (fixedSize) {
		width = fixedSize->width;
		height = fixedSize->height;
	}
	auto rx1 = static_cast<uint8_t>(x1 + GameRandomBelow(areaW));
	auto ry1 = static_cast<uint8_t>(y1 + GameRandomBelow(areaH));
	auto rx2 = static_cast<uint8_t>(rx1 + width);
	auto ry2 = static_cast<uint8_t>(ry1 + height);
	// A room reaching past the area is pushed back, not shrunk. With x2 39, rx1 37 and width 8,
	// rx2 would be 45, so the room becomes 31 to 39; the clamp below then trims it to 38.
	if (rx2 > x2) {
		rx2 = x2;
		rx1 = static_cast<uint8_t>(x2 - width);
	}
	if (ry2 > y2) {
		ry2 = y2;
		ry1 = static_cast<uint8_t>(y2 - height);
	}
	const auto clamp = [](uint8_t v) { return static_cast<uint8_t>(std::clamp<int>(v, 1, 38)); };
	rx1 = clamp(rx1);
	ry1 = clamp(ry1);
	rx2 = clamp(rx2);
	ry2 = clamp(ry2);
	DefineCatacombsRoom(rx1, ry1, rx2, ry2, fixedSize.has_value());
	if (fixedSize) {
		// The reserved area starts two cells inside the room's corner. A 14 by 20 room at (5, 6)
		// reserves x 7, y 8, 13 wide and 19 high.
		ReservedRoomRect = { static_cast<uint8_t>(rx1 + 2), static_cast<uint8_t>(ry1 + 2), static_cast<uint8_t>(width - 1),
			static_cast<uint8_t>(height - 1) };
	}
	// Kept in a local because the recursion below raises the count, while all four children need
	// this room as parent.
	const int room = CatacombsRoomCount;
	if (parent != 0) {
		const CatacombsRoom &p = CatacombsRoomList[parent];
		CatacombsHall hall;
		hall.direction = direction;
		switch (direction) {
		case HallNorth:
		case HallSouth:
			// Both ends stay off the corners: with rx1 10 and width 6 the hall starts at x 11 to
			// 14, between the corners at 10 and 16. The other end is drawn the same way along the
			// parent's wall.
			hall.startX = static_cast<uint8_t>(rx1 + 1 + GameRandomBelow(width - 2));
			hall.endX = static_cast<uint8_t>(p.x1 + 1 + GameRandomBelow(p.x2 - p.x1 - 2));
			// The hall runs from child to parent, so HallNorth belongs to a room below its parent:
			// it leaves the child's top wall and ends at the parent's bottom wall.
			hall.startY = direction == HallNorth ? ry1 : ry2;
			hall.endY = direction == HallNorth ? p.y2 : p.y1;
			break;
		case HallEast:
		case HallWest:
			hall.startY = static_cast<uint8_t>(ry1 + 1 + GameRandomBelow(height - 2));
			hall.endY = static_cast<uint8_t>(p.y1 + 1 + GameRandomBelow(p.y2 - p.y1 - 2));
			hall.startX = direction == HallEast ? rx2 : rx1;
			hall.endX = direction == HallEast ? p.x1 : p.x2;
			break;
		default: break;
		}
		CatacombsHallQueue.push_back(hall);
	}
	const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
	// The four areas circle the room without overlapping, and the direction of the circle depends
	// on its shape. Each call finishes its whole branch before the next starts, so swapping calls
	// changes room numbers and draws. The insets of 2 keep space for walls and halls between
	// rooms.
	if (width < height) {
		CreateCatacombsRoom(u8(x1 + 2), u8(y1 + 2), u8(rx1 - 2), u8(ry2 - 2), room, HallEast, std::nullopt);
		CreateCatacombsRoom(u8(rx2 + 2), u8(ry1 + 2), u8(x2 - 2), u8(y2 - 2), room, HallWest, std::nullopt);
		CreateCatacombsRoom(u8(x1 + 2), u8(ry2 + 2), u8(rx2 - 2), u8(y2 - 2), room, HallNorth, std::nullopt);
		CreateCatacombsRoom(u8(rx1 + 2), u8(y1 + 2), u8(x2 - 2), u8(ry1 - 2), room, HallSouth, std::nullopt);
	} else {
		CreateCatacombsRoom(u8(x1 + 2), u8(y1 + 2), u8(rx2 - 2), u8(ry1 - 2), room, HallSouth, std::nullopt);
		CreateCatacombsRoom(u8(rx1 + 2), u8(ry2 + 2), u8(x2 - 2), u8(y2 - 2), room, HallNorth, std::nullopt);
		CreateCatacombsRoom(u8(x1 + 2), u8(ry1 + 2), u8(rx1 - 2), u8(y2 - 2), room, HallEast, std::nullopt);
		CreateCatacombsRoom(u8(rx2 + 2), u8(y1 + 2), u8(x2 - 2), u8(ry2 - 2), room, HallWest, std::nullopt);
	}
}

void DefineCatacombsRoom(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, bool fixedSize)
{
	// Corners get letters instead of '#' so that a hall can tell which corner it has hit and no
	// door is put there.
	SetPlan(x1, y1, 'C');
	SetPlan(x1, y2, 'E');
	SetPlan(x2, y1, 'B');
	SetPlan(x2, y2, 'A');
	// Raised before the write, so the first room lands in entry 1.
	++CatacombsRoomCount;
	CatacombsRoomList[CatacombsRoomCount] = { x1, y1, x2, y2 };
	if (fixedSize && x1 < x2) {
		// One row from x1, bounded by the value of y2: the rooms' layouts depend on exactly these cells.
		for (int x = x1; x < y2; ++x) {
			if (InMegaGrid(x, y1))
				PinnedCells.set(MegaCellBit(x, y1));
		}
	}
	for (int x = x1 + 1; x < x2; ++x) {
		SetPlan(x, y1, '#');
		SetPlan(x, y2, '#');
	}
	for (int y = y1 + 1; y < y2; ++y) {
		SetPlan(x1, y, '#');
		SetPlan(x2, y, '#');
		for (int x = x1 + 1; x < x2; ++x)
			SetPlan(x, y, '.');
	}
}

// Does nothing on a corner or next to another door on any of the four sides, so a hall may pass a
// wall without getting a door.
void TryPlaceCatacombsDoor(int x, int y)
{
	if (PlanAt(x - 1, y) == 'D' || PlanAt(x + 1, y) == 'D' || PlanAt(x, y - 1) == 'D' || PlanAt(x, y + 1) == 'D' || IsCorner(PlanAt(x, y)))
		return;
	SetPlan(x, y, 'D');
}

// Walks from the child's wall to the cell in front of the parent's wall, digging ',' through empty
// cells and trying doors where it enters or leaves a room.
void ConnectCatacombsHall(const CatacombsHall &hall)
{
	// Drawn once per hall, so its width is settled for the whole way: each value below 50 widens
	// it by one cell on one side.
	const int a = GameRandomBelow(100);
	const int b = GameRandomBelow(100);
	TryPlaceCatacombsDoor(hall.startX, hall.startY);
	TryPlaceCatacombsDoor(hall.endX, hall.endY);
	HallDirection dir = hall.direction;
	// The target is one step short of the wall. For a hall going north to (12, 9) it is (12, 10).
	const int tx = hall.endX - HallStep(dir).x;
	const int ty = hall.endY - HallStep(dir).y;
	SetPlan(tx, ty, ',');
	int cx = hall.startX;
	int cy = hall.startY;
	bool inDoor = false;
	// A hall always reaches its target within the grid; the bound only guards against a plan that no
	// rule foresaw.
	for (int steps = 0; steps < 100000; ++steps) {
		// Turns the hall back near the edge before it takes a step.
		if (cx > 37 && dir == HallEast)
			dir = HallWest;
		if (cy > 37 && dir == HallSouth)
			dir = HallNorth;
		if (cx < 2 && dir == HallWest)
			dir = HallEast;
		if (cy < 2 && dir == HallNorth)
			dir = HallSouth;
		const char at = PlanAt(cx, cy);
		// At a corner the hall is bent so that it goes along a wall of that room. At C, the top
		// left, a hall heading north or west goes east.
		if (at == 'C' && (dir == HallNorth || dir == HallWest))
			dir = HallEast;
		else if (at == 'B' && (dir == HallNorth || dir == HallEast))
			dir = HallSouth;
		if (at == 'E' && (dir == HallSouth || dir == HallWest))
			dir = HallNorth;
		if (at == 'A' && (dir == HallEast || dir == HallSouth))
			dir = HallWest;
		const Point step = HallStep(dir);
		cx += step.x;
		cy += step.y;
		// An empty cell after other plan cells means the hall is leaving a room, so the cell just
		// left is tried as a door. Such a step does not widen the hall.
		if (PlanAt(cx, cy) == ' ') {
			if (inDoor) {
				TryPlaceCatacombsDoor(cx - step.x, cy - step.y);
				inDoor = false;
			} else {
				const bool vertical = dir == HallNorth || dir == HallSouth;
				if (a < 50) {
					const int sx = vertical ? cx - 1 : cx;
					const int sy = vertical ? cy : cy - 1;
					if (PlanAt(sx, sy) == ' ')
						SetPlan(sx, sy, ',');
				}
				if (b < 50) {
					const int sx = vertical ? cx + 1 : cx;
					const int sy = vertical ? cy : cy + 1;
					if (PlanAt(sx, sy) == ' ')
						SetPlan(sx, sy, ',');
				}
			}
			SetPlan(cx, cy, ',');
		} else {
			if (!inDoor && PlanAt(cx, cy) == '#')
				TryPlaceCatacombsDoor(cx, cy);
			// Set by any cell that is neither empty nor hall, so it stays true across a whole
			// room, not just on a door. Crossing another hall leaves it unchanged.
			if (PlanAt(cx, cy) != ',')
				inDoor = true;
		}
		const int distX = std::abs(tx - cx);
		const int distY = std::abs(ty - cy);
		// Steers along the axis with more distance left. With distX 12 and distY 3 the chance is
		// 24 percent per step; with distX 4 and distY 10 it is 50. One draw is made per step
		// either way.
		if (distY < distX) {
			if (GameRandomBelow(100) < std::min(2 * distX, 30))
				dir = TurnX(cx < tx && cx < 40);
		} else {
			if (GameRandomBelow(100) < std::min(5 * distY, 80))
				dir = TurnY(cy < ty && cy < 40);
		}
		// Once the hall is level with the target and less than 10 away, it turns straight towards
		// it instead of waiting for a lucky draw.
		if (distY < 10 && cx == tx && (dir == HallEast || dir == HallWest))
			dir = TurnY(cy < ty && cy < 40);
		if (distX < 10 && cy == ty && (dir == HallNorth || dir == HallSouth))
			dir = TurnX(cx < tx && cx < 40);
		// One row or column short, the hall turns early, as another step might carry it past.
		if (distY == 1 && distX > 1 && (dir == HallNorth || dir == HallSouth))
			dir = TurnX(cx < tx && cx < 40);
		if (distX == 1 && distY > 1 && (dir == HallEast || dir == HallWest))
			dir = TurnY(cy < ty && cx < 40);
		if (distX == 0 && PlanAt(cx, cy) != ' ' && (dir == HallEast || dir == HallWest))
			dir = TurnY(hall.startX < tx && cx < 40);
		if (distY == 0 && PlanAt(cx, cy) != ' ' && (dir == HallNorth || dir == HallSouth))
			dir = TurnX(hall.startY < ty && cy < 40);
		if (cx == tx && cy == ty)
			return;
	}
}

int CountEmptyPlanCells()
{
	int count = 0;
	for (const auto &column : CatacombsPlanGrid)
		count += static_cast<int>(std::count(std::begin(column), std::end(column), ' '));
	return count;
}

// Keeps adding rooms until 700 or fewer cells are empty, and gives up after 100 tries. With enough
// filled already, it draws nothing.
bool FillCatacombsVoids()
{
	int tries = 0;
	while (CountEmptyPlanCells() > 700 && tries < 100) {
		// Draws of 0 to 37 put the centre at 1 to 38, so all eight neighbours lie within 0 to 39.
		const int xx = GameRandomBelow(38);
		const int yy = GameRandomBelow(38);
		// A cell that is not a wall does not count as a try.
		if (CatacombsPlanGrid[xx + 1][yy + 1] != '#')
			continue;
		const char n = CatacombsPlanGrid[xx + 1][yy];
		const char s = CatacombsPlanGrid[xx + 1][yy + 2];
		const char w = CatacombsPlanGrid[xx][yy + 1];
		const char e = CatacombsPlanGrid[xx + 2][yy + 1];
		const char nw = CatacombsPlanGrid[xx][yy];
		const char ne = CatacombsPlanGrid[xx + 2][yy];
		const char sw = CatacombsPlanGrid[xx][yy + 2];
		const char se = CatacombsPlanGrid[xx + 2][yy + 2];
		// A usable seed is a straight wall with three floor cells on one side and three empty ones
		// on the other. The flag passed as false names the floor side, so the new room grows the
		// opposite way.
		if (w == ' ' && e == '.') {
			if (ne == '.' && se == '.' && nw == ' ' && sw == ' ')
				FillCatacombsVoid(true, true, false, true, xx + 1, yy + 1);
		} else if (e == ' ' && w == '.') {
			if (nw == '.' && sw == '.' && ne == ' ' && se == ' ')
				FillCatacombsVoid(false, true, true, true, xx + 1, yy + 1);
		} else if (n == ' ' && s == '.') {
			if (sw == '.' && se == '.' && nw == ' ' && ne == ' ')
				FillCatacombsVoid(true, true, true, false, xx + 1, yy + 1);
		} else if (s == ' ' && n == '.') {
			if (nw == '.' && ne == '.' && sw == ' ' && se == ' ')
				FillCatacombsVoid(true, false, true, true, xx + 1, yy + 1);
		}
		++tries;
	}
	return CountEmptyPlanCells() <= 700;
}

// Grows a rectangle from a seed wall cell into empty space and draws it only if both spans reach
// 6. Exactly one flag is expected to be false; with all four true it returns without drawing.
void FillCatacombsVoid(bool growWest, bool growNorth, bool growEast, bool growSouth, int x, int y)
{
	// The rectangle as low and high corners per axis (0 x, 1 y).
	int low[2] = { growWest ? x - 1 : x, growNorth ? y - 1 : y };
	int high[2] = { growEast ? x + 1 : x, growSouth ? y + 1 : y };
	// The axis the room grows away from its seed wall along, and which way: an east, west, south or
	// north room.
	int out;
	int dir;
	if (!growWest) {
		out = 0;
		dir = 1;
	} else if (!growEast) {
		out = 0;
		dir = -1;
	} else if (!growNorth) {
		out = 1;
		dir = 1;
	} else if (!growSouth) {
		out = 1;
		dir = -1;
	} else {
		return;
	}
	const int along = 1 - out;
	const auto rockAt = [&](int alongAt, int outAt) { return (along == 1 ? PlanAt(outAt, alongAt) : PlanAt(alongAt, outAt)) == ' '; };
	// A reference into `low` or `high`, so moving the edge also changes the span measured below.
	int &edge = dir > 0 ? high[out] : low[out];
	// First along the seed wall: both ends grow while the cells on the growing edge stay rock.
	bool growLow = along == 1 ? growNorth : growWest;
	bool growHigh = along == 1 ? growSouth : growEast;
	// Each end stops at a cell that is not empty, at the grid edge, or once the span is 14.
	while (growLow || growHigh) {
		const bool l = growLow && low[along] != 0 && high[along] - low[along] < 14;
		const bool h = growHigh && high[along] != 39 && high[along] - low[along] < 14;
		low[along] -= l ? 1 : 0;
		high[along] += h ? 1 : 0;
		growLow = l && rockAt(low[along], edge);
		growHigh = h && rockAt(high[along], edge);
	}
	// Both ends step back two cells, clear of whatever stopped them. Ends at 8 and 22 become 10
	// and 20, a span of 10, which passes the test for 6.
	low[along] += 2;
	high[along] -= 2;
	if (high[along] - low[along] < 6)
		return;
	// Then away from it, line by line while the whole line is rock.
	const auto rockLine = [&](int outAt) {
		for (int a = low[along]; a <= high[along]; ++a) {
			if (!rockAt(a, outAt))
				return false;
		}
		return true;
	};
	int last;
	bool flag;
	// Moves the edge out while each line is empty, up to a span of 12. The edge is moved once more
	// after the failing line, so that line is kept in `last`.
	do {
		flag = edge != (dir > 0 ? 39 : 0) && high[out] - low[out] < 12 && rockLine(edge);
		last = edge;
		edge += dir;
	} while (flag);
	edge = last - 2 * dir;
	if (high[out] - low[out] < 6)
		return;
	// The outline covers the seed wall with new wall, and the join must follow it to open the way
	// into the old room.
	OutlinePlanRoom(low[0], low[1], high[0], high[1]);
	JoinVoidRoomEdges(low[0], low[1], high[0], high[1]);
}

// Both corners are inclusive, and whatever the rectangle covered is overwritten. The walls are
// drawn after the floor because the floor fill runs over the border too.
void OutlinePlanRoom(int x1, int y1, int x2, int y2)
{
	for (int y = y1; y <= y2; ++y) {
		for (int x = x1; x <= x2; ++x)
			SetPlan(x, y, '.');
	}
	for (int x = x1; x <= x2; ++x) {
		SetPlan(x, y1, '#');
		SetPlan(x, y2, '#');
	}
	for (int y = y1; y <= y2; ++y) {
		SetPlan(x1, y, '#');
		SetPlan(x2, y, '#');
	}
}

// Opens each wall cell that has floor on both sides and turns doors just outside the room into
// floor. Corner cells are skipped, so the walls still meet there.
void JoinVoidRoomEdges(int x1, int y1, int x2, int y2)
{
	for (int x = x1 + 1; x < x2; ++x) {
		if (PlanAt(x, y1 - 1) == '.' && PlanAt(x, y1 + 1) == '.')
			SetPlan(x, y1, '.');
		if (PlanAt(x, y2 - 1) == '.' && PlanAt(x, y2 + 1) == '.')
			SetPlan(x, y2, '.');
		if (PlanAt(x, y1 - 1) == 'D')
			SetPlan(x, y1 - 1, '.');
		if (PlanAt(x, y2 + 1) == 'D')
			SetPlan(x, y2 + 1, '.');
	}
	for (int y = y1 + 1; y < y2; ++y) {
		if (PlanAt(x1 - 1, y) == '.' && PlanAt(x1 + 1, y) == '.')
			SetPlan(x1, y, '.');
		if (PlanAt(x2 - 1, y) == '.' && PlanAt(x2 + 1, y) == '.')
			SetPlan(x2, y, '.');
		if (PlanAt(x1 - 1, y) == 'D')
			SetPlan(x1 - 1, y, '.');
		if (PlanAt(x2 + 1, y) == 'D')
			SetPlan(x2 + 1, y, '.');
	}
}

// All rows are tried and the last match wins, so row order is part of the table's meaning. An
// empty cell first gets 3 from the opening row, then 12 from the row whose centre code is 4.
void ApplyCatacombsPlanPatterns(int x, int y)
{
	for (const PlanPattern &pattern : CatacombsPatternTable) {
		bool matches = true;
		for (int i = 0; i < 9 && matches; ++i) {
			const int cx = x + i % 3 - 1;
			const int cy = y + i / 3 - 1;
			// Neighbours off the grid are skipped and so fit any code, which lets cells on the
			// border match too.
			if (InMegaGrid(cx, cy))
				matches = CodeMatches(pattern.codes[i], CatacombsPlanGrid[cx][cy]);
		}
		if (matches)
			LayoutGrid[x][y] = pattern.tile;
	}
}

} // namespace morvellian
