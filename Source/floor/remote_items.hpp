#pragma once
// The floor items that other machines drop and pick up: a dropped item is rebuilt from its key with the
// live values that travel beside it clamped to what the item can have; an ear from the hero's name; both
// land on the nearest tile that takes an item. A picked-up item leaves the floor when it is still there.
// The authority of a host-authoritative game keeps the items dropped where no tile took them (127 items
// on the floor, or no free tile beside the hero) until a tile near their spot is free.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "items/item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct ReceivedItemValues {
	bool identified = false;
	int32_t durability = 0;
	int32_t maxDurability = 0;
	int32_t charges = 0;
	int32_t maxCharges = 0;
	int32_t value = 0;
	uint32_t buff = 0;
	int32_t toHit = 0;
	int32_t maxDamage = 0;
};

/// The tile itself when an item may be put there, else the first such tile of the squares around it up to
/// distance 49 (each row by row from the top), else the tile itself.
[[nodiscard]] Point FindFreeItemTile(Point tile);
/// The floor slot of the item on `FindFreeItemTile` of the tile, or -1 when 127 items lie on the floor.
int DropItemNear(const Item &item, Point tile);
/// `DropItemNear` of the rebuilt item.
int SyncDropItem(Point tile, int16_t base, uint16_t createInfo, uint32_t seed, const ReceivedItemValues &values);
int SyncDropEar(Point tile, uint16_t createInfo, uint32_t seed, uint8_t earByte, std::string_view heroName);
/// Removes the item with the key from the tile, or else the first floor item with it.
void SyncPickUpItem(Point tile, uint32_t seed, int16_t base, uint16_t createInfo);

/// Keeps an item that found no tile where it was dropped, with the tile it was dropped from.
void QueuePendingPutItem(const Item &item, Point spot);
/// Puts the waiting items, oldest first, on the free tile nearest their spot (within 50 tiles) while fewer
/// than 127 items lie on the floor; an item that finds no tile keeps waiting and the next one is tried.
/// Nothing without a local player.
void PlacePendingPutItems();
/// Appends the waiting items (without their spots) to the list, so that the ground the co-op storage
/// keeps holds them too.
void CollectPendingPutItems(std::vector<Item> &items);
/// Forgets the waiting items (a level or a Survivors run is left).
void ClearQueuedItemDrops();
[[nodiscard]] std::size_t PendingPutItemCount();

} // namespace morvellian
