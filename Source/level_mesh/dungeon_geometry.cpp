/*
 * Turns the tile map into quads and boxes by visiting the map row by row. Door objects and stair
 * triggers are first copied into per-build grids, because a tile's walls depend on what its
 * neighbours hold. A wall is drawn from the open side: BuildOpenTile emits the faces of the solid
 * tiles around it, so ordinary solid tiles emit nothing themselves. Piece maps are indexed [x][y],
 * while the working grids are flat, row by row, and go through CellAt. The remembered door looks
 * outlive a build and have to be cleared when object indices start to mean other doors.
 */
#include "level_mesh/dungeon_geometry.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/triggers.hpp"
#include "level_mesh/level_mesh_services.hpp"
#include "level_mesh/piece_images.hpp"
#include "level_mesh/stairs.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr float CeilingShade = 0.45F;
constexpr uint32_t CeilingFlags = 32;
constexpr float DefaultOpeningWidth = 1.6F;
constexpr float DefaultOpeningHeight = 2.2F;
constexpr float LintelShade = 0.9F;
constexpr uint16_t SpiralStairPiece = 128;

/// Where a door's closed leaf took its wall tile from; a piece of -1 when it had none.
struct LeafLook {
	int piece = -1;
	int face = 0;
};
// Keyed by object index. An entry is written whenever the door is built closed and read when it is
// built open; a door not yet built closed has no entry and falls back to the lintel's tile.
std::unordered_map<int32_t, LeafLook> doorLeafLooks;

// One side of an open tile: the step to the neighbour, the plane of the shared edge, and a normal
// that points back into the open tile.
struct WallDirection {
	int dx;
	int dy;
	int axis; ///< 0: the wall lies in a plane x = const, 1: z = const
	int planeOffset;
	Vec3 normal;
	int face;
};
// For tile (5, 7) the first entry looks at (6, 7) and puts the wall at x = 5 + 1 = 6; the second
// looks at (4, 7) and puts it at x = 5. BuildOpenTile refers to the last entry by its index, so
// the order matters.
constexpr WallDirection WallDirections[4] = {
	{ 1, 0, 0, 1, { -1, 0, 0 }, 0 },
	{ -1, 0, 0, 0, { 1, 0, 0 }, 0 },
	{ 0, 1, 1, 1, { 0, 0, -1 }, 1 },
	{ 0, -1, 1, 0, { 0, 0, 1 }, 1 },
};

// Row-major index without a range check: (3, 2) gives 2 * 112 + 3 = 227. Callers test InWorldGrid
// first or loop within the map.
size_t CellAt(int x, int y)
{
	return static_cast<size_t>(y) * MapSize + x;
}

// A piece number outside the table has no flags, so its tile counts as open, not solid.
uint8_t FlagsOf(uint16_t piece)
{
	return piece < MaxPieces ? PieceFlags[piece] : 0;
}

bool IsSolidTile(int x, int y)
{
	return (FlagsOf(PieceMap[x][y]) & PieceSolid) != 0;
}

/// The grate's axis value: 1 for the pieces whose grate runs along x, 0 along z, -1 for no grate.
int GrateAxis(uint16_t piece)
{
	switch (piece) {
	case 47:
	case 52: return 1;
	case 57:
	case 62: return 0;
	default: return -1;
	}
}

/// A cathedral grate piece that lets missiles through; -1 when the tile holds none.
int GrateAxisAt(int x, int y)
{
	if (CurrentLevelType != DTYPE_CATHEDRAL || !InWorldGrid(x, y) || !IsSolidTile(x, y))
		return -1;
	const uint16_t piece = PieceMap[x][y];
	// A grate piece that also blocks missiles is treated as an ordinary wall.
	if ((FlagsOf(piece) & PieceBlocksMissiles) != 0)
		return -1;
	return GrateAxis(piece);
}

/// The wall tile of a face, else of the other face; the face used goes to `usedFace`.
int WallTileOfEitherFace(int piece, int face, int *usedFace = nullptr)
{
	int tile = GetWallTile(piece, face);
	int used = face;
	if (tile < 0) {
		// Faces are 0 and 1, so 1 - face is the other one. When neither has a tile the result is
		// negative, yet `usedFace` is still written; test the result before using it.
		used = 1 - face;
		tile = GetWallTile(piece, used);
	}
	if (usedFace != nullptr)
		*usedFace = used;
	return tile;
}

