/*
 * Records which pixels a sprite frame covers and compares two such records. The caller feeds the
 * runs of one frame through a shared decode state, so each run starts where the last one stopped.
 */
#include "hd_packs/sprite_coverage.hpp"

namespace morvellian {

// With frameWidth 4, row 1, column 3 and length 3, one pixel is marked at the end of row 1 and two
// at the start of row 0, leaving row 0, column 2.
void MarkCoverageRun(uint32_t length, CoverageDecodeState &state, CoverageMask &mask)
{
	// Signed 64 bits hold every uint32_t length.
	int64_t left = length;
	while (left > 0 && state.row >= 0 && state.frameWidth > 0) {
		// A column past the row's end (never left by this routine) starts the row above, so the run
		// always advances.
		if (state.column < 0 || state.column >= state.frameWidth) {
			state.column = 0;
			--state.row;
			continue;
		}
		const int32_t take = static_cast<int32_t>(std::min<int64_t>(state.frameWidth - state.column, left));
		const int32_t maskRow = state.row + state.originY;
		if (maskRow >= mask.y && maskRow < mask.y + mask.height) {
			const int32_t lo = std::max(state.column + state.originX, mask.x);
			const int32_t hi = std::min(state.column + state.originX + take, mask.x + mask.width);
			if (lo < hi) {
				uint8_t *row = mask.bytes.data() + static_cast<size_t>(maskRow - mask.y) * static_cast<size_t>(mask.width);
				std::fill(row + (lo - mask.x), row + (hi - mask.x), uint8_t { 1 });
			}
		}
		state.column += take;
		if (state.column >= state.frameWidth) {
			state.column = 0;
			--state.row;
		}
		left -= take;
	}
}

// An empty `inner` is included in anything.
bool CoverageIncludes(const CoverageMask &outer, const CoverageMask &inner)
{
	for (int32_t row = 0; row < inner.height; ++row) {
		for (int32_t column = 0; column < inner.width; ++column) {
			if (inner.bytes[static_cast<size_t>(row) * static_cast<size_t>(inner.width) + static_cast<size_t>(column)] != 0
			    && outer.at(inner.x + column, inner.y + row) == 0)
				return false;
		}
	}
	return true;
}

} // namespace morvellian
