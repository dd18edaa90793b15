// The game fonts: pages made by the generator are read, measured and drawn; malformed pages count as
// missing; alignment, outline, letter spacing, wrapping and clipping on an 8-bit surface.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "engine/assets.hpp"
#include "engine/blend_tables.hpp"
#include "font_pages.hpp"
#include "fonts/fonts.hpp"
#include "palette/blend_builder.hpp"

namespace morvellian {
namespace {

// The suite setup and the page tool test both read this font and fail if it is not installed at
// this path.
constexpr const char *Font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// A grey ramp palette with a few strong colours; blend tables built from it.
std::array<SDL_Color, 256> TestPalette()
{
	std::array<SDL_Color, 256> palette;
	// Index i is grey level i, so 0 is black and 255 white; the tests can then recognise colours
	// by their index.
	for (int i = 0; i < 256; ++i)
		palette[i] = SDL_Color { static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 255 };
	// The two strong colours replace the greys at 200 and 201, and the tests count pixels with
	// exactly these indices.
	palette[200] = SDL_Color { 216, 184, 108, 255 }; // the gold of the text
	palette[201] = SDL_Color { 232, 72, 60, 255 };   // red
	return palette;
}

// The pages are written once for the suite, while each test gets a fresh 200 by 80 surface filled
// with index 30. That index serves as background: whatever differs from it counts as drawn.
class FontsTest : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		// The process id in the name keeps test processes that run at the same time out of each
		// other's folder.
		folder = std::filesystem::temp_directory_path() / ("sk-fonts-" + std::to_string(::getpid()));
		std::filesystem::create_directories(folder);
		auto written = font_pages::write_pages(Font, folder, { 12, 24, 46 }, { 0x00, 0x04 });
		ASSERT_TRUE(written.has_value()) << written.error();
		// Three sizes times two pages make six files.
		ASSERT_EQ(*written, 6);
	}
	static void TearDownTestSuite() { std::filesystem::remove_all(folder); }
	void SetUp() override
	{
		previous = OverrideFolders;
		OverrideFolders = { folder.string() + "/" };
		// Drops pages that are already loaded, so that the next use reads them from the test
		// folder.
		UnloadFonts();
		const std::array<SDL_Color, 256> palette = TestPalette();
		GenerateBlendTables(palette, -1, -1);
		sdl = SDL_CreateRGBSurfaceWithFormat(0, 200, 80, 8, SDL_PIXELFORMAT_INDEX8);
		// Rows may be padded, so the fill covers pitch times height rather than width times
		// height.
		std::fill_n(static_cast<uint8_t *>(sdl->pixels), sdl->pitch * sdl->h, uint8_t { 30 });
	}
	void TearDown() override
	{
		SDL_FreeSurface(sdl);
		// Unloading here keeps pages of the test folder from staying in memory for whatever runs
		// next.
		UnloadFonts();
		OverrideFolders = previous;
	}
	uint8_t At(int x, int y) const { return static_cast<uint8_t *>(sdl->pixels)[y * sdl->pitch + x]; }
	/// The bounding box of every pixel that is not the background.
	Rectangle Drawn() const
	{
		// The limits start inside out, so a surface without drawn pixels leaves right at -1 and
		// yields an empty rectangle. Both edges are inclusive: columns 10 to 14 give a width of 14
		// - 10 + 1 = 5.
		int left = sdl->w, top = sdl->h, right = -1, bottom = -1;
		for (int y = 0; y < sdl->h; ++y)
			for (int x = 0; x < sdl->w; ++x)
				if (At(x, y) != 30) {
					left = std::min(left, x);
					right = std::max(right, x);
					top = std::min(top, y);
					bottom = std::max(bottom, y);
				}
		return right < 0 ? Rectangle {} : Rectangle { left, top, right - left + 1, bottom - top + 1 };
	}
	void Clear() { std::fill_n(static_cast<uint8_t *>(sdl->pixels), sdl->pitch * sdl->h, uint8_t { 30 }); }

