// The renumbering table of kept dungeon frames.
#include <vector>

#include <gtest/gtest.h>

#include "data/frame_shifts.hpp"

namespace morvellian {

// Checks the table that maps kept frame numbers to consecutive ones: ComputeFrameShifts builds it
// and RenumberFrame applies it. PrintTo makes failures readable and has to stay outside the
// unnamed namespace, where GoogleTest finds it through the type's own namespace.
void PrintTo(const FrameShift &shift, std::ostream *out)
{
	*out << "(" << shift.frame << ", " << shift.shift << ")";
}

namespace {

TEST(FrameShiftsTest, RunsRenumberTheKeptFramesFromOne)
{
	struct Case {
		std::vector<uint16_t> frames;
		std::vector<FrameShift> table;
	};
	// A shift applies to frames below its entry's number. For 1, 2, 5, 6, 9 the entry { 9, 2 }
	// covers 5 to 8, so 6 becomes 4, and the closing 0xFFFF entry turns 9 into 5. Frames already
	// numbered from 1 without gaps need no table.
	const std::vector<Case> cases {
		{ {}, {} },
		{ { 1, 2, 3, 4 }, {} },
		{ { 7 }, { { 7, 0 }, { 0xFFFF, 6 } } },
		{ { 3, 4 }, { { 3, 0 }, { 0xFFFF, 2 } } },
		{ { 1, 2, 5, 6, 9 }, { { 5, 0 }, { 9, 2 }, { 0xFFFF, 4 } } },
		{ { 2, 4000 }, { { 2, 0 }, { 4000, 1 }, { 0xFFFF, 3998 } } },
	};
	for (const Case &c : cases) {
		const std::vector<FrameShift> table = ComputeFrameShifts(std::span<const uint16_t>(c.frames));
		EXPECT_EQ(table, c.table);
		for (std::size_t i = 0; i < c.frames.size(); ++i)
			EXPECT_EQ(RenumberFrame(table, c.frames[i]), i + 1) << "frame " << c.frames[i];
		// Frame 0 stays 0 with every table, including the empty one.
		EXPECT_EQ(RenumberFrame(table, 0), 0);
	}
}

TEST(FrameShiftsTest, ReadsOnlyTheLeadingFrameNumberOfARecord)
{
	struct Record {
		uint16_t frame;
		uint16_t flags;
		uint32_t offset;
	};
	// The flags hold 0xFFFF and 1 so that reading them as frame numbers would change the table.
	const std::vector<Record> records { { 2, 0xFFFF, 9 }, { 3, 1, 10 } };
	const std::vector<FrameShift> table = ComputeFrameShifts(std::span<const Record>(records));
	EXPECT_EQ(table, (std::vector<FrameShift> { { 2, 0 }, { 0xFFFF, 1 } }));
}

} // namespace
} // namespace morvellian
