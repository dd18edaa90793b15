/*
 * Chooses which rooms become theme rooms, reserves their tiles and later fills them with objects,
 * items and monsters. SelectThemeRooms writes ThemeList and ThemeCount, which ProtectThemeRooms
 * and PopulateThemeRooms then read, so selection has to come first. The spot searches answer
 * through the shared ThemeSpot and ThemeVariant, which the next search may overwrite, so a result
 * must be used straight away. Draws come from one shared generator, so the order of loops and of
 * tests inside a condition decides what a given seed produces.
 */
#include "levels/themes.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "levels/layout_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/triggers.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

// Only entries below ThemeCount belong to the current level. Selection resets the count but leaves
// older entries behind it in place.
ThemeEntry ThemeList[MaxThemes];
int32_t ThemeCount = 0;
int32_t DuveThemeIndex = -1;
Point ThemeSpot;
int64_t ThemeVariant = 0;

// This flag and the five after it are cleared while types are being chosen, as soon as a check
// grants the theme, and not when the room is furnished.
bool TreasureAvailable = false;
bool BloodFountainAvailable = false;
bool PurifyingFountainAvailable = false;
bool MurkyFountainAvailable = false;
bool TearFountainAvailable = false;
bool CauldronAvailable = false;
// This flag and the next are spent during furnishing instead. They do not limit the number of such
// rooms, only which room may get the special stand.
bool ArmorStandPending = false;
bool WeaponRackPending = false;

namespace {

/// Per level type {cathedral, catacombs, caves, hell}.
struct PerLevelType {
	int cathedral;
	int catacombs;
	int caves;
	int hell;

	[[nodiscard]] int Get() const
	{
		switch (CurrentLevelType) {
		case DTYPE_CATACOMBS: return catacombs;
		case DTYPE_CAVES: return caves;
		case DTYPE_HELL: return hell;
		// Cathedral numbers also serve level types that have no column of their own.
		default: return cathedral;
		}
	}
};

/// MT_NGOATMC .. MT_GGOATMC and MT_NGOATBW .. MT_GGOATBW.
constexpr int16_t GoatTypes[] = { 34, 35, 36, 37, 42, 43, 44, 45 };
/// The skeletons with axes, bows and swords.
constexpr int16_t SkeletonTypes[] = { 8, 9, 10, 11, 20, 21, 22, 23, 24, 25, 26, 27 };

// Tiles off the grid count as solid, so tests at the map edge fail without reading PieceMap out of
// range.
bool IsSolid(int x, int y)
{
	return !InWorldGrid(x, y) || (GetLevelServices().PieceFlags(PieceMap[x][y]) & 1) != 0;
}

bool InRegion(int x, int y, int region)
{
	return InWorldGrid(x, y) && TransparencyMap[x][y] == region;
}

bool IsRoomTile(int x, int y, int region)
{
	return InRegion(x, y, region) && !IsSolid(x, y);
}

bool HasObject(int x, int y)
{
	return InWorldGrid(x, y) && GetLevelServices().IsObjectAtTile({ x, y });
}

// A bad room number gives -1, which no TransparencyMap value equals because the map holds unsigned
// bytes. Searches and walks over such a room therefore find no tiles.
int RegionOf(int room)
{
	return room >= 0 && room < MaxThemes ? ThemeList[room].region : -1;
}

/// Calls the visitor with every tile of the room, rows outer.
template <typename Visit>
void ForEachRoomTile(int region, Visit visit)
{
	// Visitors draw random numbers as they go, so swapping the two loops would change the contents
	// of rooms for the same seed.
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			if (IsRoomTile(x, y, region))
				visit(x, y);
		}
	}
}

/// A draw from a list, kept in range when the generator's one negative value comes up.
int PickIndex(int count)
{
	const int i = GameRandomBelow(count);
	// With count 8 a draw of -3 becomes 5. The count must be above 0, which callers ensure by
	// passing a constant or testing for an empty list first.
	return i < 0 ? i + count : i;
}

/// Every tile within two of the tile is free floor of the region.
bool Has5x5Floor(int x, int y, int region)
{
	for (int j = y - 2; j <= y + 2; ++j) {
		for (int i = x - 2; i <= x + 2; ++i) {
			if (IsSolid(i, j) || !InRegion(i, j, region))
				return false;
		}
	}
	return true;
}

