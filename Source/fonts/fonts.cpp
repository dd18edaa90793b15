/*
 * Turns UTF-8 text into palette pixels and measures it with the same glyph walk, so that layout
 * and drawing agree. Drawing calls cut their text into lines of coloured runs, and `DrawRuns`
 * aligns each line and draws it glyph by glyph, clipped to the surface. Glyphs come from a shared
 * page cache that fills on demand and is emptied by `UnloadFonts`. The runs are views into the
 * caller's text and are used up before the call returns.
 */
#include "fonts/fonts.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/blend_tables.hpp"
#include "engine/hd_capture.hpp"
#include "palette/blend_builder.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

// Both tables are read with the index from `FontSizeIndex`, so their order must match the values
// it returns.
constexpr std::array<int, FontSizeCount> NominalSizes { 12, 24, 30, 42, 46 };
constexpr std::array<int, FontSizeCount> LineHeights { 12, 26, 38, 42, 50 };

/// Coverage from which a glyph pixel takes the colour, and from which it is blended.
constexpr uint8_t SolidCoverage = 160;
constexpr uint8_t BlendCoverage = 64;

// `tried` with a null page records a failed load, which keeps a missing or malformed page from
// being looked up again for every glyph.
struct PageSlot {
	bool tried = false;
	std::unique_ptr<FontPage> page;
};
std::array<std::array<PageSlot, 256>, FontSizeCount> Pages;

struct TextColour {
	UiFlags flag;
	uint8_t r, g, b;
};
// clang-format off
constexpr TextColour TextColours[] {
	{ UiFlags::ColorUiGold, 207, 175, 102 }, { UiFlags::ColorUiSilver, 196, 196, 200 },
	{ UiFlags::ColorUiGoldDark, 140, 112, 62 }, { UiFlags::ColorUiSilverDark, 118, 118, 124 },
	{ UiFlags::ColorDialogWhite, 250, 250, 250 }, { UiFlags::ColorDialogYellow, 250, 222, 96 },
	{ UiFlags::ColorDialogRed, 222, 64, 52 }, { UiFlags::ColorYellow, 255, 232, 72 },
	{ UiFlags::ColorGold, 216, 184, 108 }, { UiFlags::ColorBlack, 0, 0, 0 },
	{ UiFlags::ColorWhite, 232, 232, 232 }, { UiFlags::ColorRed, 232, 72, 60 },
	{ UiFlags::ColorBlue, 112, 144, 240 }, { UiFlags::ColorOrange, 240, 144, 40 },
	{ UiFlags::ColorButtonface, 198, 172, 128 }, { UiFlags::ColorButtonpushed, 138, 118, 88 },
};
// clang-format on
constexpr TextColour DefaultColour { UiFlags::ColorWhitegold, 243, 229, 185 };

/// The glyph of a code point, or null when its size has none.
const FontGlyph *GlyphOf(int sizeIndex, char32_t codePoint)
{
	// A page number is the high byte of a 16-bit code point: U+20AC is entry 0xAC of page 0x20.
	// Anything above U+FFFF has no page.
	if (codePoint > 0xFFFF)
		return nullptr;
	const FontPage *page = GetFontPage(sizeIndex, static_cast<int>(codePoint >> 8));
	if (page == nullptr)
		return nullptr;
	const FontGlyph &glyph = page->glyphs[codePoint & 0xFF];
	return glyph.present ? &glyph : nullptr;
}

/// Calls `visit(glyph)` for every code point of one line (up to a line feed or the end); the bytes used.
template <typename Visit>
size_t ForEachGlyph(std::string_view text, int sizeIndex, Visit &&visit)
{
	size_t at = 0;
	while (at < text.size() && text[at] != '\n') {
		size_t length = 0;
		const char32_t codePoint = DecodeFirstUtf8CodePoint(text.substr(at), length);
		at += length;
		if (const FontGlyph *glyph = GlyphOf(sizeIndex, codePoint); glyph != nullptr)
			visit(*glyph);
	}
	return at;
}