	static inline std::filesystem::path folder;
	std::vector<std::string> previous;
	SDL_Surface *sdl = nullptr;
};

TEST_F(FontsTest, TextHasWidthThatGrowsWithSizeAndSpacing)
{
	EXPECT_EQ(FontSizeIndex(UiFlags::None), 0);
	EXPECT_EQ(FontSizeIndex(UiFlags::FontSize46 | UiFlags::ColorGold), 4);
	EXPECT_EQ(FontSizeIndex(UiFlags::FontSizeDialog), 0);
	const int small = MeasureTextWidth("Hello", 0, 0);
	EXPECT_GT(small, 20);
	EXPECT_LT(small, 60);
	// Spacing falls between letters and not after the last: five letters have four gaps, so a
	// spacing of 2 adds 8 pixels.
	EXPECT_EQ(MeasureTextWidth("Hello", 0, 2), small + 4 * 2) << "spacing between the five letters";
	EXPECT_GT(MeasureTextWidth("Hello", 1, 0), small);
	EXPECT_GT(MeasureTextWidth("Hello", 4, 0), MeasureTextWidth("Hello", 1, 0));
	EXPECT_EQ(MeasureTextWidth("Hello\nworld, wide", 0, 0), small) << "the first line only";
	EXPECT_GT(MeasureTextWidth("Ж", 0, 0), 0) << "Cyrillic comes from page 04";
	// This character is U+4E2D, which belongs to page 4E; the setup wrote pages 00 and 04.
	EXPECT_EQ(MeasureTextWidth("中", 0, 0), 0) << "a page that does not exist has no glyphs";
	EXPECT_EQ(MeasureTextWidth("", 0, 1), 0);
	EXPECT_EQ(MeasureTextWidth("Hello", 2, 0), 0) << "size 30 was not made";
	EXPECT_EQ(GetTextLineHeight("x", 0), 12);
	EXPECT_EQ(GetTextLineHeight("x", 4), 50);
	// Bytes that are no UTF-8 measure as nothing rather than as stray glyphs.
	EXPECT_EQ(MeasureTextWidth("\xFF\xFE", 0, 0), 0);
}

TEST_F(FontsTest, DrawnTextIsAlignedInItsRectangleInItsColour)
{
	const Surface out(sdl);
	const int width = MeasureTextWidth("Gold", 1, 1);
	// left is the expected edge in surface coordinates for a box that starts at 10 and is 180
	// wide. A text 50 pixels wide would start at 75 when centred and at 140 when aligned right.
	struct Case {
		const char *name;
		UiFlags flags;
		int left;
	} const cases[] {
		{ "left", UiFlags::FontSize24 | UiFlags::ColorGold, 10 },
		{ "centred", UiFlags::FontSize24 | UiFlags::ColorGold | UiFlags::AlignCenter, 10 + (180 - width) / 2 },
		{ "right", UiFlags::FontSize24 | UiFlags::ColorGold | UiFlags::AlignRight, 10 + 180 - width },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Clear();
		// The height of 0 sets no limit: the text is drawn all the same.
		DrawString(out, "Gold", { 10, 5, 180, 0 }, { c.flags, 1, -1 });
		const Rectangle box = Drawn();
		ASSERT_GT(box.width, 0);
		// The ink of a glyph need not fill its measured width, hence the tolerance of 3 pixels.
		EXPECT_NEAR(box.x, c.left, 3);
		EXPECT_NEAR(box.x + box.width, c.left + width, 3);
		EXPECT_GE(box.y, 5);
		EXPECT_LE(box.y + box.height, 5 + 26);
		int gold = 0;
		for (int y = 0; y < sdl->h; ++y)
			for (int x = 0; x < sdl->w; ++x)
				gold += At(x, y) == 200;
		EXPECT_GT(gold, 20) << "solid pixels take the nearest palette colour of the text colour";
	}
	// Centred vertically in a 60-pixel box.
	Clear();
	DrawString(out, "Gold", { 0, 10, 200, 60 }, { UiFlags::FontSize24 | UiFlags::VerticalCenter, 1, -1 });
	const Rectangle box = Drawn();
	// The middle of the box is 10 + 60 / 2 = 40. The ink is not centred within its line, so a few
	// pixels of difference are allowed.
	EXPECT_NEAR(box.y + box.height / 2, 40, 6);
}

