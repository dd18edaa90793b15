#pragma once
// The town's stock lists as the authoritative world snapshot carries them: an entry per item, its packed
// record and its identified value. The snapshot carries four lists, numbered by the store screen that shows
// them: 0 the smith's stock (24 at most), 1 his premium stock (15), 2 the witch's stock (24), 3 the healer's
// (19).
//
// A list longer than its stock's capacity, or an entry whose item fails the received-item checks, marks the
// whole snapshot invalid: its reader then rejects it rather than apply a part.
#include <array>
#include <cstdint>
#include <vector>

#include "item_generation/town_stock.hpp"
#include "packing/packed_item.hpp"
#include "world_snapshot/snapshot_archive.hpp"

namespace morvellian {

struct Player;

struct SnapshotStockEntry {
	PackedItem item {};
	int32_t ivalue = 0;
};

inline constexpr int SnapshotStockListCount = 4;
inline constexpr std::array<int, SnapshotStockListCount> SnapshotStockCapacities { SmithStockCapacity, PremiumStockCapacity,
	WitchStockCapacity, HealerStockCapacity };

/// The stock part of a snapshot; `valid` is cleared by a list that cannot be applied.
struct SnapshotStockLists {
	std::array<std::vector<SnapshotStockEntry>, SnapshotStockListCount> lists;
	bool valid = true;
};

/// Appends an entry per item of the stock (in list order) to the snapshot's list `list` (0..3).
template <int Capacity>
void PackStockList(SnapshotStockLists &snapshot, int list, const ItemStock<Capacity> &stock);

/// Empties the stock, then unpacks and checks each entry of the snapshot's list `list` for the local player
/// and appends it with its value. False (and the snapshot invalid, the stock left empty) for a list longer
/// than the stock's capacity, a list number outside 0..3 or an entry that fails the checks.
template <int Capacity>
bool UnpackStockList(SnapshotStockLists &snapshot, int list, ItemStock<Capacity> &stock, const Player &localPlayer);

/// One entry in the coded snapshot: the 26 bytes of the packed item, then the value as a 32-bit field.
void CodeSnapshotStockEntry(WorldSnapshotArchive &archive, SnapshotStockEntry &entry);

extern template void PackStockList<SmithStockCapacity>(SnapshotStockLists &, int, const ItemStock<SmithStockCapacity> &);
extern template void PackStockList<PremiumStockCapacity>(SnapshotStockLists &, int, const ItemStock<PremiumStockCapacity> &);
extern template void PackStockList<HealerStockCapacity>(SnapshotStockLists &, int, const ItemStock<HealerStockCapacity> &);
extern template bool UnpackStockList<SmithStockCapacity>(SnapshotStockLists &, int, ItemStock<SmithStockCapacity> &, const Player &);
extern template bool UnpackStockList<PremiumStockCapacity>(SnapshotStockLists &, int, ItemStock<PremiumStockCapacity> &, const Player &);
extern template bool UnpackStockList<HealerStockCapacity>(SnapshotStockLists &, int, ItemStock<HealerStockCapacity> &, const Player &);

} // namespace morvellian
