#pragma once
// The classic game's sprite files converted to CLX: CEL (literal and transparent runs) and CL2 (with fill
// runs as well). Both come as one frame list or as a sheet of lists behind a table of list offsets; the
// data is a plain list when the value at byte 4 v + 4 (v its first 32-bit value) equals its size.
//
// Frame widths are not stored in the files; the caller gives one width for every frame or a table of
// widths, one per frame. A frame's rows run from the bottom up and its runs may flow from one row into
// the next; the output cuts opaque runs at the row ends, as the core's sprite check and blitters want.
//
// Files come from the player's own data, so nothing in them is trusted: an offset outside the data, a
// frame whose header or runs reach past its end, a frame without a width, or one taller than 65535 rows
// gives a text naming what is wrong and the list and frame, and nothing is read past the data.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "render/clx_sprite.hpp"

namespace morvellian {

/// One width for every frame, or a table of widths (frame i takes entry i; frames beyond the table take
/// its last entry).
class ClxFrameWidths {
public:
	ClxFrameWidths(uint16_t width)
	    : single_(width)
	{
	}
	ClxFrameWidths(std::span<const uint16_t> widths)
	    : table_(widths)
	{
	}
	[[nodiscard]] uint16_t at(size_t frame) const
	{
		if (table_.empty())
			return single_;
		return table_[std::min(frame, table_.size() - 1)];
	}

private:
	uint16_t single_ = 0;
	std::span<const uint16_t> table_;
};

/// Appends the CLX form of CEL data to `out` (which should be empty); returns the number of lists of a
/// sheet, 0 for a plain list. A frame that starts with the 16-bit value 10 carries a 10-byte row table,
/// which is skipped.
std::expected<uint16_t, std::string> ConvertCelToClx(const uint8_t *data, size_t size, ClxFrameWidths widths, std::vector<uint8_t> &out);

/// As `ConvertCelToClx` for CL2 data; every frame starts with a header whose first 16-bit value is the
/// header's size.
std::expected<uint16_t, std::string> ConvertCl2ToClx(const uint8_t *data, size_t size, ClxFrameWidths widths, std::vector<uint8_t> &out);

} // namespace morvellian