/// The index of the first level monster type that is one of the ids, -1 for none.
int FirstLevelMonsterTypeOf(std::span<const int16_t> ids)
{
	// The level's own order decides, not the order of the ids: for level types with ids 8, 36, 34
	// the goat list gives index 1. The result is an index into the level's types, not a monster
	// id.
	const std::vector<LevelMonsterTypeInfo> types = GetLevelServices().LevelMonsterTypes();
	for (size_t i = 0; i < types.size(); ++i) {
		if (std::find(ids.begin(), ids.end(), types[i].monsterId) != ids.end())
			return static_cast<int>(i);
	}
	return -1;
}

// An off-grid tile gives -1, so callers may pass neighbours of a spot without testing them, but
// must test the result before using it as an object.
int SpawnObjectAt(int type, int x, int y)
{
	if (!InWorldGrid(x, y))
		return -1;
	return GetLevelServices().SpawnObject(type, { x, y });
}

// The room's region must be stored before this call, since the type checks search the room by it.
// The loop ends because barrels and the monster pit are allowed in any room. A negative draw lands
// in the default case of the check and is refused.
void ChooseThemeType(int room)
{
	static constexpr int8_t Preferred[] = { THEME_GOATSHRINE, THEME_SHRINE, THEME_SKELROOM, THEME_LIBRARY };
	int type = Preferred[PickIndex(4)];
	while (!IsThemeTypeAllowed(room, type))
		type = GameRandomBelow(17);
	ThemeList[room].type = static_cast<int8_t>(type);
}

/// The fountain kinds: a spot found uses up the level's one room of the kind.
bool TakeFountain(bool &available, int room)
{
	// A spent kind returns before the search, so it takes no draw and leaves ThemeSpot alone.
	if (!available)
		return false;
	if (!FindFountainSpot(room))
		return false;
	available = false;
	return true;
}

/// Every free 3 x 3 floor tile of the room gets the object with chance 1 in `chance`, scanned from 1 to
/// 110 (`inner`) or over the whole grid.
void PlaceOnFreeFloor(int region, int type, int chance, bool inner)
{
	const int first = inner ? 1 : 0;
	const int last = inner ? MapSize - 2 : MapSize - 1;
	for (int y = first; y <= last; ++y) {
		for (int x = first; x <= last; ++x) {
			// The roll stands last, so only tiles that pass the other tests use up a draw. An
			// object just placed blocks the eight tiles around it, because the area check looks
			// for objects too.
			if (IsRoomTile(x, y, region) && CheckThemeArea3x3({ x, y }, region, 0) && GameRandomOneIn(chance))
				SpawnObjectAt(type, x, y);
		}
	}
}

// Tries the special stand once per level, then fills free floor with the plain ones. The flag is
// cleared even if no spot was found, so later rooms of the kind get plain stands only.
void FurnishStand(int room, bool &pending, int first, int others, PerLevelType chance)
{
	const int region = RegionOf(room);
	if (pending && FindFree3x3Spot(region))
		SpawnObjectAt(first, ThemeSpot.x, ThemeSpot.y);
	PlaceOnFreeFloor(region, others, chance.Get(), false);
	ScatterThemeMonsters(room, PerLevelType { 6, 7, 3, 9 }.Get());
	pending = false;
}

// Searches again because the spot found during selection is gone by now. The search makes a new
// draw, so the tile may differ from that earlier one. Monsters come even when no spot is found.
void FurnishFountain(int room, int object, PerLevelType monsters)
{
	if (FindFountainSpot(room))
		SpawnObjectAt(object, ThemeSpot.x, ThemeSpot.y);
	ScatterThemeMonsters(room, monsters.Get());
}

void FurnishBarrels(int room)
{
	const int c = PerLevelType { 2, 6, 4, 8 }.Get();
	ForEachRoomTile(RegionOf(room), [c](int x, int y) {
		// Two rolls with the same number: in the caves c is 4, so a tile has OBJ_BARREL with
		// chance 1 in 16 and OBJ_BARRELEX with 3 in 16.
		if (GameRandomOneIn(c))
			SpawnObjectAt(GameRandomOneIn(c) ? OBJ_BARREL : OBJ_BARRELEX, x, y);
	});
	ScatterThemeMonsters(room, PerLevelType { 5, 7, 3, 9 }.Get());
}

