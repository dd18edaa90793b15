/*
 * Fills a new dungeon level with its objects. `InitLevelObjects` empties the object table and then
 * runs quest objects, the level type's own objects, chests and finally traps, which look for
 * objects already standing. Random steps draw positions until a free-area test holds and then
 * spawn there, so each placed object narrows the choice of later steps. All draws come from one
 * game random sequence, so changing the order of steps, loops or even conditions changes the
 * objects a seed gives. The piece map, dungeon flags, layout tiles and theme rooms must be ready
 * beforehand.
 */
#include "objects/object_placement.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/level_services.hpp"
#include "objects/object.hpp"
#include "objects/object_services.hpp"
#include "survivors/survivors_services.hpp"
#include "world/object_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

constexpr int PositionDraws = 20001;

/// 16 + a draw below 80 for x, then for y, until the test holds; none after 20,001 draws.
template <typename Test>
std::optional<Point> DrawPosition(Test &&isFree)
{
	// A rejected position has still used up two draws, x first, so a stricter or looser test also
	// shifts everything placed afterwards.
	for (int attempt = 0; attempt < PositionDraws; ++attempt) {
		const int x = 16 + GameRandomBelow(80);
		const int y = 16 + GameRandomBelow(80);
		if (isFree(Point { x, y }))
			return Point { x, y };
	}
	return std::nullopt;
}

/// A draw below n used as an index: the generator's one negative value is folded back into range.
int RandomIndex(int n)
{
	const int i = GameRandomBelow(n);
	// With n = 8, a draw of -2 becomes 6.
	return i < 0 ? i + n : i;
}

// The upper bound is exclusive: 5 and 10 give a count from 5 to 9.
int DrawCount(int min, int max)
{
	return min + GameRandomBelow(max - min);
}

// The tested block is three tiles wide and `above + below + 1` high, with the object's tile in its
// middle column, so with 1 and 1 it is 3 x 3. If one search finds nothing, the remaining objects
// are dropped as well.
void PlaceInFreeBlocks(int min, int max, int type, int above, int below)
{
	const int count = DrawCount(min, max);
	for (int i = 0; i < count; ++i) {
		const std::optional<Point> tile
		    = DrawPosition([&](Point p) { return IsAreaFreeForObjects({ p.x - 1, p.y - above }, 3, above + below + 1); });
		if (!tile)
			return;
		SpawnObject(type, *tile);
	}
}

struct DoorPiece {
	uint16_t piece;
	int8_t type;
};

// The last entry is no door: piece 269 gets a light in the same scan.
constexpr DoorPiece CathedralDoors[] { { 43, OBJ_L1LDOOR }, { 50, OBJ_L1LDOOR }, { 213, OBJ_L1LDOOR }, { 45, OBJ_L1RDOOR },
	{ 55, OBJ_L1RDOOR }, { 269, OBJ_L1LIGHT } };
constexpr DoorPiece CatacombDoors[] { { 12, OBJ_L2LDOOR }, { 540, OBJ_L2LDOOR }, { 16, OBJ_L2RDOOR }, { 541, OBJ_L2RDOOR } };
constexpr DoorPiece CaveDoors[] { { 530, OBJ_L3LDOOR }, { 533, OBJ_L3RDOOR } };
constexpr DoorPiece CryptDoors[] { { 76, OBJ_L5LDOOR }, { 79, OBJ_L5RDOOR } };

std::span<const DoorPiece> DoorPiecesOf(int8_t levelType)
{
	switch (levelType) {
	case DTYPE_CATHEDRAL: return CathedralDoors;
	case DTYPE_CATACOMBS: return CatacombDoors;
	case DTYPE_CAVES: return CaveDoors;
	case DTYPE_CRYPT: return CryptDoors;
	// Level types without door pieces get an empty list, so the scan spawns nothing there.
	default: return {};
	}
}

void AddLevelDoors()
{
	AddDoorsFromPieces(CurrentLevelType, 0, 0, MapSize, MapSize);
}

