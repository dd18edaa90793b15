#pragma once
// Renumbering of kept dungeon frames: after the level piece loader dropped the frames no piece uses, the
// kept frames are numbered 1, 2, 3 ... in their old order. The table holds runs: a kept frame f becomes
// f - s, where s is the shift of the first entry whose frame is greater than f; frame 0 stays 0.
#include <cstdint>
#include <span>
#include <vector>

namespace morvellian {

struct FrameShift {
	uint16_t frame;
	uint16_t shift;

	bool operator==(const FrameShift &) const = default;
};

/// The table for the kept frames, given in ascending order, each once and at least 1. Only the leading
/// 16-bit frame number of each record is read. Empty when the frames are 1 to n already; otherwise the
/// last entry has frame 0xFFFF and carries the total shift.
template <typename Record>
std::vector<FrameShift> ComputeFrameShifts(std::span<const Record> frames);

/// The same on bare frame numbers.
std::vector<FrameShift> ComputeFrameShifts(std::span<const uint16_t> frames);

/// The new number of a kept frame by the table.
uint16_t RenumberFrame(std::span<const FrameShift> shifts, uint16_t frame);

template <typename Record>
std::vector<FrameShift> ComputeFrameShifts(std::span<const Record> frames)
{
	std::vector<FrameShift> shifts;
	uint16_t previous = 0;
	uint16_t shift = 0;
	for (const Record &record : frames) {
		const auto frame = static_cast<uint16_t>(record.frame);
		const auto gap = static_cast<uint16_t>(frame - previous - 1);
		if (gap != 0)
			shifts.push_back({ frame, shift });
		shift = static_cast<uint16_t>(shift + gap);
		previous = frame;
	}
	if (shift != 0)
		shifts.push_back({ 0xFFFF, shift });
	return shifts;
}

} // namespace morvellian
