#pragma once
// The exploration kinds of the Survivors sector map's world cells: at most `Capacity` cells keyed by a
// pair of 64-bit cell coordinates, evicting the cell updated longest ago when a new one arrives at a full
// cache. Its storage is reserved on the first use and never grows, so a full cache allocates nothing.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace morvellian {

class SectorExplorationCache {
public:
	static constexpr uint32_t Capacity = 65536;

	/// Raises the cell's kind to at least `kind` and makes it the most recently updated; a new cell at a
	/// full cache first evicts the least recently updated one.
	void RecordSectorExploration(int64_t x, int64_t y, uint8_t kind);
	[[nodiscard]] std::optional<uint8_t> Find(int64_t x, int64_t y) const;
	/// The least recently updated cell, when any.
	[[nodiscard]] std::optional<std::pair<int64_t, int64_t>> Oldest() const;
	[[nodiscard]] uint32_t size() const { return size_; }
	/// Forgets every cell (the storage stays).
	void Clear();

private:
	static constexpr uint32_t SlotCount = Capacity * 2;
	static constexpr int32_t None = -1;

	struct Cell {
		int64_t x = 0;
		int64_t y = 0;
		int32_t older = None;
		int32_t newer = None;
		uint8_t kind = 0;
	};

	void Reserve();
	[[nodiscard]] uint32_t SlotOf(int64_t x, int64_t y) const;
	/// The slot holding the cell, or the empty slot where it would go.
	[[nodiscard]] uint32_t Probe(int64_t x, int64_t y) const;
	void Unlink(int32_t cell);
	void LinkNewest(int32_t cell);
	/// Removes the cell from the slots (shifting later entries of its run back) and frees its entry.
	void Remove(int32_t cell);

	std::vector<Cell> cells_;
	/// Cell index per slot, `None` for empty.
	std::vector<int32_t> slots_;
	std::vector<int32_t> freeCells_;
	int32_t oldest_ = None;
	int32_t newest_ = None;
	uint32_t size_ = 0;
};

} // namespace morvellian