TEST_F(FontsTest, OutlinesLinesAndClipping)
{
	// The outline puts black pixels around the glyphs, the text in red inside.
	const Surface out(sdl);
	DrawString(out, "Ij", { 20, 20, 100, 0 }, { UiFlags::FontSize24 | UiFlags::ColorRed | UiFlags::Outlined, 1, -1 });
	int black = 0;
	int red = 0;
	for (int y = 0; y < sdl->h; ++y)
		for (int x = 0; x < sdl->w; ++x) {
			// The background is index 30, so black pixels can come from the outline but not from
			// the cleared surface.
			black += At(x, y) == 0;
			red += At(x, y) == 201;
		}
	EXPECT_GT(black, 10);
	EXPECT_GT(red, 10);

	// Two lines one line height apart; text in a region of the surface stays inside it.
	Clear();
	SDL_Rect clip { 50, 30, 40, 20 };
	const Surface region(sdl, clip);
	// Coordinates are relative to the region, so the text starts at (40, 25) on the surface, above
	// and to the left of the clip. The expected limits are 50 + 40 = 90 and 30 + 20 = 50.
	DrawString(region, "Wide words here\nand more", { -10, -5, 200, 0 }, { UiFlags::FontSize24, 1, -1 });
	const Rectangle box = Drawn();
	ASSERT_GT(box.width, 0);
	EXPECT_GE(box.x, 50);
	EXPECT_GE(box.y, 30);
	EXPECT_LE(box.x + box.width, 90);
	EXPECT_LE(box.y + box.height, 50);

	// A box of one line height draws the first line only.
	Clear();
	DrawString(out, "top\nbottom", { 0, 0, 200, 12 }, { UiFlags::None, 1, -1 });
	EXPECT_LE(Drawn().y + Drawn().height, 13);
}

TEST_F(FontsTest, WrappedLinesFitTheirWidth)
{
	const std::string text = "The quick brown fox jumps over the lazy dog and keeps running";
	const std::string wrapped = WordWrapText(text, 90, 0, 1);
	size_t at = 0;
	int lines = 0;
	// The comparison includes the end, so an empty last line would count too. For the last piece
	// find returns npos, min turns that into the size, and at then passes the end and stops the
	// loop.
	while (at <= wrapped.size()) {
		const size_t end = std::min(wrapped.find('\n', at), wrapped.size());
		EXPECT_LE(MeasureTextWidth(wrapped.substr(at, end - at), 0, 1), 90) << wrapped.substr(at, end - at);
		++lines;
		at = end + 1;
	}
	EXPECT_GT(lines, 2);
	std::string joined = wrapped;
	// Wrapping puts a line break in place of a space and adds or loses nothing, so turning the
	// breaks back gives the original text.
	std::replace(joined.begin(), joined.end(), '\n', ' ');
	EXPECT_EQ(joined, text);
}