// Only the four edge neighbours count, so a wall touching at a corner does not join the pillar.
// Callers also pass neighbours of border tiles, so x and y can lie one step outside the map.
bool IsIsolatedPillar(DoorGridView doors, int x, int y)
{
	return IsWallCell(doors, x, y) && !IsWallCell(doors, x + 1, y) && !IsWallCell(doors, x - 1, y) && !IsWallCell(doors, x, y + 1)
	    && !IsWallCell(doors, x, y - 1);
}

/// The working grids of one build, [y][x].
struct DungeonGrids {
	std::vector<DoorCell> doors = std::vector<DoorCell>(MapSize * MapSize);
	std::vector<int32_t> doorObjects = std::vector<int32_t>(MapSize * MapSize, -1);
	std::vector<int8_t> doorTypes = std::vector<int8_t>(MapSize * MapSize, -1);
	// 1 for stairs up, -1 for stairs down, 0 for none.
	std::vector<int8_t> stairMask = std::vector<int8_t>(MapSize * MapSize, 0);
};

// Fills the grids from the active objects and the triggers. If two doors or two stair triggers
// share a tile, the later one wins.
void PrepareGrids(DungeonGrids &grids)
{
	for (const LevelObject &object : GetLevelMeshServices().ActiveObjects()) {
		const int k = DoorTypeIndex(object.type);
		if (k < 0 || !InWorldGrid(object.x, object.y))
			continue;
		const size_t at = CellAt(object.x, object.y);
		// Every non-zero state counts as open, so a door has just two looks here.
		grids.doors[at] = { 1, static_cast<uint8_t>(object.state != 0 ? 1 : 0), static_cast<uint8_t>(IsLeftDoorType(object.type) ? 1 : 0) };
		grids.doorObjects[at] = object.index;
		grids.doorTypes[at] = static_cast<int8_t>(k);
	}
	for (int i = 0; i < std::clamp(TriggerCount, 0, MaxTriggers); ++i) {
		const Trigger &trigger = TriggerList[i];
		if (!InWorldGrid(trigger.x, trigger.y) || (trigger.kind != TriggerPreviousLevel && trigger.kind != TriggerNextLevel))
			continue;
		const bool up = trigger.kind == TriggerPreviousLevel;
		grids.stairMask[CellAt(trigger.x, trigger.y)] = up ? 1 : -1;
		LogInfo("render3d: stairs {} at {},{}", up ? "up" : "down", trigger.x, trigger.y);
	}
}

/// The palette range the level's palette cycles (its water and lava); empty (first above last) where it
/// cycles none.
std::pair<int, int> CycledPaletteRange()
{
	switch (CurrentLevelType) {
	case DTYPE_CAVES:
	case DTYPE_HELL:
	case DTYPE_CRYPT: return { 1, 31 };
	case DTYPE_HIVE: return { 1, 15 };
	default: return { 1, 0 };
	}
}

/// The flags of a piece's floor: liquid where its diamond is mostly of the cycled palette range.
uint32_t FloorFlags(int piece)
{
	const auto [first, last] = CycledPaletteRange();
	return IsLiquidFloorPiece(piece, first, last) ? LevelLiquidFloorFlag : 0;
}

// Holds references to locals of BuildDungeonGeometry, so it must not outlive that call.
struct TileBuild {
	LevelMeshState &state;
	LevelMeshBuilder &builder;
	const DungeonGrids &grids;
	DoorGridView doors;
	int cell;
	int &grateCache;
};