/// At the wall spot: the piece facing away from its wall (the north wall's for variant 1, the west wall's
/// for 2) between two candles along the wall.
void PlaceAgainstWall(int candle, int facingNorthWall, int facingWestWall)
{
	// Call this only right after FindWallShrineSpot has succeeded, while ThemeVariant still holds
	// its 1 or 2. Any value but 1 is taken as the west wall.
	const Point s = ThemeSpot;
	if (ThemeVariant == 1) {
		SpawnObjectAt(candle, s.x - 1, s.y);
		SpawnObjectAt(facingNorthWall, s.x, s.y);
		SpawnObjectAt(candle, s.x + 1, s.y);
	} else {
		SpawnObjectAt(candle, s.x, s.y - 1);
		SpawnObjectAt(facingWestWall, s.x, s.y);
		SpawnObjectAt(candle, s.x, s.y + 1);
	}
}

void FurnishShrine(int room)
{
	if (FindWallShrineSpot(room))
		PlaceAgainstWall(OBJ_CANDLE2, OBJ_SHRINER, OBJ_SHRINEL);
	ScatterThemeMonsters(room, PerLevelType { 6, 6, 3, 9 }.Get());
}

void FurnishMonsterPit(int room)
{
	// The r-th room tile counted from (0, 0), the walk wrapping round the grid.
	const int region = RegionOf(room);
	const int r = GameRandomBelow(100) + 1;
	std::vector<Point> tiles;
	ForEachRoomTile(region, [&tiles](int x, int y) { tiles.push_back({ x, y }); });
	if (!tiles.empty()) {
		const int count = static_cast<int>(tiles.size());
		// With r = 57 and 25 tiles the index is 56 % 25 = 6. Adding count before the second
		// remainder keeps the index in range for a negative draw, and the test above prevents a
		// division by zero in an empty room.
		const int index = ((r - 1) % count + count) % count;
		GetLevelServices().SpawnRandomItemAt(tiles[index], true);
	}
	ScatterThemeMonsters(room, PerLevelType { 6, 7, 3, 9 }.Get());
}

void FurnishTreasure(int room)
{
	LevelServices &services = GetLevelServices();
	// The drawn value is not used, but the step counts: without it every later draw on the level
	// would shift.
	DiscardGameRandom(1);
	const int c = PerLevelType { 4, 9, 7, 10 }.Get();
	ForEachRoomTile(RegionOf(room), [&](int x, int y) {
		// Both draws are made on each room tile whatever they bring. Gold and item are
		// independent, so one tile can receive both.
		const int v = GameRandomBelow(c);
		if (GameRandomOneIn(c))
			services.SpawnGoldAt({ x, y });
		if (v == 0)
			services.SpawnRandomItemAt({ x, y }, false);
		if (v >= c - 2 && CurrentLevelType != DTYPE_CATHEDRAL)
			services.HalveLastGoldPile();
	});
	ScatterThemeMonsters(room, PerLevelType { 6, 8, 3, 7 }.Get());
}

// The search leaves the goat's level type index in ThemeVariant, which is used for up to eight
// goats around the shrine. No further monsters are scattered, and without a spot the room stays
// empty.
void FurnishGoatShrine(int room)
{
	if (!FindGoatShrineSpot(room))
		return;
	const Point s = ThemeSpot;
	const int region = RegionOf(room);
	SpawnObjectAt(OBJ_GOATSHRINE, s.x, s.y);
	for (int y = s.y - 1; y <= s.y + 1; ++y) {
		for (int x = s.x - 1; x <= s.x + 1; ++x) {
			if ((x != s.x || y != s.y) && IsRoomTile(x, y, region))
				GetLevelServices().SpawnMonster({ x, y }, 1, static_cast<int>(ThemeVariant));
		}
	}
}

bool IsDuveLibrary(int room)
{
	return room == DuveThemeIndex && GetLevelServices().QuestAvailableHere(Q_DUVE);
}

} // namespace

