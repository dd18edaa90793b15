#pragma once
// The text and interface drawing flags (font size, colour, alignment). Least: only the colours that the
// item code chooses and the centring that the game messages ask for are named here until the text
// renderer defines the whole set.
#include <cstdint>

namespace morvellian {

enum class UiFlags : uint32_t {
	None = 0,
	AlignCenter = 0x100,
	ColorWhite = 0x10000,
	ColorWhitegold = 0x20000,
	ColorRed = 0x40000,
	ColorBlue = 0x80000,
	ColorGold = 0x100000,
};

} // namespace morvellian
