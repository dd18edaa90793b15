#pragma once
// The items lying on the floor of the current level: one fixed table of 127 slots, the map of which tile
// holds which item, the choice of free tiles for new and dropped items, the items a level gets when it is
// set up (quest items, the first potions, notes), the per-tick floor animation with its drop sound, the
// repair of stale map cells in multiplayer, the floor animation graphics, gold piles, the short-lived
// records that keep a remote pick-up request from being served twice, and the cornerstone pedestal of
// the expansion's first crypt level, whose item is kept in the settings file between games.
//
// Every creator checks the limit first and silently makes nothing (and draws nothing more) when 127 items
// lie on the floor. The table, the map and the record store are static: nothing here allocates.
//
// The searches for a random free tile are bounded: a level whose inner area has no tile that qualifies
// fails the creation without a draw, and any other level draws exactly as the rules say until a tile is
// found (with a cap of 2^20 tries far beyond any real level).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "floor/floor_animations.hpp"
#include "items/floor_services.hpp"
#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

inline constexpr int FloorItemSlotCount = MaxFloorItems + 1;
inline constexpr int FloorItemMapSize = 112;
inline constexpr int MaxItemPickupRecords = 127;
/// How long a pick-up record protects an item, in milliseconds.
inline constexpr uint32_t ItemPickupRecordLifetime = 6000;

/// The floor items of the level the local player is on.
struct FloorItemTable {
	/// Item storage; only slots 0..126 are handed out, the last record is spare.
	std::array<Item, FloorItemSlotCount> FloorItemSlots;
	/// A permutation of the slots 0..126: the first `ActiveFloorItemCount` are on the floor, the rest free.
	std::array<uint8_t, MaxFloorItems> ActiveFloorItems {};
	uint8_t ActiveFloorItemCount = 0;
	/// Slot + 1 of the item lying on a tile, 0 for none; indexed [x][y].
	int8_t FloorItemMap[FloorItemMapSize][FloorItemMapSize] = {};
};
extern FloorItemTable FloorItems;

/// The item of the active list's entry i.
[[nodiscard]] Item &ActiveFloorItem(int listIndex);
[[nodiscard]] constexpr bool InFloorItemMap(Point tile)
{
	return tile.x >= 0 && tile.x < FloorItemMapSize && tile.y >= 0 && tile.y < FloorItemMapSize;
}
/// The slot of the item lying on the tile, or -1.
[[nodiscard]] int FloorItemSlotAt(Point tile);

// The table.
/// Takes the first free slot, resets its item to the empty item and returns it; the caller has checked
/// the limit.
int AllocateFloorItem();
/// Removes entry i of the active list (the hovered floor item is cleared when it is that slot).
void ReleaseActiveFloorItem(int listIndex);
/// Clears the item's map cell (and the cornerstone's copy when it lay there) and releases its slot.
void RemoveFloorItem(int slot);
/// Copies the item into a fresh slot on the tile and restarts its animation with the fall shown; the
/// caller has checked the limit.
int PlaceItemOnGround(const Item &item, Point tile);
/// The first active entry whose item has the key, or -1.
[[nodiscard]] int FindGroundItemIndex(uint32_t seed, int16_t baseIndex, uint16_t createInfo);

// Tiles.
/// A created item may lie there: on the map, not solid, and no item, monster, player or blocking object.
[[nodiscard]] bool IsTileFreeForItem(Point tile);
/// A dropped item may lie there: on the map, not solid, no item, no blocking object, and in town no monster
/// on the tile or on the one south-east of it.
[[nodiscard]] bool CanPutItemAt(Point tile);
/// A random free tile of the 3 x 3 block around the tile (one draw, made even when none is free).
bool PlaceFloorItemAround(Point tile, int slot);
/// `PlaceFloorItemAround`, else the first free tile of the growing squares up to distance 49; false (and
/// no map cell) when none is found.
bool PlaceFloorItemNear(Point tile, int slot);
/// A random tile for a level item in the inner 80 x 80 area; none when no tile there qualifies.
[[nodiscard]] std::optional<Point> FindRandomFreeItemTile();
/// The nearest tile that passes `IsTileFreeForItem` within 50 tiles, (0, 0) when none.
[[nodiscard]] Point FindNearestFreeItemTile(Point tile);
/// The tile beside a player where a dropped item goes: the neighbour in the direction, then the ones
/// turning away from it, then the tile itself; none when 127 items lie on the floor or none takes one.
[[nodiscard]] std::optional<Point> FindItemDropPosition(Point tile, int direction);

