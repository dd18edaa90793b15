#pragma once
// The game's fonts, read from the font pages of fonts.mpq (fonts\<size>-<page>.skf) and measured and
// drawn on the core's 8-bit surfaces.
//
// Five sizes: the index of the measuring calls 0 to 4 names 12, 24, 30, 42 and 46; `UiFlags` name them
// by their size bits (no size bit, and the dialog size, is 12). Pages are read on first use and kept
// until `UnloadFonts` (a language change drops them, as another language may bring its own pages); a
// page that is missing means that its code points have no glyph in that size, and a malformed page counts
// as missing (said once in the log).
//
// Drawing: each `UiFlags` colour has an RGB value, drawn as its nearest colour of the current palette;
// glyph pixels of coverage 160 or more take it, coverage 64 to 159 blends it with what lies under them
// through the palette's blend table, lower coverage is left out. `Outlined` draws the text in black one
// pixel left, right, up and down first.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/surface.hpp"
#include "fonts/font_page.hpp"
#include "text/ui_flags.hpp"
#include "utils/function_ref.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

inline constexpr int FontSizeCount = 5;

/// The font size index (0-4) of the flags' size bits.
[[nodiscard]] int FontSizeIndex(UiFlags flags);
/// The nominal size (12, 24, 30, 42, 46) of an index; index 0 for one outside 0-4.
[[nodiscard]] int NominalFontSize(int sizeIndex);

/// The page of code points page * 256 ... page * 256 + 255 of the size, or null when there is none.
[[nodiscard]] const FontPage *GetFontPage(int sizeIndex, int page);
/// Drops every page read so far.
void UnloadFonts();
/// Counts the `UnloadFonts` calls: text laid out with the fonts of another count may measure otherwise now.
[[nodiscard]] uint32_t FontGeneration();

/// The palette index a text colour is drawn in (the first colour bit in the table order; whitegold when
/// none is set).
[[nodiscard]] uint8_t TextColourIndex(UiFlags flags);

struct TextRenderOptions {
	UiFlags flags = UiFlags::None;
	int spacing = 1;
	/// -1: the font's line height.
	int lineHeight = -1;
};

/// Draws UTF-8 text (lines split at line feeds) inside the rectangle, relative to the surface's region:
/// left, centred or right-aligned, from the top or centred vertically; a height of 0 sets no vertical
/// limit. `KerningFitSpacing` narrows the letter spacing of a line wider than the rectangle (down to 0).
void DrawString(const Surface &out, std::string_view text, Rectangle rect, TextRenderOptions options = {});

/// One argument of `DrawStringWithColors` and its colour.
struct ColouredText {
	std::string text;
	UiFlags colour;
};
/// Puts the arguments into the format's "{}" places in order and draws the result as `DrawString` does,
/// every argument in its own colour and the rest in the options' colour.
void DrawStringWithColors(const Surface &out, std::string_view format, std::span<const ColouredText> arguments, Rectangle rect,
    TextRenderOptions options = {});

/// The caret and the selection of an edit field, as byte positions of its text.
struct EditTextMarks {
	std::size_t cursor = 0;
	std::size_t selectionStart = 0;
	std::size_t selectionEnd = 0;
	/// The palette colour behind the selected text.
	uint8_t highlight = 0;
};
/// An edit field's text drawn from the left as `DrawString` draws it, over its selection's background,
/// with a caret ("|") before the byte of the cursor.
void DrawEditText(const Surface &out, std::string_view text, Rectangle rect, TextRenderOptions options, EditTextMarks marks);

/// The pixel width of the text's first line in the size with that letter spacing.
[[nodiscard]] int MeasureTextWidth(std::string_view text, int sizeIndex, int spacing = 1);
/// The line height of the size.
[[nodiscard]] int GetTextLineHeight(std::string_view text, int sizeIndex);
/// The text with line feeds put in at spaces so that no line is wider than `width` where that can be
/// avoided (a word wider than the width keeps a line of its own).
[[nodiscard]] std::string WordWrapText(std::string_view text, int width, int sizeIndex, int spacing = 1);
/// As above, with the width of a word and of the gap between two words given by the caller.
[[nodiscard]] std::string WordWrapText(std::string_view text, int width, FunctionRef<int(std::string_view)> measure, int gap);

} // namespace morvellian