// Emits a tile in order: floor or stairs, ceiling, walls, then for an arch or door the lintel, and
// last the door leaf. The early returns near the end depend on this order, as each one skips only
// what follows it.
void BuildOpenTile(TileBuild &b, int x, int y, int square)
{
	LevelMeshServices &services = GetLevelMeshServices();
	const size_t at = CellAt(x, y);
	const uint16_t piece = PieceMap[x][y];
	const DoorCell &door = b.doors[at];
	const float fx = static_cast<float>(x);
	const float fy = static_cast<float>(y);

	const uint8_t facing = PieceKindCategory(static_cast<uint8_t>(CurrentLevelType), static_cast<uint8_t>(SpecialPieceMap[x][y]));
	const bool hasOpening = facing != 0 || door.isDoor != 0;
	// A door object's own orientation wins over that of an arch on the same tile.
	const bool isLeft = door.isDoor != 0 ? door.isLeftDoor != 0 : facing == 2;
	float width = DefaultOpeningWidth;
	float openingHeight = DefaultOpeningHeight;
	float leafWidth = DefaultOpeningWidth;
	const int doorType = b.grids.doorTypes[at];
	const bool modelDoor = door.isDoor != 0 && doorType >= 0 && (doorModelMask & (1U << doorType)) != 0;
	// Two neighbouring door types share one profile: types 2 and 3 both read entry 1. A profile
	// without a width leaves the default opening in place.
	if (modelDoor && doorProfiles[doorType / 2].width > 0) {
		width = leafWidth = doorProfiles[doorType / 2].width;
		openingHeight = doorProfiles[doorType / 2].height;
	}
	// How far the opening reaches past the tile on each side. The default width gives (1.6 - 1) *
	// 0.5 = 0.3, so a left opening at y = 7 has its floor from 6.7 to 8.3.
	const float n = (width - 1) * 0.5F;

	const int8_t stair = b.grids.stairMask[at];
	// Stairs come first: on a stair tile BuildStairTile replaces the flat floor, even if the tile
	// also has an opening.
	if (stair != 0) {
		BuildStairTile(b.state, b.builder, x, y, stair > 0, CurrentLevelType == DTYPE_CATHEDRAL && piece == SpiralStairPiece, b.doors, square);
	} else if (hasOpening && isLeft) {
		EmitFlatQuad(b.builder, fx, fy - n, fx + 1, fy + 1 + n, 0, true, square, 1.0F, 0);
	} else if (hasOpening) {
		EmitFlatQuad(b.builder, fx - n, fy, fx + 1 + n, fy + 1, 0, true, square, 1.0F, 0);
	} else {
		EmitFlatQuad(b.builder, fx, fy, fx + 1, fy + 1, 0, true, square, 1.0F, FloorFlags(piece));
	}
	EmitFlatQuad(b.builder, fx, fy, fx + 1, fy + 1, LevelWallHeight, false, square, CeilingShade, CeilingFlags);

	for (int d = 0; d < 4; ++d) {
		const WallDirection &dir = WallDirections[d];
		const int p = x + dir.dx;
		const int q = y + dir.dy;
		const bool inside = InWorldGrid(p, q);
		// A neighbour outside the map passes this test, so the border is closed with a wall that
		// has no tile (-1). Solid tiles with a door are skipped because they are built as open
		// tiles.
		if (inside && (!IsSolidTile(p, q) || b.doors[CellAt(p, q)].isDoor != 0))
			continue;
		// The main loop gives an isolated pillar its own narrow box; a full-width wall here would
		// hide it.
		if (IsIsolatedPillar(b.doors, p, q))
			continue;
		if (inside && services.IsTileHiddenByPlacement(p, q))
			continue;
		// A grate running along this edge must stay see-through, so no wall covers it. Seen from
		// its ends the axes differ and the wall is drawn.
		if (GrateAxisAt(p, q) == dir.axis)
			continue;
		// Entry 3 is the neighbour at y - 1; reordering WallDirections would move this exception
		// to another wall.
		if (d == 3 && (b.state.stairKindGrid[y][x] == 2 || (x >= 1 && b.state.stairKindGrid[y][x - 1] == 2)))
			continue;
		const int wall = inside ? WallTileOfEitherFace(PieceMap[p][q], dir.face) : -1;
		if (wall >= 0)
			++WallTileUse[wall];
		const float plane = static_cast<float>((dir.axis == 0 ? x : y) + dir.planeOffset);
		// Walls across the opening's width move away from the tile to make room for it. With a
		// left opening at y = 7 and n = 0.3, the wall at z = 8 has normal -1, so push is -0.3 and
		// it lands at 8.3; the one at z = 7 lands at 6.7. Both meet the edges of the widened
		// floor.
		const float push = hasOpening && dir.axis == (isLeft ? 1 : 0) ? n * (dir.axis == 0 ? dir.normal.x : dir.normal.z) : 0.0F;
		const auto s = static_cast<float>(dir.axis == 0 ? y : x);
		EmitWallQuad(b.builder, dir.axis == 1, plane - push, s, s + 1, 0, LevelWallHeight, LevelWallHeight, dir.normal, wall, b.cell, 1.0F, 0,
		    32, 0);
		if (push != 0.0F) {
			// The jambs that close the recess the pushed wall leaves.
			const float low = std::min(plane - push, plane);
			const float high = std::max(plane - push, plane);
			// The jambs stand at right angles to the moved wall and span the gap it left, such as
			// 8 to 8.3.
			const bool jambAlongX = dir.axis == 0;
			EmitWallQuad(b.builder, jambAlongX, s, low, high, 0, LevelWallHeight, LevelWallHeight, isLeft ? Vec3 { -1, 0, 0 } : Vec3 { 0, 0, -1 },
			    wall, b.cell, 1.0F, 0, 32, 0);
			EmitWallQuad(b.builder, jambAlongX, s + 1, low, high, 0, LevelWallHeight, LevelWallHeight, isLeft ? Vec3 { 1, 0, 0 } : Vec3 { 0, 0, 1 },
			    wall, b.cell, 1.0F, 0, 32, 0);
		}
	}

	if (!hasOpening)
		return;
	int lintel = -1;
	// The first solid neighbour that yields a tile supplies the lintel's look. One without a tile
	// does not end the search, and -1 remains if none has any.
	for (const auto &[dx, dy] : { std::pair { 0, -1 }, std::pair { 0, 1 }, std::pair { -1, 0 }, std::pair { 1, 0 } }) {
		const int p = x + dx;
		const int q = y + dy;
		if (!InWorldGrid(p, q) || !IsSolidTile(p, q) || b.doors[CellAt(p, q)].isDoor != 0)
			continue;
		lintel = WallTileOfEitherFace(PieceMap[p][q], isLeft ? 0 : 1);
		if (lintel >= 0)
			break;
	}
	const int32_t object = b.grids.doorObjects[at];
	const bool closedDoor = door.isDoor != 0 && door.isOpen == 0;
	// A plain arch has object -1; testing closedDoor first keeps that index out of the query.
	const bool closedDoorHidden = closedDoor && services.IsObjectHiddenByPlacement(object);
	if (!services.IsArchHiddenByPlacement(x, y) && !closedDoorHidden) {
		if (isLeft)
			EmitBox(b.builder, { fx, openingHeight, fy - n }, { fx + 1, LevelWallHeight, fy + 1 + n }, LevelWallHeight, lintel, lintel, -1, b.cell,
			    LintelShade, 0);
		else
			EmitBox(b.builder, { fx - n, openingHeight, fy }, { fx + 1 + n, LevelWallHeight, fy + 1 }, LevelWallHeight, lintel, lintel, -1, b.cell,
			    LintelShade, 0);
	}

	if (door.isDoor == 0)
		return;
	int leaf = -1;
	if (closedDoor) {
		int face = 0;
		leaf = WallTileOfEitherFace(piece, isLeft ? 0 : 1, &face);
		// Stored before the returns below, so a door that is hidden or drawn as a model still
		// records its look for when it opens.
		doorLeafLooks[object] = leaf >= 0 ? LeafLook { piece, face } : LeafLook {};
	} else if (const auto found = doorLeafLooks.find(object); found != doorLeafLooks.end() && found->second.piece >= 0) {
		leaf = GetWallTile(found->second.piece, found->second.face);
	}
	if (leaf < 0)
		leaf = lintel;
	if (modelDoor)
		return;
	if (closedDoor) {
		if (closedDoorHidden)
			return;
		// A closed leaf is a slab 0.12 thick in the middle of the tile (0.44 to 0.56), as wide as
		// the widened opening.
		if (isLeft)
			EmitBox(b.builder, { fx + 0.44F, 0, fy - n }, { fx + 0.56F, openingHeight, fy + 1 + n }, openingHeight, leaf, leaf, -1, b.cell, 1.0F, 0);
		else
			EmitBox(b.builder, { fx - n, 0, fy + 0.44F }, { fx + 1 + n, openingHeight, fy + 0.56F }, openingHeight, leaf, leaf, -1, b.cell, 1.0F, 0);
		return;
	}
	// An open leaf is turned a quarter and starts at the tile's middle: at x = 5 with width 1.6 it
	// runs from 5.5 to 7.1. The 0.02 offset keeps it off the moved wall, where coinciding surfaces
	// would flicker.
	if (isLeft)
		EmitBox(b.builder, { fx + 0.5F, 0, fy - n + 0.02F }, { fx + 0.5F + leafWidth, openingHeight, fy - n + 0.12F }, openingHeight, leaf, leaf, -1,
		    b.cell, LintelShade, 0);
	else
		EmitBox(b.builder, { fx - n + 0.02F, 0, fy + 0.5F }, { fx - n + 0.12F, openingHeight, fy + 0.5F + leafWidth }, openingHeight, leaf, leaf, -1,
		    b.cell, LintelShade, 0);
}

} // namespace

