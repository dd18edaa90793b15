// The coverage mask's run marker and the filters of the drawn-region lists.
#include "hd_packs/sprite_coverage.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

CoverageMask Mask(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t fill = 0)
{
	return { x, y, width, height, std::vector<uint8_t>(static_cast<size_t>(std::max(width, 0) * std::max(height, 0)), fill) };
}

/// The mask's rows as text, '#' for covered.
std::vector<std::string> Rows(const CoverageMask &mask)
{
	std::vector<std::string> rows;
	for (int32_t y = 0; y < mask.height; ++y) {
		std::string row;
		for (int32_t x = 0; x < mask.width; ++x)
			row += mask.bytes[static_cast<size_t>(y * mask.width + x)] != 0 ? '#' : '.';
		rows.push_back(row);
	}
	return rows;
}

TEST(SpriteCoverage, RunsWrapToTheRowAboveAndStopAtTheTop)
{
	// A 4 x 3 frame at the mask's origin, decoded from its bottom row.
	CoverageMask mask = Mask(0, 0, 4, 3);
	CoverageDecodeState state { 2, 4, 1, 0, 0 };
	MarkCoverageRun(5, state, mask);
	EXPECT_EQ(Rows(mask), (std::vector<std::string> { "....", "##..", ".###" }));
	EXPECT_EQ(state.row, 1);
	EXPECT_EQ(state.column, 2);
	// A run past the top row stops there.
	MarkCoverageRun(100, state, mask);
	EXPECT_EQ(Rows(mask), (std::vector<std::string> { "####", "####", ".###" }));
	EXPECT_EQ(state.row, -1);

	// Outside the mask's rectangle nothing is marked, but the position still moves.
	CoverageMask small = Mask(10, 10, 2, 2);
	CoverageDecodeState away { 0, 4, 0, 0, 0 };
	MarkCoverageRun(3, away, small);
	EXPECT_EQ(Rows(small), (std::vector<std::string> { "..", ".." }));
	EXPECT_EQ(away.column, 3);
	// A frame overlapping the mask's left edge is clipped to it.
	CoverageMask clipped = Mask(2, 0, 3, 1);
	CoverageDecodeState overlap { 0, 6, 0, 0, 0 };
	MarkCoverageRun(4, overlap, clipped);
	EXPECT_EQ(Rows(clipped), (std::vector<std::string> { "##." }));
}

struct Entry {
	CoverageMask coverage;
	int id;
};

/// The ids of the kept entries, in their order.
std::vector<int> Ids(std::vector<Entry> &entries, std::vector<Entry>::iterator end)
{
	std::vector<int> ids;
	for (auto it = entries.begin(); it != end; ++it)
		ids.push_back(it->id);
	return ids;
}

TEST(SpriteCoverage, AnEntryGoesOnlyWhenANewDrawCoversEveryPixelOfIt)
{
	CoverageMask drawn = Mask(0, 0, 4, 4, 1);
	drawn.bytes[0] = 0;
	CoverageMask partly = Mask(0, 0, 4, 4);
	partly.bytes[0] = 1;
	CoverageMask elsewhere = Mask(1, 1, 2, 2, 1);
	CoverageMask outside = Mask(3, 3, 2, 2, 1);
	std::vector<Entry> entries {
		{ Mask(0, 0, 4, 4, 0), 1 }, // same rectangle, nothing covered: hidden
		{ partly, 2 },              // its one pixel is the one the new draw leaves out
		{ elsewhere, 3 },           // inside and covered
		{ outside, 4 },             // reaches beyond the rectangle
		{ Mask(0, 0, 0, 4), 5 },    // empty entries stay
	};
	const auto end = PruneCoveredEntries(entries.begin(), entries.end(), drawn);
	EXPECT_EQ(Ids(entries, end), (std::vector<int> { 2, 4, 5 }));
}

TEST(SpriteCoverage, OverlapRemovesIntersectingEntriesButNotTouchingOnes)
{
	std::vector<Entry> entries {
		{ Mask(0, 0, 2, 2), 1 }, // inside
		{ Mask(4, 0, 2, 2), 2 }, // touches the right edge
		{ Mask(0, 4, 2, 2), 3 }, // touches the bottom edge
		{ Mask(3, 3, 5, 5), 4 }, // overlaps one pixel
		{ Mask(1, 1, 0, 0), 5 }, // empty
	};
	std::vector<Entry> copy = entries;
	const auto end = PruneOverlappingEntries(entries.begin(), entries.end(), 0, 0, 4, 4);
	EXPECT_EQ(Ids(entries, end), (std::vector<int> { 2, 3, 5 }));
	const auto none = PruneOverlappingEntries(copy.begin(), copy.end(), 0, 0, 0, 4);
	EXPECT_EQ(none, copy.end());
}

TEST(SpriteCoverage, FreedAddressRangesDropTheirEntries)
{
	std::map<uint64_t, int> entries { { 0x1000, 1 }, { 0x1004, 2 }, { 0x1FFF, 3 }, { 0x2000, 4 } };
	EXPECT_EQ(EraseEntriesInAddressRange(entries, 0x1004, 0x1004), 0U);
	EXPECT_EQ(EraseEntriesInAddressRange(entries, 0x1004, 0x2000), 2U);
	EXPECT_EQ(entries.size(), 2U);
	EXPECT_TRUE(entries.contains(0x1000));
	EXPECT_TRUE(entries.contains(0x2000));
}

} // namespace
} // namespace morvellian