void SelectThemeRooms()
{
	LevelServices &services = GetLevelServices();
	// Reset before the early returns, so that a level without themes does not inherit the rooms of
	// the level before.
	DuveThemeIndex = -1;
	ThemeCount = 0;
	if (services.IsSurvivorsMode())
		return;
	TreasureAvailable = BloodFountainAvailable = PurifyingFountainAvailable = MurkyFountainAvailable = true;
	TearFountainAvailable = CauldronAvailable = ArmorStandPending = WeaponRackPending = true;
	if (CurrentLevel == 16 || CurrentLevelType == DTYPE_HIVE || CurrentLevelType == DTYPE_CRYPT)
		return;

	if (CurrentLevelType == DTYPE_CATHEDRAL) {
		for (int i = 0; i < 256 && ThemeCount < MaxThemes; ++i) {
			if (IsRegionFitForTheme(i)) {
				// The entry is written before the type is chosen because the checks look up the
				// region through ThemeList. It only becomes part of the list when ThemeCount goes
				// up.
				ThemeList[ThemeCount] = { THEME_NONE, static_cast<uint8_t>(i) };
				ChooseThemeType(ThemeCount);
				++ThemeCount;
			}
			if (static_cast<int8_t>(i) > static_cast<int8_t>(NextTransparencyRegion))
				break;
		}
		return;
	}

	const std::span<const ThemeRoom> layoutRooms = LayoutThemeRooms();
	const int rooms = std::min<int>(static_cast<int>(layoutRooms.size()), MaxThemes);
	// THEME_NONE marks a room as still undecided for the loops below, so types left from an
	// earlier level must be wiped first.
	for (int i = 0; i < rooms; ++i)
		ThemeList[i].type = THEME_NONE;
	// The quest's library is settled before the random choices, which could otherwise give every
	// suitable room another type. The first room that can hold a library is taken, and if none
	// can, DuveThemeIndex stays -1.
	if (services.QuestAvailableHere(Q_DUVE)) {
		for (int i = 0; i < rooms; ++i) {
			ThemeList[i].region = layoutRooms[i].transparency;
			if (IsThemeTypeAllowed(i, THEME_LIBRARY)) {
				ThemeList[i].type = THEME_LIBRARY;
				DuveThemeIndex = i;
				break;
			}
		}
	}
	for (int i = 0; i < rooms; ++i) {
		if (ThemeList[i].type != THEME_NONE)
			continue;
		ThemeList[i].region = layoutRooms[i].transparency;
		ChooseThemeType(i);
	}
	ThemeCount += rooms;
}

bool IsRegionFitForTheme(int region)
{
	// Needs the level's triggers to be placed already, or a room with a way out in it could be
	// accepted.
	for (int i = 0; i < TriggerCount; ++i) {
		if (TransparencyMap[TriggerList[i].x][TriggerList[i].y] == region)
			return false;
	}
	int count = 0;
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			if (TransparencyMap[x][y] != region)
				continue;
			if ((DungeonFlagMap[x][y] & TileReserved) != 0)
				return false;
			++count;
		}
	}
	if (CurrentLevelType == DTYPE_CATHEDRAL && (count < 9 || count > 100))
		return false;
	// A closed room: no open floor of the region borders open floor outside it.
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			if (TransparencyMap[x][y] != region || IsSolid(x, y))
				continue;
			const Point neighbours[] = { { x - 1, y }, { x + 1, y }, { x, y - 1 }, { x, y + 1 } };
			for (const Point n : neighbours) {
				// A solid neighbour is a wall and does no harm, but a single opening refuses the
				// room: open tile (5, 5) of region 3 beside open tile (6, 5) of region 4 rules out
				// region 3.
				if (InWorldGrid(n.x, n.y) && TransparencyMap[n.x][n.y] != region && !IsSolid(n.x, n.y))
					return false;
			}
		}
	}
	return true;
}

// This is more than a query: a granted treasure or fountain is spent, and the searches draw random
// numbers and move ThemeSpot. Ask only when a true answer will be used.
bool IsThemeTypeAllowed(int room, int type)
{
	const bool cavesOrHell = CurrentLevelType == DTYPE_CAVES || CurrentLevelType == DTYPE_HELL;
	switch (type) {
	case THEME_BARREL:
	case THEME_MONSTPIT:
		return true;
	case THEME_SHRINE:
	case THEME_LIBRARY:
		return !cavesOrHell && FindWallShrineSpot(room);
	case THEME_SKELROOM:
		return !cavesOrHell && FindSkeletonRoomSpot(room);
	case THEME_TREASURE:
		if (!TreasureAvailable)
			return false;
		TreasureAvailable = false;
		return true;
	case THEME_BLOODFOUNTAIN: return TakeFountain(BloodFountainAvailable, room);
	case THEME_PURIFYINGFOUNTAIN: return TakeFountain(PurifyingFountainAvailable, room);
	case THEME_MURKYFOUNTAIN: return TakeFountain(MurkyFountainAvailable, room);
	case THEME_TEARFOUNTAIN: return TakeFountain(TearFountainAvailable, room);
	// The level type is tested first, so outside hell the cauldron is neither spent nor searched
	// for.
	case THEME_CAULDRON: return CurrentLevelType == DTYPE_HELL && TakeFountain(CauldronAvailable, room);
	case THEME_GOATSHRINE: return FindGoatShrineSpot(room);
	case THEME_ARMORSTAND:
	case THEME_WEAPONRACK:
		return CurrentLevelType != DTYPE_CATHEDRAL && FindFree3x3Spot(RegionOf(room));
	case THEME_TORTURE:
	case THEME_DECAPITATED:
	case THEME_BRNCROSS:
		return FindFree3x3Spot(RegionOf(room));
	default:
		return false;
	}
}