// Animation.
/// The floor animation of the item's graphic starts: the fall (`showAnimation`) or its last frame.
void ResetItemFloorAnimation(Item &item, bool showAnimation);
/// `ResetItemFloorAnimation` with the per-graphic selection rules (the magic rock, map, sign, anvil).
void RestartFloorItemAnimation(Item &item, bool showAnimation);
/// The floor animation with the fall shown while the local player has finished entering the level, then
/// `identified` false; for an item rebuilt or generated for the floor.
void SetUpItemAnimation(Item &item);
/// The most recently placed floor item stops animating at its last frame; returns its slot.
int EndLastFloorItemAnimation();
/// The item's animation takes its kind's sprites and frame count when they are loaded (after a saved game
/// was loaded), keeping its frame within that count.
void RefreshFloorItemSprite(Item &item);
/// The name of the item's floor animation kind, empty for a graphic without one.
[[nodiscard]] std::string_view FloorItemAnimationName(const Item &item);
/// The animation kind of a graphic (-1 for none), its inventory sound and its drop sound.
[[nodiscard]] int FloorAnimationKind(uint8_t graphic);
[[nodiscard]] int16_t ItemInventorySound(const Item &item);
[[nodiscard]] int16_t ItemDropSound(const Item &item);

// Level set-up and the per-tick step.
/// Empties the table, the map and the pick-up records.
void ClearFloorItems();
/// Empties the table for a new level, then places the level's own items.
void InitFloorItems();
/// One game tick of the floor animations, then one map column of the multiplayer check.
void ProcessFloorItems();
void LoadFloorItemGraphics();
void FreeFloorItemGraphics();

// Level items.
/// A quest item at the tile, or at random where an area of `randomArea` x `randomArea` tiles is free;
/// nothing when no such place exists.
void PlaceQuestItem(int16_t base, Point tile, int randomArea, uint8_t selectionRegion, bool send);
void PlaceSpecialItem(int16_t base, Point tile, bool send);
void PlaceMapOfTheStars(Point tile, bool send);
void PlaceRuneBomb(Point tile, bool send);
void PlaceZozazuru(Point tile, bool send);

// Gold.
void InitGoldItem(Item &item, int amount);
void SetGoldItemCursor(Item &item);

// Pick-up records.
void RecordItemPickup(uint32_t seed, uint16_t createInfo, int32_t baseIndex);
[[nodiscard]] bool IsItemPickupFree(uint32_t seed, uint16_t createInfo, int32_t baseIndex);
void ForgetItemPickup(uint32_t seed, uint16_t createInfo, int32_t baseIndex);
void RemoveItemPickupRecord(int recordIndex);
[[nodiscard]] int ItemPickupRecordCount();
/// The clock of the records, in milliseconds (the platform tick counter; tests install their own).
using MillisecondClock = uint32_t (*)();
MillisecondClock SetItemPickupClock(MillisecondClock clock);

// The cornerstone.
struct CornerStoneState {
	Point position;
	bool loaded = false;
	Item item;
};
extern CornerStoneState CornerStone;
[[nodiscard]] bool IsCornerStoneActive();
void LoadCornerStoneItem(Point tile);
void SaveCornerStoneItem();
/// Forgets that the stored item was brought onto the pedestal in this game, so that the next set-up of
/// the pedestal's level brings it again and no save writes it before then: a game's start, a loaded game
/// and the way back to the main menu.
void ForgetCornerStoneItem();
/// What the cornerstone needs of other areas: the 19-byte packed record of an item and its rebuild (the
/// saves own them; until they are installed no cornerstone item is stored or restored) and the quest text
/// that the placing of its item starts.
struct CornerStoneHooks {
	bool (*pack)(const Item &item, bool expansion, uint8_t (&record)[19]) = nullptr;
	bool (*unpack)(const uint8_t (&record)[19], bool expansion, Item &item) = nullptr;
	void (*startQuestText)(int text) = nullptr;
};
void SetCornerStoneHooks(CornerStoneHooks hooks);

/// The floor table's answers to the areas below it (`FloorServices`).
FloorServices &FloorItemServices();
/// Installs them in the floor service slot; returns the previous installed ones.
FloorServices *InstallFloorItems();

} // namespace morvellian
