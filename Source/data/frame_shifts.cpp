/*
 * Builds and applies the shift table; bare numbers are wrapped in BareFrame because the template
 * reads a frame member.
 */
#include "data/frame_shifts.hpp"

#include <algorithm>

namespace morvellian {

namespace {

struct BareFrame {
	uint16_t frame;
};

} // namespace

std::vector<FrameShift> ComputeFrameShifts(std::span<const uint16_t> frames)
{
	std::vector<BareFrame> records;
	records.reserve(frames.size());
	for (uint16_t frame : frames)
		records.push_back({ frame });
	return ComputeFrameShifts(std::span<const BareFrame>(records));
}

uint16_t RenumberFrame(std::span<const FrameShift> shifts, uint16_t frame)
{
	// Kept frames 1, 2, 5 give {5, 0} and {0xFFFF, 2}: 2 stays 2, and 5 becomes 3.
	const auto it = std::upper_bound(shifts.begin(), shifts.end(), frame, [](uint16_t f, const FrameShift &entry) { return f < entry.frame; });
	if (it == shifts.end())
		return frame;
	return static_cast<uint16_t>(frame - it->shift);
}

} // namespace morvellian
