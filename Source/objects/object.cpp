/*
 * Keeps the pool of dungeon objects: spawning, set-up by type, deletion and lookups by tile. A
 * slot number ties the shared arrays together: Objects holds the record, ActiveObjects and
 * AvailableObjects list the used and free slots, and ObjectMap leads from a tile to a slot.
 * SpawnObject takes a slot, fills the record from the data table, runs the type's set-up, adds
 * light and only then raises ActiveObjectCount. ClearObjects fills the free list that spawning
 * draws on.
 */
#include "objects/object.hpp"

#include <cstdlib>
#include <cstring>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "menus/engine_services.hpp"
#include "monsters/level_layout_services.hpp"
#include "objects/engine_services.hpp"
#include "view/lighting.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/themes.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_population.hpp"
#include "objects/doors.hpp"
#include "objects/object_graphics.hpp"
#include "objects/shrines.hpp"
#include "players/player_map.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/log.hpp"
#include "world/missile_data.hpp"
#include "world/object_data.hpp"

namespace morvellian {

std::array<DungeonObject, MaxObjects> Objects;
// Only the first ActiveObjectCount entries are valid. Their order is not stable, since
// DeleteObject fills a gap with the last one.
std::array<int32_t, MaxObjects> ActiveObjects;
// The free slots are the first MaxObjects - ActiveObjectCount entries; what lies beyond is left
// over.
std::array<int32_t, MaxObjects> AvailableObjects;
int32_t ActiveObjectCount = 0;
// 0 is empty, slot + 1 marks an object's own tile and -(slot + 1) a further tile it covers. With
// 127 slots the values run from -127 to 127 and just fit int8_t.
int8_t ObjectMap[ObjectMapSize][ObjectMapSize];
// Copied into each flame hole and flame lever at set-up; a lever later switches the holes that
// carry its own number.
int32_t FlameTrapGroup = 1;
int32_t FlameTrapDirection = 0;
int32_t NextLeverId = 1;
int32_t CryptBookStep = 0;
bool MapObjectLoadingFlag = false;

namespace {

/// The text of the first story book (TEXT_BOOK11); the nine books follow it by level, then by variant.
constexpr int16_t FirstStoryBookText = 249;

/// The upper half of the level-16 seed picks one of three story book series for the whole game.
int StoryBookSeries()
{
	return static_cast<int>((LevelSeeds.seeds[15] >> 16) % 3);
}

uint32_t NextSeed()
{
	return static_cast<uint32_t>(NextGameRandom());
}

/// Marks another tile of a large object; cells off the map are left alone.
void CoverTile(Point tile, int slot)
{
	if (InObjectMap(tile))
		ObjectMap[tile.x][tile.y] = static_cast<int8_t>(-(slot + 1));
}

int PieceIdPlusOne(Point tile)
{
	// Adding one keeps 0 free to mean off the map; CloseArchedDoor takes the one off again.
	return InObjectMap(tile) ? PieceMap[tile.x][tile.y] + 1 : 0;
}

/// A monster for the skeleton a sarcophagus or barrel may hide: its index, or -1 when none was made.
int32_t PrepareHiddenSkeleton()
{
	const Monster *skeleton = PrepareSkeletonMonster();
	return skeleton != nullptr ? static_cast<int32_t>(MonsterIndexOf(*skeleton)) : -1;
}

void SetUpChest(DungeonObject &chest, int size)
{
	if (GameRandomOneIn(2))
		chest.frame += 3;
	chest.seed = NextSeed();
	// A set level gets exactly the size, other levels 0 to size, so a size 3 chest can draw 0, 1,
	// 2 or 3. The set level case makes one random draw fewer, which shifts the draws after it.
	chest.param1 = OnSetLevel ? size : GameRandomBelow(size + 1);
	chest.param2 = GameRandomBelow(8);
}

void SetUpDoor(DungeonObject &door)
{
	door.isDoor = true;
	const Point tile = door.position;
	switch (door.type) {
	case OBJ_L1LDOOR:
	case OBJ_L5LDOOR:
		door.param1 = PieceIdPlusOne(tile);
		door.param2 = PieceIdPlusOne({ tile.x, tile.y - 1 });
		break;
	case OBJ_L1RDOOR:
	case OBJ_L5RDOOR:
		door.param1 = PieceIdPlusOne(tile);
		door.param2 = PieceIdPlusOne({ tile.x - 1, tile.y });
		break;
	default: break;
	}
	// Comes after the saves, so closing an arched door writes back the pieces just recorded and
	// leaves them unchanged.
	SetDoorClosedPieces(door);
}

void SetUpTrap(DungeonObject &trap)
{
	int level = CurrentLevel;
	if (CurrentLevelType == DTYPE_HIVE)
		level -= 4;
	else if (CurrentLevelType == DTYPE_CRYPT)
		level -= 8;
	// Deeper levels allow more missile kinds: level 2 gives 2 / 3 + 1 = 1 choice, level 7 gives 3.
	// From level 9 on the draw can exceed 2, and param3 then keeps the empty record's value.
	switch (GameRandomBelow(level / 3 + 1)) {
	case 0: trap.param3 = static_cast<int32_t>(MissileID::Arrow); break;
	case 1: trap.param3 = static_cast<int32_t>(MissileID::Firebolt); break;
	case 2: trap.param3 = static_cast<int32_t>(MissileID::LightningControl); break;
	default: break;
	}
	trap.param4 = 0;
}

void SetUpBarrel(DungeonObject &barrel, bool exploding)
{
	barrel.param1 = 0;
	barrel.seed = NextSeed();
	barrel.param2 = exploding ? 0 : GameRandomBelow(10);
	barrel.param3 = GameRandomBelow(3);
	// Rolls of 8 and 9 stand for a hidden skeleton. In this mode they fold to 0 and 1, so no
	// monster is prepared below.
	if (GetSurvivorsServices().IsSurvivorsMode() && barrel.param2 >= 8)
		barrel.param2 -= 8;
	if (barrel.param2 >= 8)
		barrel.param4 = PrepareHiddenSkeleton();
}

void SetUpStand(DungeonObject &stand, bool itemPending)
{
	if (!itemPending) {
		stand.animated = true;
		stand.selectionRegion = 0;
	}
	stand.seed = NextSeed();
}

void SetUpStoryBook(DungeonObject &book)
{
	const int b = StoryBookSeries();
	const int level = CurrentLevel;
	// Series 1 on level 8 gives param2 = 249 + 3 + 2 - 1 = 253, param3 = 2 + 3 - 1 = 4, frame 3
	// and param4 4. In each series param4 is the frame after the starting one.
	book.param1 = b;
	if (level == 4 || level == 8 || level == 12)
		book.param2 = FirstStoryBookText + 3 * b + level / 4 - 1;
	book.param3 = level / 4 + 3 * b - 1;
	book.frame = static_cast<uint32_t>(5 - 2 * b);
	book.param4 = 6 - 2 * b;
}

void SetUpType(DungeonObject &object, int slot)
{
	const Point tile = object.position;
	if (IsDoorType(object.type)) {
		SetUpDoor(object);
		return;
	}
	switch (object.type) {
	case OBJ_BOOK2R:
		object.param1 = SetPieceRect.x;
		object.param2 = SetPieceRect.y;
		object.param3 = SetPieceRect.x + SetPieceRect.w + 1;
		object.param4 = SetPieceRect.y + SetPieceRect.h + 1;
		object.param6 = static_cast<int32_t>(object.frame) + 1;
		break;
	case OBJ_CHEST1: SetUpChest(object, 1); break;
	case OBJ_CHEST2: SetUpChest(object, 2); break;
	case OBJ_CHEST3: SetUpChest(object, 3); break;
	case OBJ_TCHEST1:
	case OBJ_TCHEST2:
	case OBJ_TCHEST3:
		// The three trapped types must keep consecutive values, since the subtraction maps them to
		// the sizes 1 to 3 of the plain chests.
		SetUpChest(object, object.type - OBJ_TCHEST1 + 1);
		object.trapped = true;
		object.param4 = GameRandomBelow(CurrentLevelType == DTYPE_CATACOMBS ? 2 : 3);
		break;
	case OBJ_SARC:
	case OBJ_L5SARC:
		CoverTile({ tile.x, tile.y - 1 }, slot);
		object.param1 = GameRandomBelow(10);
		object.seed = NextSeed();
		// Two rolls out of ten, 8 and 9, prepare the skeleton already at spawn; param2 keeps its
		// monster index, or -1 when none was made.
		if (object.param1 >= 8)
			object.param2 = PrepareHiddenSkeleton();
		break;
	case OBJ_FLAMEHOLE:
		object.param1 = FlameTrapGroup;
		object.param3 = FlameTrapDirection;
		object.param2 = 0;
		object.param4 = 0;
		break;
	case OBJ_FLAMELVR:
		object.param1 = FlameTrapGroup;
		object.param2 = OBJ_FLAMEHOLE;
		break;
	case OBJ_WATER: object.frame = 1; break;
	case OBJ_TRAPL:
	case OBJ_TRAPR: SetUpTrap(object); break;
	case OBJ_BARREL:
	case OBJ_POD:
	case OBJ_URN: SetUpBarrel(object, false); break;
	case OBJ_BARRELEX:
	case OBJ_PODEX:
	case OBJ_URNEX: SetUpBarrel(object, true); break;
	case OBJ_SHRINEL:
	case OBJ_SHRINER:
		object.seed = NextSeed();
		object.drawFirst = true;
		object.param1 = RandomShrineKindAtSpawn();
		if (!GameRandomOneIn(2)) {
			object.frame = 12;
			object.animLen = 22;
		}
		break;
	case OBJ_BOOKCASEL:
	case OBJ_BOOKCASER:
		object.seed = NextSeed();
		object.drawFirst = true;
		break;
	case OBJ_DECAP:
		object.seed = NextSeed();
		object.frame = static_cast<uint32_t>(1 + GameRandomBelow(8));
		object.drawFirst = true;
		break;
	case OBJ_TNUDEM2:
		object.seed = NextSeed();
		object.frame = static_cast<uint32_t>(1 + GameRandomBelow(4));
		object.drawFirst = true;
		break;
	case OBJ_PURIFYINGFTN:
	case OBJ_MURKYFTN:
		CoverTile({ tile.x, tile.y - 1 }, slot);
		CoverTile({ tile.x - 1, tile.y }, slot);
		CoverTile({ tile.x - 1, tile.y - 1 }, slot);
		object.seed = NextSeed();
		break;
	case OBJ_BCROSS:
	case OBJ_SKELBOOK:
	case OBJ_BOOKSTAND:
	case OBJ_BLOODFTN:
	case OBJ_GOATSHRINE:
	case OBJ_CAULDRON:
	case OBJ_TEARFTN:
	case OBJ_TBCROSS:
	case OBJ_SLAINHERO: object.seed = NextSeed(); break;
	case OBJ_ARMORSTAND:
	case OBJ_WARARMOR: SetUpStand(object, ArmorStandPending); break;
	case OBJ_WARWEAP:
	case OBJ_WEAPONRACK: SetUpStand(object, WeaponRackPending); break;
	case OBJ_BOOK2L:
		if (OnSetLevel && SetLevelId == SL_VILEBETRAYER)
			object.frame = 4;
		break;
	case OBJ_MCIRCLE1:
	case OBJ_MCIRCLE2:
		object.seed = NextSeed();
		object.param5 = 1;
		object.param6 = 0;
		object.drawFirst = true;
		break;
	case OBJ_STORYBOOK:
	case OBJ_L5BOOKS: SetUpStoryBook(object); break;
	case OBJ_PEDESTAL:
		object.param1 = SetPieceRect.x;
		object.param2 = SetPieceRect.y;
		object.param3 = SetPieceRect.x + SetPieceRect.w;
		object.param4 = SetPieceRect.y + SetPieceRect.h;
		object.param6 = 0;
		break;
	default: break;
	}
}

/// The record from the type's data row; the sprites only when the level loaded the type's graphic.
void InitialiseFromData(DungeonObject &object, int type, Point tile)
{
	const ObjectData &data = ObjectDataTable[type];
	object.type = static_cast<int8_t>(type);
	object.position = tile;
	// Headless runs skip only the sprites. The random draws below still happen, so the draws that
	// follow stay the same as with graphics loaded.
	if (!GetEngineServices().IsHeadless()) {
		const OwnedClxSpriteSet *sprites = FindLoadedObjectSprites(data.graphicId);
		if (sprites == nullptr) {
			LogCritical("Unable to find object_graphic_id {} in list of objects to load, level generation error.", data.graphicId);
			return;
		}
		if (!sprites->empty())
			object.sprites = sprites->listFor(0);
	}
	object.animated = data.hasFlag(ObjectAnimated);
	if (object.animated) {
		object.animDelay = data.animDelay;
		object.animCounter = GameRandomBelow(data.animDelay);
		object.animLen = data.animLen;
		object.frame = static_cast<uint32_t>(1 + GameRandomBelow(data.animLen - 1));
	} else {
		object.animDelay = 1000;
		object.animCounter = 0;
		object.animLen = data.animLen;
		// For a type without animation the animDelay column holds the fixed frame to show.
		object.frame = data.animDelay;
	}
	object.animWidth = data.animWidth;
	object.solid = data.hasFlag(ObjectSolid);
	object.missilesPass = data.hasFlag(ObjectMissilesPassThrough);
	object.lit = data.hasFlag(ObjectLight);
	object.breakState = data.hasFlag(ObjectBreakable) ? 1 : 0;
	object.selectionRegion = data.selectionRegion;
	object.deleteFlag = false;
	object.drawFirst = false;
	object.trapped = false;
	object.isDoor = false;
}

// Overwrites param1, so a type listed in ObjectLightRadius must not rely on a param1 from its
// set-up.
void PlaceObjectLight(DungeonObject &object, int radius)
{
	if (HasSurvivorsSectorMap()) {
		object.param1 = 0;
		return;
	}
	ApplyLightToMap(object.position, radius, {});
	if (MapObjectLoadingFlag) {
		CopyBaseLightArea(object.position, radius);
		MarkLightingChanged();
	}
	object.param1 = -1;
}

bool IsCoveredBySelectable(Point tile)
{
	const DungeonObject *object = FindObjectAtTile(tile, true);
	return object != nullptr && object->selectionRegion != 0;
}

bool IsOwnTileOfSelectable(Point tile)
{
	const DungeonObject *object = FindObjectAtTile(tile, false);
	return object != nullptr && object->selectionRegion != 0;
}

} // namespace

// Empties the pool and lists every slot as free. ObjectMap and CryptBookStep keep their contents.
void ClearObjects()
{
	for (DungeonObject &object : Objects)
		object = DungeonObject {};
	ActiveObjectCount = 0;
	for (int i = 0; i < MaxObjects; ++i) {
		AvailableObjects[i] = i;
		ActiveObjects[i] = 0;
	}
	FlameTrapGroup = 1;
	FlameTrapDirection = 0;
	NextLeverId = 1;
}

namespace {

/// Takes the next free slot for the type at the tile and fills the record from the type's data row; null
/// when 127 objects are live, the type has no row or the tile is outside the map.
DungeonObject *AllocateObject(int type, Point tile)
{
	if (ActiveObjectCount >= MaxObjects || type < 0 || static_cast<size_t>(type) >= ObjectDataTable.size() || !InObjectMap(tile))
		return nullptr;
	const int slot = AvailableObjects[0];
	// The last free entry moves to the front to fill the gap. With 127 slots the first spawn takes
	// slot 0 and copies entry 126 forward, so the second gets slot 126.
	AvailableObjects[0] = AvailableObjects[MaxObjects - 1 - ActiveObjectCount];
	// Lies just past the live range until the caller raises ActiveObjectCount; a second allocation
	// before that would overwrite this entry.
	ActiveObjects[ActiveObjectCount] = slot;
	ObjectMap[tile.x][tile.y] = static_cast<int8_t>(slot + 1);

	// A reused slot starts from the empty record, so nothing of the object that held it before remains.
	DungeonObject &object = Objects[slot];
	object = DungeonObject {};
	InitialiseFromData(object, type, tile);
	return &object;
}

} // namespace

DungeonObject *SpawnObject(int type, Point tile)
{
	DungeonObject *object = AllocateObject(type, tile);
	if (object == nullptr)
		return nullptr;
	SetUpType(*object, ObjectIndexOf(*object));
	if (const int radius = ObjectLightRadius(type); radius > 0)
		PlaceObjectLight(*object, radius);
	ActiveObjectCount++;
	return object;
}

// Leaves the parameters, light and further covered tiles to the caller. A door made this way has
// isDoor false until the caller sets it.
DungeonObject *SpawnObjectWithoutSetUp(int type, Point tile)
{
	DungeonObject *object = AllocateObject(type, tile);
	if (object != nullptr)
		ActiveObjectCount++;
	return object;
}

// The position is the object's index in ActiveObjects, not its slot. The last entry moves into it,
// so a loop that deletes while walking forward must look at the same position again.
void DeleteObject(int slot, int position)
{
	if (slot < 0 || slot >= MaxObjects || ActiveObjectCount <= 0)
		return;
	// Written before the count drops: with 2 of 127 live, entries 0 to 124 are free and the slot
	// goes into entry 125.
	AvailableObjects[MaxObjects - ActiveObjectCount] = slot;
	ActiveObjectCount--;
	// The own tile and every other tile that a large object covered.
	const auto own = static_cast<int8_t>(slot + 1);
	const auto other = static_cast<int8_t>(-(slot + 1));
	for (auto &column : ObjectMap) {
		for (int8_t &cell : column) {
			if (cell == own || cell == other)
				cell = 0;
		}
	}
	CursorTargets &targets = GetItemServices().targets;
	if (targets.object == slot)
		targets.object = -1;
	if (ActiveObjectCount > 0 && position != ActiveObjectCount && position >= 0 && position < MaxObjects)
		ActiveObjects[position] = ActiveObjects[ActiveObjectCount];
}

DungeonObject *FindObjectAtTile(Point tile, bool includeOtherTiles)
{
	if (!InObjectMap(tile))
		return nullptr;
	// Cell 5 is the own tile of slot 4, and -5 is another tile covered by the same object.
	const int cell = ObjectMap[tile.x][tile.y];
	if (cell > 0)
		return &Objects[cell - 1];
	if (cell < 0 && includeOtherTiles)
		return &Objects[-cell - 1];
	return nullptr;
}

// The reference must be an element of Objects itself; the address of a copy gives no valid index.
int ObjectIndexOf(const DungeonObject &object)
{
	return static_cast<int>(&object - Objects.data());
}

int ObjectLightRadius(int type)
{
	switch (type) {
	case OBJ_L1LIGHT:
	case OBJ_SKFIRE:
	case OBJ_CANDLE1:
	case OBJ_CANDLE2:
	case OBJ_BCROSS:
	case OBJ_BOOKCANDLE:
	case OBJ_TBCROSS: return 5;
	case OBJ_TORCHL:
	case OBJ_TORCHR:
	case OBJ_TORCHL2:
	case OBJ_TORCHR2: return 8;
	case OBJ_STORYCANDLE:
	case OBJ_L5CANDLE: return 3;
	default: return 0;
	}
}

bool ObjectBlocksItemAt(Point tile)
{
	if (const DungeonObject *object = FindObjectAtTile(tile, true); object != nullptr && object->solid)
		return true;
	const Point below { tile.x + 1, tile.y + 1 };
	if (InObjectMap(below) && IsCoveredBySelectable(below))
		return true;
	// The two side tiles block only together, and each must be the own tile of a selectable
	// object. A tile merely covered by a large object does not count here, though it does for the
	// tile below.
	const Point right { tile.x + 1, tile.y };
	const Point left { tile.x, tile.y + 1 };
	return InObjectMap(right) && InObjectMap(left) && IsOwnTileOfSelectable(right) && IsOwnTileOfSelectable(left);
}

bool IsTileFreeForObject(Point tile)
{
	if (!InObjectMap(tile))
		return false;
	// Testing for non-zero rather than positive also refuses tiles that a large object merely
	// covers.
	if (MonsterMap[tile.x][tile.y] != 0 || PlayerMap[tile.x][tile.y] != 0 || ObjectMap[tile.x][tile.y] != 0)
		return false;
	if ((DungeonFlagMap[tile.x][tile.y] & TileReserved) != 0 || IsTileSolid(tile))
		return false;
	if (CurrentLevelType == DTYPE_CATHEDRAL || CurrentLevelType == DTYPE_CRYPT) {
		const uint16_t piece = PieceMap[tile.x][tile.y];
		if (piece >= 126 && piece <= 142)
			return false;
	}
	return true;
}

bool IsAreaFreeForObjects(Point corner, int width, int height)
{
	// An area of zero width or height counts as free, since no tile is tested.
	for (int i = 0; i < width; ++i) {
		for (int j = 0; j < height; ++j) {
			if (!IsTileFreeForObject({ corner.x + i, corner.y + j }))
				return false;
		}
	}
	return true;
}

} // namespace morvellian