TEST_F(FontsTest, AnEditFieldShowsItsCaretAndItsSelection)
{
	const Surface out(sdl);
	// Finds the first and last column that hold a colour; right stays -1 if the colour is not on
	// the surface.
	const auto columnsOf = [this](uint8_t colour) {
		int left = sdl->w, right = -1;
		for (int y = 0; y < sdl->h; ++y)
			for (int x = 0; x < sdl->w; ++x)
				if (At(x, y) == colour) {
					left = std::min(left, x);
					right = std::max(right, x);
				}
		return std::pair { left, right };
	};
	const Rectangle field { 10, 5, 180, 0 };
	const TextRenderOptions white { UiFlags::ColorWhite, 1, -1 };
	DrawString(out, "abc def", field, white);
	const Rectangle text = Drawn();
	ASSERT_GT(text.width, 0);

	Clear();
	// The cursor is a byte offset: 7 is the end of the seven bytes of the text, 0 its start.
	DrawEditText(out, "abc def", field, white, { .cursor = 7 });
	EXPECT_GT(Drawn().x + Drawn().width, text.x + text.width) << "a caret after the last letter";
	Clear();
	DrawEditText(out, "abc def", field, white, { .cursor = 0 });
	EXPECT_LE(Drawn().x, text.x) << "a caret before the first";

	// "def" selected on a highlight of colour 99: from where "d" starts to where the text ends.
	Clear();
	// The end of the selection is exclusive: 4 to 7 covers bytes 4, 5 and 6.
	DrawEditText(out, "abc def", field, white, { .cursor = 7, .selectionStart = 4, .selectionEnd = 7, .highlight = 99 });
	const auto [from, to] = columnsOf(99);
	// The measured width leaves out the spacing after the last letter, so 1 is added to reach the
	// place where "d" starts.
	EXPECT_EQ(from, 10 + MeasureTextWidth("abc ", 0, 1) + 1);
	// The added 1 is again the letter spacing; the subtracted 1 turns the end into the last
	// column, as columnsOf counts inclusively.
	EXPECT_EQ(to, 10 + MeasureTextWidth("abc def", 0, 1) + 1 - 1);
	Clear();
	DrawEditText(out, "abc def", field, white, { .cursor = 3, .selectionStart = 5, .selectionEnd = 5, .highlight = 99 });
	EXPECT_EQ(columnsOf(99).second, -1) << "an empty selection has no highlight";

	// The caret of a text of two lines stands on the line of its byte: the rows it adds to the text alone.
	const auto caretRows = [&](std::size_t cursor) {
		Clear();
		// An offset far past the text draws no caret, which gives the picture to compare with. The
		// pixels are copied because the next drawing reuses the surface.
		DrawEditText(out, "abc\ndef", field, white, { .cursor = SIZE_MAX });
		const std::vector<uint8_t> plain(static_cast<uint8_t *>(sdl->pixels), static_cast<uint8_t *>(sdl->pixels) + sdl->pitch * sdl->h);
		Clear();
		DrawEditText(out, "abc\ndef", field, white, { .cursor = cursor });
		int top = sdl->h, bottom = -1;
		for (int y = 0; y < sdl->h; ++y)
			for (int x = 0; x < sdl->w; ++x)
				if (At(x, y) != plain[static_cast<size_t>(y * sdl->pitch + x)]) {
					top = std::min(top, y);
					bottom = std::max(bottom, y);
				}
		return std::pair { top, bottom };
	};
	const auto [firstTop, firstBottom] = caretRows(2);
	ASSERT_GE(firstBottom, firstTop) << "a caret inside the first line";
	// Byte 7 is the end of the second line: three letters, the line break and three more letters.
	const auto [secondTop, secondBottom] = caretRows(7);
	EXPECT_EQ(secondTop - firstTop, 12) << "after 'def' it stands one line lower";
	EXPECT_EQ(secondBottom - firstBottom, 12);
}