bool CheckThemeArea3x3(Point tile, int region, int chance)
{
	for (int dy = -1; dy <= 1; ++dy) {
		for (int dx = -1; dx <= 1; ++dx) {
			const int x = tile.x + dx;
			const int y = tile.y + dy;
			if (!InWorldGrid(x, y) || IsSolid(x, y) || !InRegion(x, y, region) || HasObject(x, y))
				return false;
			// A hit on the roll rejects the area. With chance 4 a wholly free area passes with
			// (3/4)^9, about 7.5 percent, while chance 0 makes no draw and tests only the floor.
			if (chance != 0 && GameRandomOneIn(chance))
				return false;
		}
	}
	return true;
}

// Takes the first area in row order that passes the rolls as well. Because of those rolls, false
// does not prove that the room lacks a free area, and a second call may succeed.
bool FindFree3x3Spot(int region)
{
	const int chance = PerLevelType { 4, 4, 3, 5 }.Get();
	for (int y = 1; y < MapSize - 1; ++y) {
		for (int x = 1; x < MapSize - 1; ++x) {
			if (CheckThemeArea3x3({ x, y }, region, chance)) {
				ThemeSpot = { x, y };
				return true;
			}
		}
	}
	return false;
}

// Picks the (r + 1)-th tile with a 5 x 5 floor around it, or the last one if there are fewer. With
// r = 3, six candidates give the fourth and two give the second. ThemeSpot is overwritten along
// the way and keeps its old value only when there is no candidate.
bool FindFountainSpot(int room)
{
	const int region = RegionOf(room);
	const int r = GameRandomBelow(5);
	int candidates = 0;
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			if (!IsRoomTile(x, y, region) || !Has5x5Floor(x, y, region))
				continue;
			ThemeSpot = { x, y };
			if (++candidates == r + 1)
				return true;
		}
	}
	return candidates > 0;
}

bool FindWallShrineSpot(int room)
{
	LevelServices &services = GetLevelServices();
	const int region = RegionOf(room);
	auto carriesWallObject = [&services](int x, int y) {
		return InWorldGrid(x, y) && (services.PieceFlags(PieceMap[x][y]) & 0x80) != 0;
	};
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			if (!InRegion(x, y, region))
				continue;
			// The tiles on both sides must be open because PlaceAgainstWall puts candles there.
			// The north wall is tried first, so a corner that suits both walls gives variant 1.
			if (carriesWallObject(x, y - 1) && IsRoomTile(x - 1, y, region) && IsRoomTile(x + 1, y, region) && !HasObject(x - 1, y - 1)
			    && !HasObject(x + 1, y - 1)) {
				ThemeVariant = 1;
				ThemeSpot = { x, y };
				return true;
			}
			if (carriesWallObject(x - 1, y) && IsRoomTile(x, y - 1, region) && IsRoomTile(x, y + 1, region) && !HasObject(x - 1, y - 1)
			    && !HasObject(x - 1, y + 1)) {
				ThemeVariant = 2;
				ThemeSpot = { x, y };
				return true;
			}
		}
	}
	return false;
}

bool FindGoatShrineSpot(int room)
{
	const int type = FirstLevelMonsterTypeOf(GoatTypes);
	if (type < 0)
		return false;
	// Stored before the spot is known, so ThemeVariant changes even when the search then fails.
	ThemeVariant = type;
	return FindFountainSpot(room);
}

