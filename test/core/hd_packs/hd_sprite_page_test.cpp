// The HD sprite capture page: captures clipped to the page, the occlusion mask and visible flags of a
// resolve (the 98 % rule, overlapping entries, gap closing, occluder areas) and the rescale of a zoomed view.
#include "hd_packs/hd_sprite_page.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

// Drives the capture page in the order it needs: reset to a size, capture background rectangles,
// draw into the frame, then resolve the page against it or rescale the page. Frame is an unpadded
// 8-bit picture, so its width is also the pitch passed with its pixels. The page keeps its own
// copy of the captured pixels, which is why a test can write into the same Frame afterwards and
// have those writes count as changes. A capture returns an index from 0, while the mask read by
// MaskAt numbers the same entries from 1.
struct Frame {
	int32_t width, height;
	std::vector<uint8_t> pixels;
	Frame(int32_t w, int32_t h, uint8_t fill = 1)
	    : width(w)
	    , height(h)
	    , pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill)
	{
	}
	// Coordinates must lie inside the frame; an x past the width would land on the next row.
	uint8_t &at(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Returns the raw mask value: 0 for unmarked, otherwise an entry number, with HdMaskOccluderBit
// added inside an occluder.
uint16_t MaskAt(const HdSpritePage &page, int32_t x, int32_t y)
{
	return page.mask[static_cast<size_t>(y) * static_cast<size_t>(page.width) + static_cast<size_t>(x)];
}

TEST(HdSpritePage, CapturesAreClippedToThePage)
{
	HdSpritePage page;
	Frame frame(640, 480);
	ResetHdSpritePage(page, 640, 480);
	// Columns -5 to -1 are cut away, leaving 15 of 20, so the page stores 15 * 20 = 300 pixels.
	EXPECT_EQ(CaptureHdSpriteBackground(page, frame.pixels.data(), 640, { -5, 10, 20, 20 }), 0);
	EXPECT_EQ(page.entries[0].x, 0);
	EXPECT_EQ(page.entries[0].y, 10);
	EXPECT_EQ(page.entries[0].width, 15);
	EXPECT_EQ(page.entries[0].height, 20);
	EXPECT_EQ(page.pixels.size(), 300U);
	EXPECT_EQ(CaptureHdSpriteBackground(page, frame.pixels.data(), 640, { 630, 470, 20, 20 }), 1);
	EXPECT_EQ(page.entries[1].width, 10);
	// Column 640 is the first one outside a page 640 wide, so nothing is left after clipping.
	EXPECT_EQ(CaptureHdSpriteBackground(page, frame.pixels.data(), 640, { 640, 0, 20, 20 }), -1) << "outside the page";
	EXPECT_EQ(CaptureHdSpriteBackground(page, nullptr, 640, { 0, 0, 20, 20 }), -1);
	// The two refused captures left no entry behind.
	EXPECT_EQ(page.entries.size(), 2U);

	ResetHdSpritePage(page, 4, 4);
	Frame small(4, 4);
	// Captures of one pixel at the same spot each take an entry, so the limit counts captures and
	// not area.
	for (size_t i = 0; i < HdPageMaxEntries; i++)
		ASSERT_GE(CaptureHdSpriteBackground(page, small.pixels.data(), 4, { 0, 0, 1, 1 }), 0);
	EXPECT_EQ(CaptureHdSpriteBackground(page, small.pixels.data(), 4, { 0, 0, 1, 1 }), -1) << "a full page";
}

TEST(HdSpritePage, AnEntryHidesOnlyWhenAtLeast98PercentChangedOutsideOccluders)
{
	struct Case {
		int changed;
		bool occluded;
		bool visible;
	};
	// The entry covers 10 * 10 = 100 pixels, so the number changed is also the percentage.
	for (const Case c : { Case { 98, false, false }, Case { 97, false, true }, Case { 100, true, true }, Case { 0, false, true } }) {
		HdSpritePage page;
		Frame frame(40, 40);
		ResetHdSpritePage(page, 40, 40);
		ASSERT_EQ(CaptureHdSpriteBackground(page, frame.pixels.data(), 40, { 10, 10, 10, 10 }), 0);
		// Changes fill the entry row by row: 97 gives nine full rows and seven pixels of the
		// tenth.
		for (int i = 0; i < c.changed; i++)
			frame.at(10 + i % 10, 10 + i / 10) = 7;
		std::vector<Rectangle> occluders;
		if (c.occluded)
			occluders.push_back({ 0, 0, 40, 40 });
		Rectangle dirty;
		ResolveHdSpriteOcclusion(page, frame.pixels.data(), 40, occluders, dirty);
		EXPECT_EQ(page.entries[0].visible, c.visible) << c.changed << (c.occluded ? " inside an occluder" : "");
		// The dirty area is the entry's full rectangle, even when no pixel changed.
		EXPECT_EQ(dirty, (Rectangle { 10, 10, 10, 10 }));
		if (c.changed == 0) {
			EXPECT_EQ(MaskAt(page, 15, 15), 0);
		}
		if (c.occluded) {
			// The pixel is still marked with entry 1; the occluder bit is added to the number and
			// does not replace it.
			EXPECT_EQ(MaskAt(page, 15, 15), HdMaskOccluderBit | 1);
		}
		EXPECT_EQ(std::count(page.coverage.begin(), page.coverage.end(), 1), 0) << "coverage is left clear";
	}
}

TEST(HdSpritePage, TheMaskKeepsTheHigherNumberClosesGapsAndMarksOccluders)
{
	HdSpritePage page;
	Frame frame(64, 32);
	ResetHdSpritePage(page, 64, 32);
	// Entries 1, 3 and 2 span x 0 to 19, 10 to 29 and 30 to 49 in the top rows; entry 4 lies below
	// them at x 40 to 49, y 20 to 29.
	CaptureHdSpriteBackground(page, frame.pixels.data(), 64, { 0, 0, 20, 20 });
	CaptureHdSpriteBackground(page, frame.pixels.data(), 64, { 30, 0, 20, 20 });
	CaptureHdSpriteBackground(page, frame.pixels.data(), 64, { 10, 0, 20, 20 });
	CaptureHdSpriteBackground(page, frame.pixels.data(), 64, { 40, 20, 10, 10 });
	frame.at(15, 5) = 9;                   // entries 1 and 3 overlap here
	frame.at(21, 8) = frame.at(23, 8) = 9; // entry 3 only: the pixel between them is a gap
	frame.at(32, 12) = 9;                  // entry 2 only
	frame.at(41, 22) = 9;                  // entry 4, inside the occluder below
	Rectangle dirty;
	ResolveHdSpriteOcclusion(page, frame.pixels.data(), 64, { { 40, 20, 4, 4 } }, dirty);
	EXPECT_EQ(MaskAt(page, 15, 5), 3) << "the larger number";
	EXPECT_EQ(MaskAt(page, 22, 8), 3) << "a gap between two marks is closed";
	// Its left neighbour is marked but its right one is not, so this pixel is no gap.
	EXPECT_EQ(MaskAt(page, 24, 8), 0) << "closing does not spread";
	EXPECT_EQ(MaskAt(page, 32, 12), 2);
	EXPECT_EQ(MaskAt(page, 41, 22), HdMaskOccluderBit | 4);
	// This pixel is inside both the occluder and entry 4 but did not change.
	EXPECT_EQ(MaskAt(page, 42, 22), 0) << "only marked pixels get the occluder bit";
	// The dirty area is the box around all four entries, including corners that no entry covers.
	EXPECT_EQ(dirty, (Rectangle { 0, 0, 50, 30 }));

	// The next resolve clears the previous areas first.
	ResetHdSpritePage(page, 64, 32);
	Frame clean(64, 32);
	CaptureHdSpriteBackground(page, clean.pixels.data(), 64, { 0, 0, 20, 20 });
	ResolveHdSpriteOcclusion(page, clean.pixels.data(), 64, {}, dirty);
	EXPECT_EQ(MaskAt(page, 15, 5), 0);
	// This pixel and the next lie outside the one new entry, so a zero here means the old mark was
	// cleared, not overwritten.
	EXPECT_EQ(MaskAt(page, 22, 8), 0);
	EXPECT_EQ(MaskAt(page, 41, 22), 0);
}

TEST(HdSpritePage, GapClosingTakesTheSmallerOfTwoNeighbours)
{
	HdSpritePage page;
	Frame frame(32, 32);
	ResetHdSpritePage(page, 32, 32);
	for (int i = 0; i < 5; i++)
		CaptureHdSpriteBackground(page, frame.pixels.data(), 32, { 2, 2, 20, 20 });
	// The marks go into a copy, so frame stays the unchanged background for the second page's
	// captures.
	Frame later = frame;
	later.at(5, 5) = 9;
	later.at(7, 5) = 9;
	// Five entries over the same area: both marks are 5, and so is the gap between them.
	Rectangle dirty;
	ResolveHdSpriteOcclusion(page, later.pixels.data(), 32, {}, dirty);
	EXPECT_EQ(MaskAt(page, 6, 5), 5);

	HdSpritePage split;
	ResetHdSpritePage(split, 32, 32);
	// Entries 2 and 5 are one column wide and lie over the edges of 1 and 3, which puts 2 at x 5
	// and 5 at x 7. Column 6 belongs to no entry, so its mark can only come from closing the gap.
	CaptureHdSpriteBackground(split, frame.pixels.data(), 32, { 2, 2, 4, 10 }); // entry 1: x 2..5
	CaptureHdSpriteBackground(split, frame.pixels.data(), 32, { 5, 2, 1, 10 }); // entry 2: x 5
	CaptureHdSpriteBackground(split, frame.pixels.data(), 32, { 7, 2, 4, 10 }); // entry 3
	CaptureHdSpriteBackground(split, frame.pixels.data(), 32, { 8, 2, 4, 10 }); // entry 4
	CaptureHdSpriteBackground(split, frame.pixels.data(), 32, { 7, 2, 1, 10 }); // entry 5: x 7
	ResolveHdSpriteOcclusion(split, later.pixels.data(), 32, {}, dirty);
	EXPECT_EQ(MaskAt(split, 5, 5), 2);
	EXPECT_EQ(MaskAt(split, 7, 5), 5);
	EXPECT_EQ(MaskAt(split, 6, 5), 2) << "between 2 and 5 the smaller";
}

TEST(HdSpritePage, ARescaleFollowsTheZoomedView)
{
	HdSpritePage page;
	Frame frame(640, 480);
	// Gives the 25 captured pixels the distinct values 0 to 24, so a pixel copied to the wrong
	// place shows up.
	for (int y = 0; y < 5; y++) {
		for (int x = 0; x < 5; x++)
			frame.at(10 + x, 10 + y) = static_cast<uint8_t>(y * 5 + x);
	}
	ResetHdSpritePage(page, 640, 480);
	CaptureHdSpriteBackground(page, frame.pixels.data(), 640, { 10, 10, 5, 5 });
	// Doubling moves this entry to x 800, past the clip's right edge at 640; it stays in the list
	// with no width.
	CaptureHdSpriteBackground(page, frame.pixels.data(), 640, { 400, 300, 5, 5 });
	RescaleHdSpritePage(page, { 8, 0, 0, { 0, 0, 640, 480 } });
	const HdPageEntry &e = page.entries[0];
	EXPECT_EQ((Rectangle { e.x, e.y, e.width, e.height }), (Rectangle { 20, 20, 10, 10 }));
	ASSERT_EQ(page.pixels.size() - e.offset >= 100U, true);
	for (int y = 0; y < 10; y++) {
		// Each source pixel becomes a block of 2 x 2: x 7, y 3 reads row 1, column 3, which holds
		// 8.
		for (int x = 0; x < 10; x++)
			ASSERT_EQ(page.pixels[e.offset + static_cast<size_t>(y * 10 + x)], (y / 2) * 5 + x / 2) << x << "," << y;
	}
	EXPECT_EQ(page.entries[1].width, 0) << "scaled out of the clip";
	EXPECT_FALSE(page.entries[1].visible);

	// The leading 8 doubles the rectangle and the next two values shift it: 10 + 3 * 2 = 16, 20 +
	// 3 * 2 = 26, and the size 2 becomes 4.
	EXPECT_EQ(ZoomHdRectangle({ 8, 10, 20, { 0, 0, 640, 480 } }, { 3, 3, 2, 2 }), (Rectangle { 16, 26, 4, 4 }));
}

} // namespace
} // namespace morvellian