// A tile outside the map counts as occupied, which lets callers pass a neighbour such as x - 1 at
// the map's edge.
bool HasNoObject(Point tile)
{
	return InObjectMap(tile) && ObjectMap[tile.x][tile.y] == 0;
}

// A percentage that `AddTraps` compares with a draw below 100; level 3 gives 15.
int TrapChance()
{
	if (CurrentLevel <= 1)
		return 10;
	if (CurrentLevel <= 4)
		return 15;
	if (CurrentLevel <= 6)
		return 20;
	return 25;
}

bool HasTrapFlag(int type)
{
	return type >= 0 && static_cast<size_t>(type) < ObjectDataTable.size() && ObjectDataTable[type].hasFlag(ObjectTrap);
}

// Looks for a wall to hold a trap for the object, walking from it towards lower x or lower y,
// whichever the draw picks. Only the first solid tile on that line is considered; if it does not
// suit, the object gets no trap and the other axis is not tried.
void AddTrapFor(DungeonObject &guarded)
{
	const Point tile = guarded.position;
	const bool alongX = GameRandomOneIn(2);
	const Point step = alongX ? Point { -1, 0 } : Point { 0, -1 };
	Point wall { tile.x + step.x, tile.y + step.y };
	while (IsTileNotSolid(wall)) {
		wall.x += step.x;
		wall.y += step.y;
	}
	const int distance = alongX ? tile.x - wall.x : tile.y - wall.y;
	// The bounds test must stay first, because the tests after it index the maps with `wall`. The
	// wall must be more than one tile away: an object at x 20 with its wall at 15 has distance 5
	// and passes, a wall at 19 does not.
	if (!InObjectMap(wall) || ObjectMap[wall.x][wall.y] != 0 || (DungeonFlagMap[wall.x][wall.y] & TileReserved) != 0
	    || (TilePieceFlags(wall) & PieceTrapWall) == 0 || distance <= 1)
		return;
	DungeonObject *trap = SpawnObject(alongX ? OBJ_TRAPL : OBJ_TRAPR, wall);
	if (trap == nullptr)
		return;
	// The trap remembers the guarded tile, and the object is marked only once the trap exists, so
	// a full object table leaves it untrapped.
	trap->param1 = tile.x;
	trap->param2 = tile.y;
	guarded.trapped = true;
}

} // namespace

// Turns about one in ten of the plain chests into its trapped type. Chests already guarded by a
// wall trap are skipped, so this has to run after `AddTraps`.
void AddTrappedChests()
{
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			DungeonObject *chest = FindObjectAtTile({ x, y }, false);
			if (chest == nullptr || chest->trapped || chest->type < OBJ_CHEST1 || chest->type > OBJ_CHEST3)
				continue;
			if (GameRandomBelow(100) >= 10)
				continue;
			// Relies on the three trapped types following each other in the same order as the
			// plain ones: `OBJ_CHEST2` is offset 1 and becomes `OBJ_TCHEST2`.
			chest->type = static_cast<int8_t>(chest->type - OBJ_CHEST1 + OBJ_TCHEST1);
			chest->trapped = true;
			// The range of the draw depends on the level: 0 or 1 in the catacombs, elsewhere 0 to
			// 2, or 0 to 5 while `AshmournActive` is set.
			if (CurrentLevelType == DTYPE_CATACOMBS)
				chest->param4 = GameRandomBelow(2);
			else
				chest->param4 = GameRandomBelow(AshmournActive ? 6 : 3);
		}
	}
}