uint8_t PieceKindCategory(uint8_t levelType, uint8_t kind)
{
	if (levelType == DTYPE_CATHEDRAL) {
		switch (kind) {
		case 2:
		case 3: return 1;
		case 1:
		case 4:
		case 5:
		case 6: return 2;
		default: return 0;
		}
	}
	if (levelType == DTYPE_CATACOMBS) {
		switch (kind) {
		case 1:
		case 2: return 2;
		case 3:
		case 4: return 1;
		default: return 0;
		}
	}
	// On other level types the special piece never makes an opening, so only door objects do.
	return 0;
}

bool IsNextToSpiralStair(const int8_t *stairMask, int x, int y)
{
	if (CurrentLevelType != DTYPE_CATHEDRAL || !InWorldGrid(x, y))
		return false;
	const uint16_t piece = PieceMap[x][y];
	if (piece < 126 || piece > 142)
		return false;
	// The window is clamped to the map: tile (10, 10) searches rows 8 to 10 and columns 7 to 11,
	// tile (0, 0) only row 0 and columns 0 to 1.
	for (int r = std::max(y - 2, 0); r <= y; ++r) {
		for (int c = std::max(x - 3, 0); c <= std::min(x + 1, MapSize - 1); ++c) {
			if (stairMask[CellAt(c, r)] > 0 && PieceMap[c][r] == SpiralStairPiece)
				return true;
		}
	}
	return false;
}