/// The width of one line: the advances with the spacing between the glyphs, and their count.
std::pair<int, int> LineWidth(std::string_view line, int sizeIndex, int spacing)
{
	int advances = 0;
	int count = 0;
	ForEachGlyph(line, sizeIndex, [&](const FontGlyph &glyph) {
		advances += glyph.advance;
		++count;
	});
	// The spacing lies between glyphs only: advances of 7, 8 and 6 with spacing 1 give 21 + 2 =
	// 23. Without the test for 0, an empty line would get a width of minus one spacing.
	return { count == 0 ? 0 : advances + spacing * (count - 1), count };
}

void DrawGlyph(const Surface &out, const FontGlyph &glyph, int x, int y, uint8_t colour)
{
	// The table's row for the text colour, indexed below by the pixel already on the surface.
	const uint8_t *blend = BlendTable[colour];
	const int width = glyph.width;
	const int height = glyph.height;
	NoteSurfaceWritten(out, { x, y, width, height });
	// The glyph's columns and rows that lie within the region, found once for the whole glyph.
	const int firstColumn = std::max(0, -x);
	// Clips on both sides: a glyph 10 wide at x = -3 starts at column 3, and on a surface 5 wide
	// it ends before column 8, which fills pixels 0 to 4.
	const int endColumn = std::min(width, out.w() - x);
	const int firstRow = std::max(0, -y);
	const int endRow = std::min(height, out.h() - y);
	if (firstColumn >= endColumn)
		return;
	const uint8_t *bitmap = glyph.bitmap;
	for (int row = firstRow; row < endRow; ++row) {
		const uint8_t *coverage = bitmap + static_cast<size_t>(row) * width + firstColumn;
		uint8_t *pixels = out.at(x + firstColumn, y + row);
		for (int i = 0; i < endColumn - firstColumn; ++i) {
			const uint8_t cover = coverage[i];
			if (cover < BlendCoverage)
				continue;
			pixels[i] = cover >= SolidCoverage ? colour : blend[pixels[i]];
		}
	}
}

/// One stretch of text in one colour.
struct Run {
	std::string_view text;
	uint8_t colour;
};

/// Draws lines of runs (no run holds a line feed).
void DrawRuns(const Surface &out, const std::vector<std::vector<Run>> &lines, Rectangle rect, const TextRenderOptions &options)
{
	const int sizeIndex = FontSizeIndex(options.flags);
	// Only a negative value selects the font's own height; 0 is taken as given and puts all lines
	// on top of each other.
	const int lineHeight = options.lineHeight >= 0 ? options.lineHeight : LineHeights[sizeIndex];
	int y = rect.y;
	// Three lines of 26 in a height of 100 start 11 pixels down. Text taller than the rectangle
	// gets a negative shift and starts above it.
	if (HasAnyOf(options.flags, UiFlags::VerticalCenter))
		y += (rect.height - lineHeight * static_cast<int>(lines.size())) / 2;
	const bool outlined = HasAnyOf(options.flags, UiFlags::Outlined);
	const uint8_t black = outlined ? FindNearestPaletteColor(0, 0, 0) : 0;
	for (const std::vector<Run> &line : lines) {
		// Only the line's top is tested, so a line that starts inside the rectangle is drawn even
		// where it reaches below it.
		if (rect.height > 0 && y >= rect.y + rect.height)
			break;
		int advances = 0;
		int count = 0;
		for (const Run &run : line) {
			// Runs are measured without spacing, which is added once for the whole line below.
			// Measured with it, each run would leave out the gap to the next one.
			const auto [width, glyphs] = LineWidth(run.text, sizeIndex, 0);
			advances += width;
			count += glyphs;
		}
		int spacing = options.spacing;
		int width = count == 0 ? 0 : advances + spacing * (count - 1);
		if (HasAnyOf(options.flags, UiFlags::KerningFitSpacing) && width > rect.width && count > 1) {
			spacing = std::max(0, (rect.width - advances) / (count - 1));
			width = advances + spacing * (count - 1);
		}
		int x = rect.x;
		if (HasAnyOf(options.flags, UiFlags::AlignCenter))
			x += (rect.width - width) / 2;
		else if (HasAnyOf(options.flags, UiFlags::AlignRight))
			x += rect.width - width;
		// The baseline comes from page 0 for the whole line, so glyphs of different pages stand
		// level. Without that page it is four fifths of the line height, 20 for a height of 26.
		const int baseline = y + (GetFontPage(sizeIndex, 0) != nullptr ? GetFontPage(sizeIndex, 0)->baseline : lineHeight * 4 / 5);
		const int lineX = x;
		// Passes 0 to 3 draw the black copies and pass 4 the text itself, last so that no outline
		// covers a neighbouring glyph. Text without an outline starts at pass 4.
		for (int pass = outlined ? 0 : 4; pass <= 4; ++pass) {
			constexpr Point Offsets[] = { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 }, { 0, 0 } };
			int pen = lineX;
			for (const Run &run : line) {
				ForEachGlyph(run.text, sizeIndex, [&](const FontGlyph &glyph) {
					if (glyph.bitmap != nullptr)
						DrawGlyph(out, glyph, pen + glyph.left + Offsets[pass].x, baseline - glyph.top + Offsets[pass].y, pass < 4 ? black : run.colour);
					// The pen also moves for a glyph without a bitmap, which is how a space takes
					// up room.
					pen += glyph.advance + spacing;
				});
			}
		}
		// One pixel more on each side, to take in the outline.
		if (HdLightCapture.state == HdCaptureState::Overlay && width > 0)
			NoteHdOverlayPixel(out, { lineX - 1, y - 1, width + 2, lineHeight + 2 });
		y += lineHeight;
	}
}