namespace {

void PlaceQuestObjects(QuestObjectStep step)
{
	GetObjectServices().PlaceQuestObjects(step);
}

bool QuestHere(int quest)
{
	return GetLevelServices().QuestAvailableHere(quest);
}

// The order inside each case matters twice: it fixes the random sequence, and objects placed early
// take tiles that later searches must avoid.
void PlaceLevelTypeObjects()
{
	const bool fullQuests = !GetLevelServices().LacksFullQuests();
	switch (CurrentLevelType) {
	case DTYPE_CATHEDRAL:
		if (QuestHere(Q_BUTCHER))
			PlaceQuestObjects(QuestObjectStep::Butcher);
		if (QuestHere(Q_PWATER))
			PlaceQuestObjects(QuestObjectStep::PoisonedWater);
		if (QuestHere(Q_LTBANNER))
			PlaceQuestObjects(QuestObjectStep::Banner);
		PlaceRandomLargeObjects(10, 15, OBJ_SARC);
		AddLevelDoors();
		AddBarrels();
		break;
	case DTYPE_CATACOMBS:
		if (QuestHere(Q_ROCK))
			PlaceRandomObjectsWithRoom(1, 1, OBJ_STAND);
		if (QuestHere(Q_SCHAMB))
			PlaceRandomObjectsWithRoom(1, 1, OBJ_BOOK2R);
		AddLevelDoors();
		AddCatacombTorches();
		if (QuestHere(Q_BLIND))
			PlaceQuestObjects(QuestObjectStep::Blind);
		if (QuestHere(Q_BLOOD))
			PlaceQuestObjects(QuestObjectStep::Blood);
		AddBarrels();
		break;
	case DTYPE_CAVES:
		AddLevelDoors();
		AddBarrels();
		break;
	case DTYPE_HELL:
		if (QuestHere(Q_WARLORD))
			PlaceQuestObjects(QuestObjectStep::Warlord);
		if (fullQuests && QuestHere(Q_BETRAYER))
			PlaceQuestObjects(QuestObjectStep::BetrayerStand);
		AddBarrels();
		AddHellDecorations();
		break;
	case DTYPE_HIVE: AddBarrels(); break;
	case DTYPE_CRYPT:
		PlaceRandomLargeObjects(10, 15, OBJ_L5SARC);
		AddLevelDoors();
		AddBarrels();
		break;
	default: break;
	}
}

} // namespace

void PlaceRandomObjects(int min, int max, int type)
{
	PlaceInFreeBlocks(min, max, type, 1, 1);
}

// The block reaches two tiles up instead of one, making it 3 x 4.
void PlaceRandomLargeObjects(int min, int max, int type)
{
	PlaceInFreeBlocks(min, max, type, 2, 1);
}

void PlaceRandomObjectsWithRoom(int min, int max, int type)
{
	const int count = DrawCount(min, max);
	for (int i = 0; i < count; ++i) {
		const std::optional<Point> tile = FindRandomFreeArea(2, 2);
		if (!tile)
			return;
		SpawnObject(type, *tile);
	}
}

std::optional<Point> FindRandomFreeArea(int halfWidth, int halfHeight)
{
	// The tile is the centre of the block: half sizes of 2 and 2 test 5 x 5 tiles.
	return DrawPosition([&](Point p) {
		return IsAreaFreeForObjects({ p.x - halfWidth, p.y - halfHeight }, 2 * halfWidth + 1, 2 * halfHeight + 1);
	});
}

// The rectangle includes its first corner, excludes x2 and y2, and is clipped to the map.
void AddDoorsFromPieces(int8_t levelType, int x1, int y1, int x2, int y2)
{
	const std::span<const DoorPiece> pieces = DoorPiecesOf(levelType);
	for (int y = std::max(y1, 0); y < std::min(y2, MapSize); ++y) {
		for (int x = std::max(x1, 0); x < std::min(x2, MapSize); ++x) {
			const uint16_t piece = PieceMap[x][y];
			const auto match = std::find_if(pieces.begin(), pieces.end(), [piece](const DoorPiece &door) { return door.piece == piece; });
			if (match != pieces.end())
				SpawnObject(match->type, { x, y });
		}
	}
}

