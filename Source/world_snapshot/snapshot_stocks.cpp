/*
 * Copies shop stocks into snapshot lists and rebuilds them from received lists. Packing stores
 * each item as a packed record plus its ivalue; unpacking validates each record against the local
 * player and accepts a list whole or not at all. A refused list leaves the stock empty and clears
 * the snapshot's valid flag, which nothing here sets again.
 */
#include "world_snapshot/snapshot_stocks.hpp"

#include <algorithm>

#include "players/player.hpp"

namespace morvellian {

// Entries are appended to the list without clearing it, so packing into the same list twice would
// store the items twice. A list number out of range is ignored.
template <int Capacity>
void PackStockList(SnapshotStockLists &snapshot, int list, const ItemStock<Capacity> &stock)
{
	if (list < 0 || list >= SnapshotStockListCount)
		return;
	std::vector<SnapshotStockEntry> &entries = snapshot.lists[static_cast<std::size_t>(list)];
	for (int i = 0; i < stock.count && i < Capacity; ++i) {
		const Item &item = stock.items[static_cast<std::size_t>(i)];
		SnapshotStockEntry entry;
		PackItemRecord(item, entry.item);
		entry.ivalue = item.ivalue;
		entries.push_back(entry);
	}
}

template <int Capacity>
bool UnpackStockList(SnapshotStockLists &snapshot, int list, ItemStock<Capacity> &stock, const Player &localPlayer)
{
	// Emptying the stock first means that the early refusals below already leave it empty.
	stock.count = 0;
	for (Item &item : stock.items)
		item.clear();
	if (list < 0 || list >= SnapshotStockListCount) {
		snapshot.valid = false;
		return false;
	}
	const std::vector<SnapshotStockEntry> &entries = snapshot.lists[static_cast<std::size_t>(list)];
	// The smaller limit counts: the array bounds the writes below, and the snapshot's own capacity
	// may be tighter for this list.
	const auto capacity = static_cast<std::size_t>(std::min(Capacity, SnapshotStockCapacities[static_cast<std::size_t>(list)]));
	if (entries.size() > capacity) {
		snapshot.valid = false;
		return false;
	}
	for (const SnapshotStockEntry &entry : entries) {
		Item &item = stock.items[static_cast<std::size_t>(stock.count)];
		// One refused item discards the items already unpacked too, so a half-filled stock is not
		// left behind.
		if (!UnpackAndValidateItem(localPlayer, entry.item, item)) {
			for (Item &cleared : stock.items)
				cleared.clear();
			stock.count = 0;
			snapshot.valid = false;
			return false;
		}
		// Set after unpacking, so that the transmitted ivalue is the one that stands.
		item.ivalue = entry.ivalue;
		++stock.count;
	}
	return true;
}

// The result of CodeBytes can be dropped because a short read is remembered in the archive's valid
// flag. The item travels as raw memory, so the layout of its packed record is part of the format.
void CodeSnapshotStockEntry(WorldSnapshotArchive &archive, SnapshotStockEntry &entry)
{
	(void)archive.CodeBytes(&entry.item, sizeof(entry.item));
	CodeSnapshotInt32(archive, entry.ivalue);
}

// The template bodies are visible only in this source file, so each capacity used elsewhere needs
// an instantiation here, or linking fails.
template void PackStockList<SmithStockCapacity>(SnapshotStockLists &, int, const ItemStock<SmithStockCapacity> &);
template void PackStockList<PremiumStockCapacity>(SnapshotStockLists &, int, const ItemStock<PremiumStockCapacity> &);
template void PackStockList<HealerStockCapacity>(SnapshotStockLists &, int, const ItemStock<HealerStockCapacity> &);
template bool UnpackStockList<SmithStockCapacity>(SnapshotStockLists &, int, ItemStock<SmithStockCapacity> &, const Player &);
template bool UnpackStockList<PremiumStockCapacity>(SnapshotStockLists &, int, ItemStock<PremiumStockCapacity> &, const Player &);
template bool UnpackStockList<HealerStockCapacity>(SnapshotStockLists &, int, ItemStock<HealerStockCapacity> &, const Player &);

} // namespace morvellian