bool FindSkeletonRoomSpot(int room)
{
	if (CurrentLevelType != DTYPE_CATHEDRAL && CurrentLevelType != DTYPE_CATACOMBS)
		return false;
	const int type = FirstLevelMonsterTypeOf(SkeletonTypes);
	if (type < 0)
		return false;
	ThemeVariant = type;
	return FindFountainSpot(room);
}

void ScatterThemeMonsters(int room, int frequency)
{
	LevelServices &services = GetLevelServices();
	// Holds indices into the level's monster types, which is what SpawnMonster is given. One is
	// drawn for the whole room.
	std::vector<int> scatterable;
	const std::vector<LevelMonsterTypeInfo> types = services.LevelMonsterTypes();
	for (size_t i = 0; i < types.size(); ++i) {
		if ((types[i].placementFlags & 1) != 0)
			scatterable.push_back(static_cast<int>(i));
	}
	// No type may be scattered: the draw would take no step, and there is nothing to place.
	if (scatterable.empty())
		return;
	const int type = scatterable[PickIndex(static_cast<int>(scatterable.size()))];
	ForEachRoomTile(RegionOf(room), [&](int x, int y) {
		// Tiles with an item or object are passed over without a draw. Furnishing therefore places
		// its objects first and scatters monsters last.
		if (services.HasFloorItemAt({ x, y }) || HasObject(x, y))
			return;
		if (GameRandomOneIn(frequency))
			services.SpawnMonster({ x, y }, PickIndex(8), type);
	});
}

void FurnishSkeletonRoomTheme(int room)
{
	// A failed search leaves no spot for the camp: the room stays empty.
	if (!FindSkeletonRoomSpot(room))
		return;
	LevelServices &services = GetLevelServices();
	const Point s = ThemeSpot;
	const int c = PerLevelType { 6, 7, 3, 9 }.Get();
	SpawnObjectAt(OBJ_SKFIRE, s.x, s.y);
	// The eight tiles around the fire. A tile with a banner entry gets it with chance 1 in c and
	// otherwise a skeleton: in the cathedral 1 in 6 against 5 in 6. Entries of -1 make no draw.
	const struct {
		int dx;
		int dy;
		int object; // -1: always a skeleton
	} around[] = { { -1, -1, OBJ_BANNERL }, { 0, -1, -1 }, { 1, -1, OBJ_BANNERR }, { -1, 0, OBJ_BANNERM }, { 1, 0, OBJ_BANNERM },
		{ -1, 1, OBJ_BANNERR }, { 0, 1, -1 }, { 1, 1, OBJ_BANNERL } };
	for (const auto &a : around) {
		const Point tile { s.x + a.dx, s.y + a.dy };
		if (a.object >= 0 && GameRandomOneIn(c))
			SpawnObjectAt(a.object, tile.x, tile.y);
		else if (InWorldGrid(tile.x, tile.y))
			services.SpawnSkeletonAt(tile);
	}
	// The book goes two tiles from the fire, still on the 5 x 5 floor that the search guaranteed,
	// and is left out if an object stands just beyond it.
	if (!HasObject(s.x, s.y - 3))
		SpawnObjectAt(OBJ_SKELBOOK, s.x, s.y - 2);
	if (!HasObject(s.x, s.y + 3))
		SpawnObjectAt(OBJ_SKELBOOK, s.x, s.y + 2);
}

void FurnishLibraryTheme(int room)
{
	LevelServices &services = GetLevelServices();
	const int region = RegionOf(room);
	const int c = PerLevelType { 1, 2, 2, 5 }.Get();
	if (FindWallShrineSpot(room))
		PlaceAgainstWall(OBJ_BOOKCANDLE, OBJ_BOOKCASER, OBJ_BOOKCASEL);
	for (int y = 1; y < MapSize - 1; ++y) {
		for (int x = 1; x < MapSize - 1; ++x) {
			if (!CheckThemeArea3x3({ x, y }, region, 0) || services.HasMonsterAt({ x, y }) || !GameRandomOneIn(c))
				continue;
			const int stand = SpawnObjectAt(OBJ_BOOKSTAND, x, y);
			// In the catacombs c is 2, so half of the suitable tiles try for a stand and three in
			// four of those are marked read. The roll comes before the test of stand, so a failed
			// spawn still uses its draw.
			if (!GameRandomOneIn(2 * c) && stand >= 0)
				services.MarkBookstandRead(stand);
		}
	}
	// The library kept for the quest gets no scattered monsters.
	if (!IsDuveLibrary(room))
		ScatterThemeMonsters(room, PerLevelType { 5, 7, 3, 9 }.Get());
}