/// The lines of a text in one colour.
std::vector<std::vector<Run>> SplitLines(std::string_view text, uint8_t colour)
{
	std::vector<std::vector<Run>> lines;
	size_t at = 0;
	while (true) {
		// `min` turns "not found" into the end of the text. A text that ends in a line feed yields
		// a last, empty line, which counts in vertical centring.
		const size_t end = std::min(text.find('\n', at), text.size());
		lines.push_back({ Run { text.substr(at, end - at), colour } });
		if (end >= text.size())
			break;
		at = end + 1;
	}
	return lines;
}

} // namespace

// The bits are tested from the smallest size up, so the smaller size wins when several are set.
int FontSizeIndex(UiFlags flags)
{
	const auto bits = static_cast<uint32_t>(flags);
	if ((bits & static_cast<uint32_t>(UiFlags::FontSize24)) != 0)
		return 1;
	if ((bits & static_cast<uint32_t>(UiFlags::FontSize30)) != 0)
		return 2;
	if ((bits & static_cast<uint32_t>(UiFlags::FontSize42)) != 0)
		return 3;
	if ((bits & static_cast<uint32_t>(UiFlags::FontSize46)) != 0)
		return 4;
	return 0;
}

int NominalFontSize(int sizeIndex)
{
	return NominalSizes[sizeIndex >= 0 && sizeIndex < FontSizeCount ? sizeIndex : 0];
}

const FontPage *GetFontPage(int sizeIndex, int page)
{
	if (sizeIndex < 0 || sizeIndex >= FontSizeCount || page < 0 || page > 255)
		return nullptr;
	PageSlot &slot = Pages[sizeIndex][page];
	if (slot.tried)
		return slot.page.get();
	// Set before the load so that each way out below, failures included, counts as the one
	// attempt.
	slot.tried = true;
	const std::string name = fmt::format("fonts\\{}-{:02x}.skf", NominalSizes[sizeIndex], page);
	// A page that does not exist is an ordinary case and returns without a log entry; only one
	// that is found but fails is logged.
	if (!OpenAssetFile(name).found())
		return nullptr;
	size_t size = 0;
	std::expected<std::unique_ptr<uint8_t[]>, std::string> file = ReadWholeFile<uint8_t>(name, &size);
	if (!file) {
		LogWarn("Font page {} cannot be read: {}", name, file.error());
		return nullptr;
	}
	std::expected<FontPage, std::string> parsed = ParseFontPage(std::move(*file), size, static_cast<uint16_t>(NominalSizes[sizeIndex]), static_cast<uint16_t>(page));
	if (!parsed) {
		LogWarn("Font page {} is left out: {}", name, parsed.error());
		return nullptr;
	}
	slot.page = std::make_unique<FontPage>(std::move(*parsed));
	return slot.page.get();
}

