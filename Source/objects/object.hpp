#pragma once
// The dungeon objects of the current level: the table of 127 object records with its lists of live and
// free slots, the object map, the creation of an object with its type's set-up, its removal, and the tile
// questions that objects answer.
//
// `ActiveObjects` holds the live slots first (`ActiveObjectCount` of them, in creation order until a
// removal swaps the last one into the gap); `AvailableObjects` holds the free slots first. An `ObjectMap`
// cell is 0, slot + 1 on an object's own tile, or -(slot + 1) on another tile that a large object covers.
// Creating an object draws from the game random generator in a fixed order, so every machine that builds
// a level from the same seed gets the same objects in the same slots.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

inline constexpr int MaxObjects = 127;
inline constexpr int ObjectMapSize = 112;

struct DungeonObject {
	int8_t type = OBJ_NULL;
	bool lit = false;
	bool trapped = false;
	bool isDoor = false;
	Point position;
	bool animated = false;
	/// The frames of the object's graphic; none in headless mode or when the graphic is not loaded.
	std::optional<ClxSpriteList> sprites;
	int32_t animDelay = 0;
	int32_t animCounter = 0;
	uint32_t animLen = 0;
	/// 1-based; for a still object the frame shown.
	uint32_t frame = 0;
	uint16_t animWidth = 0;
	bool deleteFlag = false;
	/// 0 cannot be broken, 1 breakable and whole, -1 broken.
	int8_t breakState = 0;
	bool solid = false;
	bool missilesPass = false;
	/// 0: the cursor cannot select it.
	uint8_t selectionRegion = 0;
	bool drawFirst = false;
	int32_t lightId = 0;
	/// Installed as the game random seed when the object is operated, so every machine creates the same
	/// items.
	uint32_t seed = 0;
	int32_t param1 = 0;
	int32_t param2 = 0;
	int32_t param3 = 0;
	int32_t param4 = 0;
	int32_t param5 = 0;
	int32_t param6 = 0;
	int32_t param7 = 0;
	/// A quest text id for the kinds that have one; -1 otherwise.
	int16_t param8 = -1;
};

extern std::array<DungeonObject, MaxObjects> Objects;
extern std::array<int32_t, MaxObjects> ActiveObjects;
extern std::array<int32_t, MaxObjects> AvailableObjects;
extern int32_t ActiveObjectCount;
/// Calls `fn` with each live object, in the order of the live list.
template <typename Fn>
void ForEachLiveObject(Fn &&fn)
{
	for (int i = 0; i < std::clamp(ActiveObjectCount, 0, MaxObjects); ++i)
		fn(Objects[static_cast<std::size_t>(ActiveObjects[static_cast<std::size_t>(i)])]);
}
/// Indexed [x][y].
extern int8_t ObjectMap[ObjectMapSize][ObjectMapSize];
/// The group and flame direction every flame hole and flame lever of the level takes.
extern int32_t FlameTrapGroup;
extern int32_t FlameTrapDirection;
/// The lever id that the next book lever takes.
extern int32_t NextLeverId;
/// How far the crypt's story books have been read in order (reset with each new level).
extern int32_t CryptBookStep;
/// Set while the objects of a set piece are placed: their baked lights also go into the current light
/// map at once.
extern bool MapObjectLoadingFlag;

[[nodiscard]] constexpr bool InObjectMap(Point tile)
{
	return tile.x >= 0 && tile.x < ObjectMapSize && tile.y >= 0 && tile.y < ObjectMapSize;
}

/// Every slot empty and free, the map untouched; the flame group and the lever ids start again.
void ClearObjects();
/// A new object of the type on the tile with its type's set-up, or null when 127 objects are live, the
/// type has no data row or the tile is outside the map.
DungeonObject *SpawnObject(int type, Point tile);
/// Removes the live object in `slot`, which `ActiveObjects[position]` names; every map cell it covered
/// is cleared.
void DeleteObject(int slot, int position);
/// As `SpawnObject` without the type's set-up and light (the crypt's books set themselves up).
DungeonObject *SpawnObjectWithoutSetUp(int type, Point tile);

/// The object whose own tile this is, or with `includeOtherTiles` any object covering it; null outside
/// the map.
DungeonObject *FindObjectAtTile(Point tile, bool includeOtherTiles);
[[nodiscard]] int ObjectIndexOf(const DungeonObject &object);

/// The radius of the light an object type carries: 5, 8 or 3 for the candles, torches and small
/// candles, 0 for every other type.
[[nodiscard]] int ObjectLightRadius(int type);
/// Whether an item may not be dropped on the tile because of objects.
[[nodiscard]] bool ObjectBlocksItemAt(Point tile);
/// What the object placement calls free: no monster, player or object, not reserved, not solid, and on
/// cathedral and crypt levels not one of the pieces 126..142. False outside the map.
[[nodiscard]] bool IsTileFreeForObject(Point tile);
/// Every tile of the width x height block from the corner is free for an object.
[[nodiscard]] bool IsAreaFreeForObjects(Point corner, int width, int height);

} // namespace morvellian
