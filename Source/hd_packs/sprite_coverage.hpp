#pragma once
// The coverage records of drawn HD sprites: a mask of the pixels a CLX frame covers, the run marker its
// decoder calls, and the filters that drop older records a new draw hides or touches and records keyed by
// memory that is being freed.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace morvellian {

/// A rectangle and one byte per pixel of it, row by row from the top: 1 where a sprite pixel is opaque.
/// A rectangle whose width or height is 0 or less is empty.
struct CoverageMask {
	int32_t x = 0;
	int32_t y = 0;
	int32_t width = 0;
	int32_t height = 0;
	std::vector<uint8_t> bytes;

	[[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
	/// The byte of absolute pixel (px, py), 0 outside the rectangle.
	[[nodiscard]] uint8_t at(int32_t px, int32_t py) const
	{
		if (px < x || py < y || px >= x + width || py >= y + height)
			return 0;
		return bytes[static_cast<size_t>(py - y) * static_cast<size_t>(width) + static_cast<size_t>(px - x)];
	}
};

/// Where the coverage decoder of a frame stands: its rows go from the bottom row upward, each left to
/// right; the frame's top-left pixel lands at the origin.
struct CoverageDecodeState {
	int32_t row = 0;
	int32_t frameWidth = 0;
	int32_t column = 0;
	int32_t originX = 0;
	int32_t originY = 0;
};

/// Marks a run of `length` opaque pixels in the mask (the parts inside its rectangle) and advances the
/// position, continuing on the row above at a row's end and stopping above the top row.
void MarkCoverageRun(uint32_t length, CoverageDecodeState &state, CoverageMask &mask);

/// Every covered pixel of `inner` is covered in `outer`.
[[nodiscard]] bool CoverageIncludes(const CoverageMask &outer, const CoverageMask &inner);

/// Removes the non-empty entries (each with a `coverage` mask) whose rectangle lies inside the mask's
/// rectangle (edges may coincide) and whose covered pixels it covers; the kept ones move to the front in
/// their order. Returns the new end.
template <typename Iterator>
Iterator PruneCoveredEntries(Iterator first, Iterator last, const CoverageMask &drawn)
{
	return std::remove_if(first, last, [&](const auto &entry) {
		const CoverageMask &c = entry.coverage;
		return !c.empty() && c.x >= drawn.x && c.y >= drawn.y && drawn.x + drawn.width >= c.x + c.width && drawn.y + drawn.height >= c.y + c.height
		    && CoverageIncludes(drawn, c);
	});
}

/// Removes the non-empty entries whose rectangle intersects the given non-empty one (touching edges do
/// not intersect); an empty rectangle removes nothing. Returns the new end.
template <typename Iterator>
Iterator PruneOverlappingEntries(Iterator first, Iterator last, int32_t x, int32_t y, int32_t width, int32_t height)
{
	if (width <= 0 || height <= 0)
		return last;
	return std::remove_if(first, last, [&](const auto &entry) {
		const CoverageMask &c = entry.coverage;
		return !c.empty() && x < c.x + c.width && c.x < x + width && y < c.y + c.height && c.y < y + height;
	});
}

/// Erases the entries keyed lo <= key < hi; the number erased.
template <typename Value>
size_t EraseEntriesInAddressRange(std::map<uint64_t, Value> &entries, uint64_t lo, uint64_t hi)
{
	if (lo >= hi)
		return 0;
	const auto from = entries.lower_bound(lo);
	const auto to = entries.lower_bound(hi);
	const auto erased = static_cast<size_t>(std::distance(from, to));
	entries.erase(from, to);
	return erased;
}

} // namespace morvellian