namespace {

uint32_t fontGeneration = 0;

} // namespace

// Pointers from `GetFontPage` and the glyphs behind them dangle after this call. Clearing `tried`
// as well lets pages that were missing be looked up again.
void UnloadFonts()
{
	for (auto &size : Pages)
		for (PageSlot &slot : size)
			slot = {};
	fontGeneration++;
}

uint32_t FontGeneration()
{
	return fontGeneration;
}

// The result is an index into the palette at the time of the call, so it must be fetched again
// after the palette changes.
uint8_t TextColourIndex(UiFlags flags)
{
	for (const TextColour &colour : TextColours) {
		if (HasAnyOf(flags, colour.flag))
			return FindNearestPaletteColor(colour.r, colour.g, colour.b);
	}
	return FindNearestPaletteColor(DefaultColour.r, DefaultColour.g, DefaultColour.b);
}

void DrawString(const Surface &out, std::string_view text, Rectangle rect, TextRenderOptions options)
{
	if (out.surface == nullptr || text.empty())
		return;
	DrawRuns(out, SplitLines(text, TextColourIndex(options.flags)), rect, options);
}

void DrawStringWithColors(const Surface &out, std::string_view format, std::span<const ColouredText> arguments, Rectangle rect,
    TextRenderOptions options)
{
	if (out.surface == nullptr)
		return;
	const uint8_t plain = TextColourIndex(options.flags);
	std::vector<std::vector<Run>> lines(1);
	// The first piece joins the line being built and each line feed opens a new one, so an
	// argument may span several lines.
	const auto add = [&](std::string_view text, uint8_t colour) {
		while (true) {
			const size_t end = std::min(text.find('\n'), text.size());
			lines.back().push_back({ text.substr(0, end), colour });
			if (end >= text.size())
				return;
			lines.emplace_back();
			text.remove_prefix(end + 1);
		}
	};
	size_t next = 0;
	size_t at = 0;
	while (at < format.size()) {
		const size_t place = format.find("{}", at);
		// Once the arguments are used up, a "{}" that is left is drawn as plain text. Arguments
		// beyond the last place are ignored.
		if (place == std::string_view::npos || next >= arguments.size()) {
			add(format.substr(at), plain);
			break;
		}
		add(format.substr(at, place - at), plain);
		add(arguments[next].text, TextColourIndex(arguments[next].colour));
		++next;
		at = place + 2;
	}
	DrawRuns(out, lines, rect, options);
}

