#pragma once
// The 32-bit flag set of text and interface drawing: the font size, one colour, the alignment and the
// element state. The values are the ones scripts see.
#include <cstdint>

#include "utils/enum_flags.hpp"

namespace morvellian {

enum class UiFlags : uint32_t {
	None = 0,
	FontSize12 = 1 << 0,
	FontSize24 = 1 << 1,
	FontSize30 = 1 << 2,
	FontSize42 = 1 << 3,
	FontSize46 = 1 << 4,
	FontSizeDialog = 1 << 5,
	ColorUiGold = 1 << 6,
	ColorUiSilver = 1 << 7,
	ColorUiGoldDark = 1 << 8,
	ColorUiSilverDark = 1 << 9,
	ColorDialogWhite = 1 << 10,
	ColorDialogYellow = 1 << 11,
	ColorDialogRed = 1 << 12,
	ColorYellow = 1 << 13,
	ColorGold = 1 << 14,
	ColorBlack = 1 << 15,
	ColorWhite = 1 << 16,
	ColorWhitegold = 1 << 17,
	ColorRed = 1 << 18,
	ColorBlue = 1 << 19,
	ColorOrange = 1 << 20,
	ColorButtonface = 1 << 21,
	ColorButtonpushed = 1 << 22,
	AlignCenter = 1 << 23,
	AlignRight = 1 << 24,
	VerticalCenter = 1 << 25,
	KerningFitSpacing = 1 << 26,
	ElementDisabled = 1 << 27,
	ElementHidden = 1 << 28,
	PentaCursor = 1 << 29,
	Outlined = 1 << 30,
	NeedsNextElement = 1U << 31,
};

/// The font size bits.
inline constexpr uint32_t UiFlagsFontSizes = 0x3F;
/// The colour bits.
inline constexpr uint32_t UiFlagsColors = 0x7FFFC0;

[[nodiscard]] constexpr UiFlags operator|(UiFlags a, UiFlags b)
{
	return static_cast<UiFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
[[nodiscard]] constexpr UiFlags operator&(UiFlags a, UiFlags b)
{
	return static_cast<UiFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr UiFlags &operator|=(UiFlags &a, UiFlags b)
{
	return a = a | b;
}
/// The flag set holds every bit of `test`.
[[nodiscard]] constexpr bool HasAllOf(UiFlags flags, UiFlags test)
{
	return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(test)) == static_cast<uint32_t>(test);
}

} // namespace morvellian
