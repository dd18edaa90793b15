/*
 * Puts items reported by other players on the local floor, takes them off again, and keeps a queue
 * of drops that wait for a free tile. A received item is rebuilt from its key, overlaid with the
 * received values and placed near the wanted tile; a pick-up finds its item by the same key.
 * Queued drops stay in a file-wide list until a placing call finds them room or the list is
 * cleared.
 */
#include "floor/remote_items.hpp"

#include <algorithm>
#include <deque>
#include <optional>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/item_recreation.hpp"
#include "players/player.hpp"

namespace morvellian {

namespace {

struct QueuedDrop {
	Item item;
	Point spot;
};

std::deque<QueuedDrop> QueuedDrops;

} // namespace

Point FindFreeItemTile(Point tile)
{
	if (CanPutItemAt(tile))
		return tile;
	constexpr int MostDistance = 49;
	// Each square rescans the tiles already refused, so the first hit lies on the new ring. Around
	// (10, 10) the order begins (9, 9), (10, 9), (11, 9), (9, 10).
	for (int d = 1; d <= MostDistance; ++d) {
		for (int dy = -d; dy <= d; ++dy) {
			for (int dx = -d; dx <= d; ++dx) {
				const Point candidate { tile.x + dx, tile.y + dy };
				if (CanPutItemAt(candidate))
					return candidate;
			}
		}
	}
	return tile;
}

int DropItemNear(const Item &item, Point tile)
{
	if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return -1;
	return PlaceItemOnGround(item, FindFreeItemTile(tile));
}

int SyncDropItem(Point tile, int16_t base, uint16_t createInfo, uint32_t seed, const ReceivedItemValues &values)
{
	if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return -1;
	Item item;
	RecreateReceivedItem(GeneratingPlayer(), item, base, createInfo, seed, values.value, values.buff);
	if (values.identified)
		item.identified = true;
	item.maxDur = values.maxDurability;
	item.durability = item.clampDurability(values.durability);
	// The received maximum can only lower the rebuilt one, and it must be set before the charges
	// it bounds: rebuilt 40 with received 50 of 60 gives 40 of 40.
	item.maxCharges = std::clamp(values.maxCharges, 0, item.maxCharges);
	item.charges = std::clamp(values.charges, 0, item.maxCharges);
	if (AshmournActive) {
		item.PLToHit = static_cast<int16_t>(ClampToHit(item, values.toHit));
		item.maxDam = static_cast<uint8_t>(ClampMaxDamage(item, values.maxDamage));
	}
	return DropItemNear(item, tile);
}

int SyncDropEar(Point tile, uint16_t createInfo, uint32_t seed, uint8_t earByte, std::string_view heroName)
{
	if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
		return -1;
	Item ear;
	MakeEarItem(ear, createInfo, seed, earByte, heroName);
	return DropItemNear(ear, tile);
}

void SyncPickUpItem(Point tile, uint32_t seed, int16_t base, uint16_t createInfo)
{
	const int slot = FloorItemSlotAt(tile);
	if (slot >= 0 && FloorItems.FloorItemSlots[slot].keyAttributesMatch(seed, base, createInfo)) {
		RemoveFloorItem(slot);
		return;
	}
	// The item may lie on another tile here, because a drop moves aside when its tile is taken, so
	// the whole active list is searched by key.
	const int listIndex = FindGroundItemIndex(seed, base, createInfo);
	if (listIndex >= 0)
		RemoveFloorItem(FloorItems.ActiveFloorItems[listIndex]);
}

void QueuePendingPutItem(const Item &item, Point spot)
{
	if (!item.isEmpty())
		QueuedDrops.push_back({ item, spot });
}

void PlacePendingPutItems()
{
	if (LocalPlayer() == nullptr)
		return;
	// The limit is tested again for each entry, as every placement uses a slot.
	for (auto drop = QueuedDrops.begin(); drop != QueuedDrops.end() && FloorItems.ActiveFloorItemCount < MaxFloorItems;) {
		const std::optional<Point> tile = FindTileByCrawl([](Point candidate) { return IsTileFreeForItem(candidate); }, drop->spot, 0, 50);
		// An entry without a free tile stays queued for a later call and does not hold up those
		// behind it.
		if (!tile) {
			++drop;
			continue;
		}
		(void)PlaceItemOnGround(drop->item, *tile);
		drop = QueuedDrops.erase(drop);
	}
}

void CollectPendingPutItems(std::vector<Item> &items)
{
	// Appends copies; the queue keeps its entries.
	for (const QueuedDrop &drop : QueuedDrops)
		items.push_back(drop.item);
}

void ClearQueuedItemDrops()
{
	QueuedDrops.clear();
}

std::size_t PendingPutItemCount()
{
	return QueuedDrops.size();
}

} // namespace morvellian