// Works row by row, with the selection's background first and the caret over it. The whole text is
// drawn at the end so that the background does not hide it.
void DrawEditText(const Surface &out, std::string_view text, Rectangle rect, TextRenderOptions options, EditTextMarks marks)
{
	if (out.surface == nullptr)
		return;
	const int sizeIndex = FontSizeIndex(options.flags);
	const int lineHeight = options.lineHeight >= 0 ? options.lineHeight : LineHeights[sizeIndex];
	// Where the glyph at a byte of a line starts: the advances before it, each followed by the spacing.
	const auto penAt = [&](std::string_view line, std::size_t bytes) {
		const std::string_view before = line.substr(0, std::min(bytes, line.size()));
		// The spacing after the last glyph is added because the next glyph starts behind it:
		// advances of 7 and 8 with spacing 1 give 16 + 1 = 17, where `DrawRuns` has its pen.
		return before.empty() ? 0 : MeasureTextWidth(before, sizeIndex, options.spacing) + options.spacing;
	};
	const std::size_t selectionStart = std::min(marks.selectionStart, marks.selectionEnd);
	const std::size_t selectionEnd = std::max(marks.selectionStart, marks.selectionEnd);
	std::size_t lineStart = 0;
	// `<=` gives an empty text, or the end of one that closes with a line feed, a row of its own
	// for the caret.
	for (int row = 0; lineStart <= text.size(); ++row) {
		const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
		const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
		const int top = rect.y + row * lineHeight;
		if (rect.height > 0 && top >= rect.y + rect.height)
			break;
		// The selection is cut to each row: bytes 2 to 6 of "abc\ndefg" mark "c" in the first row
		// and "de" in the second. A row where nothing of width is selected gets no background.
		if (selectionStart < selectionEnd && selectionStart <= lineEnd && selectionEnd > lineStart) {
			const int from = penAt(line, selectionStart > lineStart ? selectionStart - lineStart : 0);
			const int to = penAt(line, std::min(selectionEnd, lineEnd) - lineStart);
			if (to > from)
				FillSurfaceRectRows(out, rect.x + from, top, to - from, lineHeight, marks.highlight);
		}
		// A position at a line feed belongs to the row it ends, and the next row starts one byte
		// later, so the caret appears in one row only.
		if (marks.cursor >= lineStart && marks.cursor <= lineEnd)
			DrawString(out, "|", { rect.x + penAt(line, marks.cursor - lineStart), top, rect.width, 0 }, { .flags = options.flags, .spacing = options.spacing, .lineHeight = lineHeight });
		lineStart = lineEnd + 1;
	}
	DrawString(out, text, rect, options);
}

int MeasureTextWidth(std::string_view text, int sizeIndex, int spacing)
{
	// A bad index measures 0 here, while `NominalFontSize` and `GetTextLineHeight` fall back to
	// index 0.
	if (sizeIndex < 0 || sizeIndex >= FontSizeCount)
		return 0;
	return LineWidth(text, sizeIndex, spacing).first;
}

int GetTextLineHeight(std::string_view text, int sizeIndex)
{
	(void)text;
	return LineHeights[sizeIndex >= 0 && sizeIndex < FontSizeCount ? sizeIndex : 0];
}

std::string WordWrapText(std::string_view text, int width, int sizeIndex, int spacing)
{
	// Between two words: the space glyph with the letter spacing on both sides of it.
	const int gap = MeasureTextWidth(" ", sizeIndex, spacing) + 2 * spacing;
	return WordWrapText(
	    text, width, [&](std::string_view word) { return MeasureTextWidth(word, sizeIndex, spacing); }, gap);
}

// Fills each line greedily and changes only separators. Two spaces in a row enclose an empty word,
// which is measured and joined like any other, so repeated spaces are kept except where a line
// breaks.
std::string WordWrapText(std::string_view text, int width, FunctionRef<int(std::string_view)> measure, int gap)
{
	std::string wrapped;
	int lineWidth = -1; // -1: the line is empty
	size_t at = 0;
	while (at <= text.size()) {
		const size_t end = std::min(text.find_first_of(" \n", at), text.size());
		const std::string_view word = text.substr(at, end - at);
		const int wordWidth = measure(word);
		if (lineWidth < 0) {
			lineWidth = wordWidth;
		} else if (lineWidth + gap + wordWidth <= width) {
			// With a width of 100, a line of 60 and a gap of 7, a word of 33 just fits, and one of
			// 34 goes to the next line.
			wrapped.push_back(' ');
			lineWidth += gap + wordWidth;
		} else {
			wrapped.push_back('\n');
			lineWidth = wordWidth;
		}
		wrapped.append(word);
		if (end < text.size() && text[end] == '\n') {
			// The text's own line feed is kept, and the next word then starts the line without a
			// separator.
			wrapped.push_back('\n');
			lineWidth = -1;
		}
		at = end + 1;
	}
	return wrapped;
}

} // namespace morvellian