void AddCatacombTorches()
{
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			if ((DungeonFlagMap[x][y] & TileReserved) != 0)
				continue;
			switch (PieceMap[x][y]) {
			case 0:
				if (GameRandomOneIn(3))
					SpawnObject(OBJ_TORCHL2, { x, y });
				break;
			case 4:
				if (GameRandomOneIn(3))
					SpawnObject(OBJ_TORCHR2, { x, y });
				break;
			case 36:
				// Pieces 36 and 40 put the torch on a neighbouring tile that the scan has already
				// passed and may have filled, hence the check. The draw comes first, so it is used
				// up even when the neighbour is taken.
				if (GameRandomOneIn(10) && HasNoObject({ x - 1, y }))
					SpawnObject(OBJ_TORCHL, { x - 1, y });
				break;
			case 40:
				if (GameRandomOneIn(10) && HasNoObject({ x, y - 1 }))
					SpawnObject(OBJ_TORCHR, { x, y - 1 });
				break;
			default: break;
			}
		}
	}
}

void AddTraps()
{
	const int chance = TrapChance();
	for (int y = 0; y < MapSize; ++y) {
		for (int x = 0; x < MapSize; ++x) {
			DungeonObject *object = FindObjectAtTile({ x, y }, false);
			if (object == nullptr)
				continue;
			// The roll comes before the flag test, so objects that cannot have a trap also cost a
			// draw. A new trap stands at a lower x or y than its object, on a tile already
			// scanned, so this loop does not visit it.
			if (GameRandomBelow(100) < chance && HasTrapFlag(object->type))
				AddTrapFor(*object);
		}
	}
}

// Places 3 to 7 groups, each a chain that wanders from a random free tile. The first piece
// explodes one time in four, later ones one time in five.
void AddBarrels()
{
	int plain = OBJ_BARREL;
	int exploding = OBJ_BARRELEX;
	if (CurrentLevelType == DTYPE_HIVE) {
		plain = OBJ_POD;
		exploding = OBJ_PODEX;
	} else if (CurrentLevelType == DTYPE_CRYPT) {
		plain = OBJ_URN;
		exploding = OBJ_URNEX;
	}
	// The chain steps to the eight neighbours, in this order of the direction drawn.
	constexpr Point Steps[] { { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 }, { 1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 } };
	const int groups = 3 + GameRandomBelow(5);
	for (int group = 0; group < groups; ++group) {
		std::optional<Point> start = DrawPosition(IsTileFreeForObject);
		if (!start)
			return;
		Point tile = *start;
		SpawnObject(GameRandomOneIn(4) ? exploding : plain, tile);
		int placed = 1;
		bool goOn = true;
		// The chance to go on falls as the chain grows: with 6 placed it is one in 3. The draw
		// stands before `goOn`, so a chain that got stuck still uses one more draw before it ends.
		while (GameRandomOneIn(placed / 2) && goOn) {
			goOn = false;
			for (int tries = 0; tries < 3; ++tries) {
				const Point step = Steps[RandomIndex(8)];
				// A failed try is not undone; the next one steps on from the blocked tile, so a
				// chain can hop over an obstacle.
				tile.x += step.x;
				tile.y += step.y;
				goOn = IsTileFreeForObject(tile);
				if (goOn)
					break;
			}
			if (goOn) {
				SpawnObject(GameRandomOneIn(5) ? exploding : plain, tile);
				placed++;
			}
		}
	}
}

bool IsNearThemeRoom(int megaX, int megaY)
{
	for (int i = 0; i < ThemeRoomCount && i < MaxThemeRooms; ++i) {
		const ThemeRoom &room = ThemeRooms[i];
		// Byte arithmetic, as the layout stores the rooms.
		const auto left = static_cast<uint8_t>(room.x - 2);
		const auto top = static_cast<uint8_t>(room.y - 2);
		// The room grows by two cells on its low side and three on its high side: x 10 with width
		// 6 gives 8 up to but not including 19.
		const auto right = static_cast<uint8_t>(left + room.width + 5);
		const auto bottom = static_cast<uint8_t>(top + room.height + 5);
		if (megaX >= left && megaX < right && megaY >= top && megaY < bottom)
			return true;
	}
	return false;
}