TEST_F(FontsTest, AMalformedPageCountsAsMissing)
{
	const std::filesystem::path page = folder / "fonts" / "12-00.skf";
	std::ifstream in(page, std::ios::binary);
	const std::string good((std::istreambuf_iterator<char>(in)), {});
	in.close();
	// Each case overwrites bytes at an offset and then cuts some from the end. The strings with
	// zero bytes need an explicit length, or they would stop at the first zero. The last case aims
	// at the record of 'A': 16 + 12 * 65 + 8 = 804.
	struct Case {
		const char *name;
		size_t at;
		std::string bytes;
		size_t cut;
	} const cases[] {
		{ "magic", 0, "SKF2", 0 },
		{ "another size", 4, std::string("\x18\x00", 2), 0 },
		{ "another page", 10, std::string("\x01\x00", 2), 0 },
		{ "a length that disagrees", 0, "", 10 },
		{ "a bitmap past the end", 16 + 12 * 'A' + 8, std::string("\xFF\xFF\x00\x00", 4), 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string bytes = good;
		// The replacement has the same length as what it covers, so the file size changes through
		// the cut alone.
		bytes.replace(c.at, c.bytes.size(), c.bytes);
		bytes.resize(bytes.size() - c.cut);
		std::ofstream(page, std::ios::binary | std::ios::trunc) << bytes;
		// Without this a page loaded earlier would answer from memory and the damaged file would
		// not be read.
		UnloadFonts();
		EXPECT_EQ(GetFontPage(0, 0), nullptr);
		EXPECT_EQ(MeasureTextWidth("A", 0, 0), 0);
	}
	// The folder is shared by the suite, so the good page has to return for the other tests.
	// Loading it again also shows that a failed page is not remembered after unloading.
	std::ofstream(page, std::ios::binary | std::ios::trunc) << good;
	UnloadFonts();
	ASSERT_NE(GetFontPage(0, 0), nullptr);
	EXPECT_GT(MeasureTextWidth("A", 0, 0), 0);
}

TEST_F(FontsTest, TheFirstColourBitWinsAndWhitegoldIsTheDefault)
{
	EXPECT_EQ(TextColourIndex(UiFlags::ColorRed), 201);
	EXPECT_EQ(TextColourIndex(UiFlags::ColorGold | UiFlags::ColorRed), 200) << "gold stands before red";
	EXPECT_EQ(TextColourIndex(UiFlags::None), TextColourIndex(UiFlags::ColorWhitegold));
	EXPECT_EQ(TextColourIndex(UiFlags::ColorBlack), 0);
}

TEST(FontPagesTool, PagesAreTheSameOnEveryRunAndBadArgumentsAreRefused)
{
	auto maker = font_pages::PageMaker::open(Font);
	ASSERT_TRUE(maker.has_value()) << maker.error();
	auto first = maker->make(*font_pages::find_size(12), 0);
	auto second = maker->make(*font_pages::find_size(12), 0);
	ASSERT_TRUE(first && second);
	EXPECT_EQ(*first, *second);
	// A page without glyphs is a success with empty content, unlike a font that cannot be opened,
	// which gives no value.
	auto none = maker->make(*font_pages::find_size(12), 0x4E);
	ASSERT_TRUE(none.has_value());
	EXPECT_TRUE(none->empty()) << "DejaVu Sans has no CJK page";
	EXPECT_FALSE(font_pages::PageMaker::open("/nonexistent/font.ttf").has_value());

	// Pages are hexadecimal and ranges include both ends. The result is sorted and free of
	// repeats: 01 already lies within 00-02.
	EXPECT_EQ(*font_pages::parse_pages("00-02,1e,01"), (std::vector<int> { 0, 1, 2, 0x1E }));
	EXPECT_FALSE(font_pages::parse_pages("04-02").has_value());
	EXPECT_FALSE(font_pages::parse_pages("g0").has_value());
	EXPECT_FALSE(font_pages::parse_pages("").has_value());
	// Sizes, unlike pages, keep the order in which they were given.
	EXPECT_EQ(*font_pages::parse_sizes("46,12"), (std::vector<int> { 46, 12 }));
	EXPECT_FALSE(font_pages::parse_sizes("13").has_value());
	// One bad entry refuses the whole list, even when the entry before it is valid.
	EXPECT_FALSE(font_pages::parse_sizes("12,x").has_value());
}

} // namespace
} // namespace morvellian
