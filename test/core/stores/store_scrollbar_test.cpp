// The store panel's art: the scroll bar of an item list (its arrows, bar and thumb, and where the thumb
// sits for the shown entry) and the box of the narrow and the wide panel.
#include <cstring>

#include <gtest/gtest.h>

#include "engine/surface.hpp"
#include "store_screen/store_screen.hpp"
#include "render/clx_encoding.hpp"
#include "render/paletted_surface.hpp"

namespace morvellian {
namespace {

/// Frames of one colour each, `first` + frame; every frame 12 x 12 unless given.
OwnedClxSpriteList ColourFrames(unsigned frames, uint8_t first, int width = 12, int height = 12)
{
	SdlSurfaceUniquePtr block = CreatePalettedSurface(width, height * static_cast<int>(frames));
	for (int y = 0; y < height * static_cast<int>(frames); ++y)
		std::memset(static_cast<uint8_t *>(block->pixels) + y * block->pitch, first + y / height, static_cast<size_t>(width));
	return EncodeSurfaceAsClx(Surface(block.get()), frames, std::nullopt);
}

class StorePanelArtTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		Store = {};
		std::memset(screen_->pixels, 0, static_cast<size_t>(screen_->pitch) * 480);
	}
	void TearDown() override { Store = {}; }
	[[nodiscard]] uint8_t At(int x, int y) const { return static_cast<const uint8_t *>(screen_->pixels)[y * screen_->pitch + x]; }
	/// The colour in the middle of the 12 x 12 piece drawn with its bottom-left corner at (601, y).
	[[nodiscard]] uint8_t PieceAt(int y) const { return At(607, y - 6); }

	SdlSurfaceUniquePtr screen_ = CreatePalettedSurface(640, 480);
};

TEST_F(StorePanelArtTest, TheThumbSitsAtTheShownEntrysShareOfTheList)
{
	const struct Row {
		int listCount;
		int selectedLine;
		int returnLine;
		int scrollPos;
		int offset;
	} rows[] = {
		{ 0, 5, -1, 0, 0 },
		{ 1, 5, -1, 0, 0 },
		{ 2, 5, -1, 0, 0 },
		{ 2, 9, -1, 0, 168 },     // the second of two entries: the bar's end
		{ 20, 13, -1, 3, 44 },    // entry 5 of 20: 5 x 1000 / 19 = 263, x 168 / 1000
		{ 100, 5, -1, 10, 16 },   // entry 10 of 100: 101 x 168 / 1000
		{ 100, 17, -1, 96, 168 }, // the last entry
		{ 20, 22, 9, 4, 44 },     // the back line counts as the line it was reached from
	};
	for (const Row &row : rows) {
		Store.listCount = row.listCount;
		Store.selectedLine = row.selectedLine;
		Store.returnLine = row.returnLine;
		Store.scrollPos = row.scrollPos;
		Store.hasItemList = true;
		EXPECT_EQ(StoreScrollbarThumbOffset(), row.offset) << "list " << row.listCount << ", line " << row.selectedLine << ", scroll " << row.scrollPos;
	}
}

TEST_F(StorePanelArtTest, TheScrollBarDrawsItsArrowsBarAndThumb)
{
	const OwnedClxSpriteList slider = ColourFrames(14, 100);
	const auto colourOf = [](StoreScrollbarPiece piece) { return static_cast<uint8_t>(100 + StoreScrollbarFirstFrame + static_cast<uint32_t>(piece)); };
	Store.hasItemList = true;
	Store.listCount = 20;
	Store.selectedLine = 13;
	Store.scrollPos = 3;
	DrawStoreScrollbar(Surface(screen_.get()), slider.list(), 4, 20);
	EXPECT_EQ(PieceAt(4 * 12 + 44), colourOf(StoreScrollbarPiece::UpArrow));
	EXPECT_EQ(PieceAt(20 * 12 + 44), colourOf(StoreScrollbarPiece::DownArrow));
	EXPECT_EQ(PieceAt(5 * 12 + 44 + 12), colourOf(StoreScrollbarPiece::Bar)) << "the bar between the arrows";
	EXPECT_EQ(PieceAt(4 * 12 + 56 + 44), colourOf(StoreScrollbarPiece::Thumb)) << "the thumb over the bar";
	EXPECT_EQ(At(600, 4 * 12 + 38), 0) << "nothing left of x 601";

	// An arrow whose repeat delay runs is drawn pressed; the other one stays as it is.
	Store.upArrowDelay = 10;
	DrawStoreScrollbar(Surface(screen_.get()), slider.list(), 4, 20);
	EXPECT_EQ(PieceAt(4 * 12 + 44), colourOf(StoreScrollbarPiece::UpArrowPressed));
	EXPECT_EQ(PieceAt(20 * 12 + 44), colourOf(StoreScrollbarPiece::DownArrow));
	Store.upArrowDelay = -1;
	Store.downArrowDelay = 0;
	DrawStoreScrollbar(Surface(screen_.get()), slider.list(), 4, 20);
	EXPECT_EQ(PieceAt(4 * 12 + 44), colourOf(StoreScrollbarPiece::UpArrow));
	EXPECT_EQ(PieceAt(20 * 12 + 44), colourOf(StoreScrollbarPiece::DownArrowPressed));

	// A slider without the scroll bar's frames draws nothing.
	std::memset(screen_->pixels, 0, static_cast<size_t>(screen_->pitch) * 480);
	const OwnedClxSpriteList border = ColourFrames(8, 100);
	DrawStoreScrollbar(Surface(screen_.get()), border.list(), 4, 20);
	EXPECT_EQ(PieceAt(4 * 12 + 44), 0);
}

TEST_F(StorePanelArtTest, TheStoreDrawsItsBoxAndAListsScrollBar)
{
	const OwnedClxSpriteList slider = ColourFrames(14, 100);
	const OwnedClxSpriteList narrow = ColourFrames(1, 60, 271, 303);
	const OwnedClxSpriteList wide = ColourFrames(1, 70, 591, 303);
	const StorePanelArt art { narrow[0], wide[0], slider.list() };

	// The wide panel's frame: its box from x 24, outside the shaded interior.
	Store.wideLayout = true;
	DrawStore(Surface(screen_.get()), std::nullopt, art);
	EXPECT_EQ(At(25, 200), 70) << "the wide box's left edge";
	EXPECT_EQ(At(613, 200), 70) << "the wide box's right edge";
	EXPECT_EQ(PieceAt(4 * 12 + 44), 0) << "no scroll bar without an item list";

	// The narrow panel with an item list.
	std::memset(screen_->pixels, 0, static_cast<size_t>(screen_->pitch) * 480);
	Store.wideLayout = false;
	Store.hasItemList = true;
	Store.listCount = 5;
	Store.selectedLine = 5;
	DrawStore(Surface(screen_.get()), std::nullopt, art);
	EXPECT_EQ(At(345, 200), 60) << "the narrow box's left edge";
	EXPECT_EQ(At(25, 200), 0) << "no wide box";
	EXPECT_EQ(PieceAt(4 * 12 + 44), 100 + StoreScrollbarFirstFrame) << "the up arrow";
}

} // namespace
} // namespace morvellian
