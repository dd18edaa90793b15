/*
 * Stores cells in a fixed pool and finds them through an open-addressing table of pool indices.
 * The same cells form a list linked by index, from the least to the most recently recorded, and
 * unused pool entries wait on a stack. Recording a cell updates all of these together; looking one
 * up leaves the order alone.
 */
#include "automap/sector_exploration.hpp"

#include <algorithm>

namespace morvellian {

void SectorExplorationCache::Reserve()
{
	// An empty slot table doubles as the mark that nothing has been reserved yet.
	if (!slots_.empty())
		return;
	cells_.resize(Capacity);
	slots_.assign(SlotCount, None);
	freeCells_.reserve(Capacity);
	for (int32_t i = static_cast<int32_t>(Capacity) - 1; i >= 0; --i)
		freeCells_.push_back(i);
}

uint32_t SectorExplorationCache::SlotOf(int64_t x, int64_t y) const
{
	// The unsigned arithmetic wraps, so negative coordinates hash well-defined. The mask works
	// because SlotCount, 131072, is a power of two.
	uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^ (static_cast<uint64_t>(y) + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
	h ^= h >> 29;
	return static_cast<uint32_t>(h & (SlotCount - 1));
}

uint32_t SectorExplorationCache::Probe(int64_t x, int64_t y) const
{
	uint32_t slot = SlotOf(x, y);
	// The loop ends because at most half of the slots are in use, so an empty one is always met.
	// The table must have been reserved.
	while (slots_[slot] != None) {
		const Cell &cell = cells_[static_cast<uint32_t>(slots_[slot])];
		if (cell.x == x && cell.y == y)
			break;
		slot = (slot + 1) & (SlotCount - 1);
	}
	return slot;
}

void SectorExplorationCache::Unlink(int32_t index)
{
	Cell &cell = cells_[static_cast<uint32_t>(index)];
	if (cell.older != None)
		cells_[static_cast<uint32_t>(cell.older)].newer = cell.newer;
	else
		oldest_ = cell.newer;
	if (cell.newer != None)
		cells_[static_cast<uint32_t>(cell.newer)].older = cell.older;
	else
		newest_ = cell.older;
	cell.older = cell.newer = None;
}

void SectorExplorationCache::LinkNewest(int32_t index)
{
	Cell &cell = cells_[static_cast<uint32_t>(index)];
	cell.older = newest_;
	cell.newer = None;
	if (newest_ != None)
		cells_[static_cast<uint32_t>(newest_)].newer = index;
	newest_ = index;
	if (oldest_ == None)
		oldest_ = index;
}

void SectorExplorationCache::Remove(int32_t index)
{
	const Cell &cell = cells_[static_cast<uint32_t>(index)];
	uint32_t hole = Probe(cell.x, cell.y);
	slots_[hole] = None;
	// Backward-shift deletion keeps every later entry of the probe run reachable from its home slot.
	for (uint32_t next = (hole + 1) & (SlotCount - 1); slots_[next] != None; next = (next + 1) & (SlotCount - 1)) {
		const Cell &moved = cells_[static_cast<uint32_t>(slots_[next])];
		const uint32_t home = SlotOf(moved.x, moved.y);
		// An entry whose home lies after the hole, up to its own slot, is still reachable and
		// stays; the test allows for runs that wrap round the table's end. With hole 5 and next 7,
		// home 6 stays and home 5 moves into the hole.
		const bool homeInRun = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
		if (homeInRun)
			continue;
		slots_[hole] = slots_[next];
		slots_[next] = None;
		hole = next;
	}
	Unlink(index);
	freeCells_.push_back(index);
	--size_;
}

void SectorExplorationCache::RecordSectorExploration(int64_t x, int64_t y, uint8_t kind)
{
	Reserve();
	uint32_t slot = Probe(x, y);
	if (slots_[slot] != None) {
		const int32_t index = slots_[slot];
		Cell &cell = cells_[static_cast<uint32_t>(index)];
		// The kind doesn't fall: recording 1 over 3 keeps 3, yet still renews the cell.
		cell.kind = std::max(cell.kind, kind);
		Unlink(index);
		LinkNewest(index);
		return;
	}
	if (size_ == Capacity) {
		Remove(oldest_);
		// Removing the oldest cell may shift entries, so the slot found before can be wrong now.
		slot = Probe(x, y);
	}
	const int32_t index = freeCells_.back();
	freeCells_.pop_back();
	Cell &cell = cells_[static_cast<uint32_t>(index)];
	cell.x = x;
	cell.y = y;
	cell.kind = kind;
	slots_[slot] = index;
	LinkNewest(index);
	++size_;
}

std::optional<uint8_t> SectorExplorationCache::Find(int64_t x, int64_t y) const
{
	if (slots_.empty())
		return std::nullopt;
	const int32_t index = slots_[Probe(x, y)];
	if (index == None)
		return std::nullopt;
	return cells_[static_cast<uint32_t>(index)].kind;
}

std::optional<std::pair<int64_t, int64_t>> SectorExplorationCache::Oldest() const
{
	if (oldest_ == None)
		return std::nullopt;
	const Cell &cell = cells_[static_cast<uint32_t>(oldest_)];
	return std::pair { cell.x, cell.y };
}

void SectorExplorationCache::Clear()
{
	if (slots_.empty())
		return;
	std::fill(slots_.begin(), slots_.end(), None);
	freeCells_.clear();
	for (int32_t i = static_cast<int32_t>(Capacity) - 1; i >= 0; --i)
		freeCells_.push_back(i);
	oldest_ = newest_ = None;
	size_ = 0;
}

} // namespace morvellian
