#pragma once
// The cathedral level generator, shared by the crypt: a room plan of up to three great halls joined by a
// band and grown with rooms, turned into tiles, carved halls and corridors, a quest or crypt set piece,
// walls with doors, transparency regions and stairs; then the tile dressing (cathedral_dressing.hpp,
// crypt.hpp) and the expansion into pieces.
//
// A level is rebuilt from its seed on every machine: the draws from the game generator below are part of
// the behaviour. The state at the start of each layout attempt is recorded in the level's
// LayoutAttemptSeeds record, so that a rebuild repeats only the attempt that succeeded.
#include <bitset>
#include <cstdint>
#include <functional>

#include "utils/rectangle.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {

/// The interiors of the great halls; walls are not built in them.
extern std::bitset<MegaGridSize * MegaGridSize> HallCells;
/// The room plan's shape, for one generation.
extern uint8_t LayoutIsVertical;
extern uint8_t HasFirstHall;
extern uint8_t HasSecondHall;
extern uint8_t HasThirdHall;

/// How the last layout went: attempts (each ends in stairs placed or not) and room plans drawn.
struct CathedralLayoutStats {
	int attempts = 0;
	int plans = 0;
};
extern CathedralLayoutStats LastCathedralLayout;

/// The layout, expansion and special pieces of a cathedral (type 1) or crypt (type 6) level.
void GenerateCathedralLevel(int32_t seed, uint8_t entry);
/// The layout alone; repeats attempts until one places its stairs.
void BuildCathedralLayout(uint8_t entry);

/// The floor plan area a level's plan must reach: 533 on level 1, 693 on level 2, 761 on all others.
int CathedralMinimumArea(int level);
/// The band that joins the halls, from the hall flags: {x, y, w, h}.
MegaRect CathedralConnectingBand();
/// Draws the halls, the band and the grown rooms into FloorPlanCells.
void PlanCathedralRooms();
/// FloorPlanCells to floor, wall and corner tiles.
void FloorPlanToTiles();
/// The top-left cell of the great hall that takes a set piece (draws when there is a choice).
Point ChooseHallForPiece();
/// Walls with doors along the open runs of floor.
void AddCathedralWalls();
/// The poisoned-water entrance, up and down stairs as the level's quests and entry kind need them;
/// false when the attempt must be repeated.
bool PlaceCathedralStairs(uint8_t entry);
/// The Survivors arena of a cathedral level: six bands of floor from the generator's state, without
/// halls, walls, stairs or set pieces.
void BuildSurvivorsArena();
/// The six floor bands of a Survivors arena (rows 3-36, each band spanning x 3..11 to 28..36 by the local
/// draws from the game generator's state), cell by cell.
void ForEachSurvivorsArenaCell(const std::function<void(int x, int y)> &mark);

} // namespace morvellian