// Has to run after selection: IsRegionFitForTheme refuses regions with reserved tiles, so marking
// them earlier would rule those rooms out. Outside the cathedral the layout code does the marking.
void ProtectThemeRooms()
{
	if (CurrentLevel == 16 || CurrentLevelType == DTYPE_HIVE || CurrentLevelType == DTYPE_CRYPT || GetLevelServices().IsSurvivorsMode())
		return;
	if (CurrentLevelType != DTYPE_CATHEDRAL) {
		ProtectLayoutThemeRooms();
		return;
	}
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			for (int i = 0; i < ThemeCount; ++i) {
				if (TransparencyMap[x][y] == ThemeList[i].region) {
					DungeonFlagMap[x][y] |= TileReserved;
					break;
				}
			}
		}
	}
}

void PopulateThemeRooms()
{
	if (CurrentLevel == 16 || CurrentLevelType == DTYPE_HIVE || CurrentLevelType == DTYPE_CRYPT)
		return;
	for (int room = 0; room < ThemeCount && room < MaxThemes; ++room) {
		ThemeSpot = { 0, 0 };
		const int region = RegionOf(room);
		switch (ThemeList[room].type) {
		case THEME_BARREL: FurnishBarrels(room); break;
		case THEME_SHRINE: FurnishShrine(room); break;
		case THEME_MONSTPIT: FurnishMonsterPit(room); break;
		case THEME_SKELROOM: FurnishSkeletonRoomTheme(room); break;
		case THEME_TREASURE: FurnishTreasure(room); break;
		case THEME_LIBRARY: FurnishLibraryTheme(room); break;
		case THEME_TORTURE:
			PlaceOnFreeFloor(region, OBJ_TNUDEM2, PerLevelType { 6, 8, 3, 8 }.Get(), true);
			ScatterThemeMonsters(room, PerLevelType { 6, 8, 3, 9 }.Get());
			break;
		case THEME_BLOODFOUNTAIN: FurnishFountain(room, OBJ_BLOODFTN, { 6, 8, 3, 9 }); break;
		case THEME_DECAPITATED:
			PlaceOnFreeFloor(region, OBJ_DECAP, PerLevelType { 6, 8, 3, 8 }.Get(), true);
			ScatterThemeMonsters(room, PerLevelType { 6, 8, 3, 9 }.Get());
			break;
		case THEME_PURIFYINGFOUNTAIN: FurnishFountain(room, OBJ_PURIFYINGFTN, { 6, 7, 3, 9 }); break;
		case THEME_ARMORSTAND: FurnishStand(room, ArmorStandPending, OBJ_ARMORSTAND, OBJ_ARMORSTANDN, { 6, 8, 3, 8 }); break;
		case THEME_GOATSHRINE: FurnishGoatShrine(room); break;
		case THEME_CAULDRON: FurnishFountain(room, OBJ_CAULDRON, { 6, 7, 3, 9 }); break;
		case THEME_MURKYFOUNTAIN: FurnishFountain(room, OBJ_MURKYFTN, { 6, 7, 3, 9 }); break;
		case THEME_TEARFOUNTAIN: FurnishFountain(room, OBJ_TEARFTN, { 6, 7, 3, 9 }); break;
		case THEME_BRNCROSS:
			PlaceOnFreeFloor(region, OBJ_TBCROSS, PerLevelType { 5, 7, 3, 8 }.Get(), false);
			ScatterThemeMonsters(room, PerLevelType { 6, 8, 3, 9 }.Get());
			break;
		case THEME_WEAPONRACK: FurnishStand(room, WeaponRackPending, OBJ_WEAPONRACK, OBJ_WEAPONRACKN, { 6, 8, 5, 8 }); break;
		case THEME_NONE: FatalError("Unknown theme type: " + std::to_string(ThemeList[room].type));
		default: break;
		}
	}
	// Merges all regions other than 0 into region 1. This must stay last, since furnishing finds a
	// room's tiles by region, and afterwards the regions in ThemeList no longer tell the rooms
	// apart.
	if (CurrentLevelType == DTYPE_HELL && !LayoutThemeRooms().empty()) {
		for (auto &column : TransparencyMap) {
			for (uint8_t &region : column) {
				if (region != 0)
					region = 1;
			}
		}
	}
}

} // namespace morvellian
