/*
 * Turns a gamepad button index into display text: a plain short name, or a glyph for the Nintendo,
 * PlayStation and Xbox layouts. The glyph texts are computed at compile time from a table of byte
 * codes, so both lookups return views of static data that stay valid for the whole run. The label
 * lookup falls back to the name lookup when the layout or the button has no glyph.
 */
#include "options/controller_buttons.hpp"

#include <array>

namespace morvellian {

namespace {

constexpr std::array<std::string_view, 18> ButtonNames {
	"None", "Ignored", "LT", "RT", "A", "B", "X", "Y", "LS", "RS", "LB", "RB", "Start", "Select", "Up", "Down", "Left", "Right"
};

/// The glyphs of buttons 2 (LT) to 17 (Right), per branded layout, as UTF-8 of U+E000 + the value.
constexpr uint8_t FirstGlyphButton = 2;
constexpr std::array<std::array<uint8_t, 16>, 3> GlyphCodes { {
	{ 0x29, 0x2A, 0x25, 0x26, 0x24, 0x23, 0x3A, 0x44, 0x2B, 0x2C, 0x27, 0x28, 0x2D, 0x2F, 0x30, 0x2E },
	{ 0x06, 0x07, 0x02, 0x03, 0x01, 0x00, 0x17, 0x21, 0x08, 0x09, 0x04, 0x05, 0x0A, 0x0C, 0x0D, 0x0B },
	{ 0x4F, 0x50, 0x4B, 0x4C, 0x4A, 0x49, 0x5F, 0x69, 0x51, 0x52, 0x4D, 0x4E, 0x53, 0x55, 0x56, 0x54 },
} };

/// UTF-8 of U+E000 + code: EE, 80 | (code >> 6), 80 | (code & 3F).
constexpr std::array<std::array<std::array<char, 3>, 16>, 3> MakeGlyphTexts()
{
	std::array<std::array<std::array<char, 3>, 16>, 3> texts {};
	for (size_t layout = 0; layout < GlyphCodes.size(); ++layout) {
		for (size_t button = 0; button < GlyphCodes[layout].size(); ++button) {
			const unsigned codePoint = 0xE000U + GlyphCodes[layout][button];
			// For example, LT on layout 3 has 0x4F, so U+E04F becomes the bytes EE 81 8F.
			texts[layout][button] = { static_cast<char>(0xE0 | (codePoint >> 12)), static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
				static_cast<char>(0x80 | (codePoint & 0x3F)) };
		}
	}
	return texts;
}

constexpr auto GlyphTexts = MakeGlyphTexts();

} // namespace

std::string_view GetControllerButtonName(ControllerButton button)
{
	return button < ButtonNames.size() ? ButtonNames[button] : std::string_view("Unknown");
}

std::string_view GetControllerButtonLabel(uint8_t layout, ControllerButton button)
{
	if (layout >= GamepadLayoutNintendo && layout <= GamepadLayoutXbox && button >= FirstGlyphButton && button < ButtonNames.size()) {
		// Layout 1 uses row 0 and button 2 column 0, so Right (17) lands in the last column, 15.
		const std::array<char, 3> &glyph = GlyphTexts[layout - 1U][button - FirstGlyphButton];
		return { glyph.data(), glyph.size() };
	}
	return GetControllerButtonName(button);
}

} // namespace morvellian