void ClearDoorLeafCache()
{
	doorLeafLooks.clear();
}

void BuildDungeonGeometry(LevelMeshState &state, LevelMeshBuilder &builder)
{
	DungeonGrids grids;
	// Must finish before the loop, since a tile looks at doors on tiles not yet visited.
	PrepareGrids(grids);
	int grateCache = -1;
	TileBuild build { state, builder, grids, grids.doors, wallTexelHeight, grateCache };
	LevelMeshServices &services = GetLevelMeshServices();

	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			const uint16_t piece = PieceMap[x][y];
			const bool solid = IsSolidTile(x, y);
			const DoorCell &door = grids.doors[CellAt(x, y)];
			const int square = GetFloorSquareTile(IsNextToSpiralStair(grids.stairMask.data(), x, y) ? 3 : piece);
			const auto fx = static_cast<float>(x);
			const auto fy = static_cast<float>(y);

			// A placement takes the place of the tile's walls, ceiling, lintel and leaf, but a
			// walkable tile keeps its floor or stairs. BuildOpenTile likewise leaves out walls
			// toward a hidden tile.
			if (services.IsTileHiddenByPlacement(x, y)) {
				if (solid && door.isDoor == 0)
					continue;
				if (const int8_t stair = grids.stairMask[CellAt(x, y)]; stair != 0)
					BuildStairTile(state, builder, x, y, stair > 0, CurrentLevelType == DTYPE_CATHEDRAL && piece == SpiralStairPiece, grids.doors,
					    square);
				else
					EmitFlatQuad(builder, fx, fy, fx + 1, fy + 1, 0, true, GetFloorSquareTile(piece), 1.0F, FloorFlags(piece));
				continue;
			}

			if (solid && door.isDoor == 0) {
				if (const int grate = GrateAxisAt(x, y); grate >= 0) {
					EmitFlatQuad(builder, fx, fy, fx + 1, fy + 1, 0, true, GetFloorSquareTile(piece), 1.0F, 0);
					EmitGrate(builder, grate == 1, fx, fy, grateCache);
					continue;
				}
				// An ordinary wall tile is done here, as its open neighbours draw its faces. They
				// skip a pillar, so that one has to be built below.
				if (!IsIsolatedPillar(grids.doors, x, y))
					continue;
				const int faceX = WallTileOfEitherFace(piece, 0);
				const int faceZ = WallTileOfEitherFace(piece, 1);
				const int floor = GetFloorSquareTile(piece);
				EmitFlatQuad(builder, fx, fy, fx + 1, fy + 1, 0, true, floor, 1.0F, 0);
				EmitFlatQuad(builder, fx, fy, fx + 1, fy + 1, LevelWallHeight, false, floor, CeilingShade, CeilingFlags);
				// The pillar covers only the middle 0.4 of the tile, which is why floor and
				// ceiling are emitted around it.
				EmitBox(builder, { fx + 0.3F, 0, fy + 0.3F }, { fx + 0.7F, LevelWallHeight, fy + 0.7F }, LevelWallHeight, faceX, faceZ, -1,
				    wallTexelHeight, 1.0F, 0);
				continue;
			}

			BuildOpenTile(build, x, y, square);
		}
	}
}

} // namespace morvellian