void AddHellDecorations()
{
	for (int my = 0; my < MegaGridSize; ++my) {
		for (int mx = 0; mx < MegaGridSize; ++mx) {
			const int id = LayoutTileAt(mx, my);
			if (id != 1 && id != 2)
				continue;
			// The draw comes first, so cells near theme rooms use one up too.
			if (!GameRandomOneIn(6) || IsNearThemeRoom(mx, my))
				continue;
			if (id == 1 && LayoutTileAt(mx + 1, my) == 6) {
				constexpr int8_t Bodies[] { OBJ_TORTURE1, OBJ_TORTURE2, OBJ_TORTURE5 };
				// A layout cell covers two tiles per axis, starting at tile 16, so cell (5, 3)
				// puts the body on (27, 22).
				SpawnObject(Bodies[RandomIndex(3)], { 2 * mx + 17, 2 * my + 16 });
			} else if (id == 2 && LayoutTileAt(mx, my + 1) == 6) {
				SpawnObject(GameRandomBelow(2) == 0 ? OBJ_TORTURE3 : OBJ_TORTURE4, { 2 * mx + 16, 2 * my + 16 });
			}
		}
	}
	for (const int type : { OBJ_TNUDEM1, OBJ_TNUDEM2, OBJ_TNUDEM3, OBJ_TNUDEM4, OBJ_TNUDEW1, OBJ_TNUDEW2, OBJ_TNUDEW3 })
		PlaceRandomObjects(2, 6, type);
	PlaceRandomObjects(2, 6, OBJ_DECAP);
	PlaceRandomObjects(1, 3, OBJ_CAULDRON);
}

// Three kinds of level leave early: sector layouts get nothing here, other Survivors levels only
// doors and torches, and level 16 only its seals.
void InitLevelObjects()
{
	ClearObjects();
	CryptBookStep = 0;
	SurvivorsServices &survivors = GetSurvivorsServices();
	if (survivors.UsesSurvivorsSectorLayout())
		return;
	if (survivors.IsSurvivorsMode()) {
		// Survivors levels keep only the doors of the first three level types (and the catacombs' torches).
		if (CurrentLevelType == DTYPE_CATHEDRAL || CurrentLevelType == DTYPE_CATACOMBS || CurrentLevelType == DTYPE_CAVES)
			AddLevelDoors();
		if (CurrentLevelType == DTYPE_CATACOMBS)
			AddCatacombTorches();
		return;
	}
	if (CurrentLevel == 16) {
		PlaceQuestObjects(QuestObjectStep::Seals);
		return;
	}
	// One value is drawn and dropped. Without it every later draw would shift, and the same seed
	// would give other objects.
	DiscardGameRandom(1);
	LevelServices &services = GetLevelServices();
	if (CurrentLevel == 9 && !services.LacksFullQuests())
		PlaceQuestObjects(QuestObjectStep::SlainHero);
	if (QuestHere(Q_MUSHROOM) && ActiveObjectCount < MaxObjects)
		PlaceQuestObjects(QuestObjectStep::MushroomPatch);
	if (CurrentLevel == 4 || CurrentLevel == 8 || CurrentLevel == 12)
		PlaceQuestObjects(QuestObjectStep::StoryBook);
	if (CurrentLevel >= 21 && CurrentLevel <= 23)
		PlaceQuestObjects(QuestObjectStep::CryptStoryBooks);
	else if (CurrentLevel == 24)
		PlaceQuestObjects(QuestObjectStep::CryptLeverAndBooks);
	PlaceLevelTypeObjects();
	PlaceRandomObjects(5, 10, OBJ_CHEST1);
	PlaceRandomObjects(3, 6, OBJ_CHEST2);
	PlaceRandomObjects(1, 5, OBJ_CHEST3);
	// Traps are matched to objects already on the map, so the chests must be placed before this.
	// Hell is left out here just as `SelectLevelObjectGraphics` leaves out its trap graphics.
	if (CurrentLevelType != DTYPE_HELL)
		AddTraps();
	if (CurrentLevelType == DTYPE_CATACOMBS || CurrentLevelType == DTYPE_CAVES || CurrentLevelType == DTYPE_HELL
	    || CurrentLevelType == DTYPE_HIVE)
		AddTrappedChests();
}

} // namespace morvellian
