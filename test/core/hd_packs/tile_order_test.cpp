// The draw-order buffer of the HD tiles and the view tint capture.
#include "hd_packs/tile_order.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace morvellian {
namespace {

struct Frame {
	int width, height;
	std::vector<uint8_t> pixels;
	Frame(int w, int h, uint8_t fill = 0)
	    : width(w)
	    , height(h)
	    , pixels(static_cast<size_t>(w * h), fill)
	{
	}
	uint8_t &at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
	void Fill(int x, int y, int w, int h, uint8_t colour)
	{
		for (int r = y; r < y + h; ++r)
			for (int c = x; c < x + w; ++c)
				at(c, r) = colour;
	}
};

std::map<uint16_t, int> Histogram(const HdTileOrderBuffer &buffer)
{
	std::map<uint16_t, int> counts;
	for (const uint16_t value : buffer.values())
		if (value != 0)
			counts[value]++;
	return counts;
}

TEST(HdTileOrderBuffer, ACaptureRaisesChangedPixelsAndKeepsHigherValues)
{
	Frame frame(64, 48);
	HdTileOrderBuffer buffer;
	buffer.ResetOrderBuffer(frame.width, frame.height);
	// A first sprite, drawn after 7 quads, covers 10 pixels.
	buffer.BeginOrderCapture(frame.pixels.data(), frame.width, { 0, 0, 64, 48 }, 7);
	frame.Fill(10, 10, 10, 1, 3);
	buffer.EndOrderCapture(frame.pixels.data(), frame.width);
	// The next, drawn after 5 quads, changes 100 pixels, those 10 among them.
	buffer.BeginOrderCapture(frame.pixels.data(), frame.width, { 0, 0, 64, 48 }, 5);
	frame.Fill(10, 10, 10, 10, 9);
	buffer.EndOrderCapture(frame.pixels.data(), frame.width);
	EXPECT_EQ(Histogram(buffer), (std::map<uint16_t, int> { { 5, 90 }, { 7, 10 } }));
	EXPECT_EQ(buffer.at(15, 10), 7);
	EXPECT_EQ(buffer.at(15, 11), 5);

	// A capture opened before any quad marks nothing.
	buffer.BeginOrderCapture(frame.pixels.data(), frame.width, { 0, 0, 64, 48 }, 0);
	frame.Fill(40, 40, 4, 4, 1);
	buffer.EndOrderCapture(frame.pixels.data(), frame.width);
	EXPECT_EQ(buffer.at(41, 41), 0);

	// A reset of the same size clears what was marked; a capture rectangle outside the frame opens nothing.
	buffer.ResetOrderBuffer(frame.width, frame.height);
	EXPECT_TRUE(Histogram(buffer).empty());
	buffer.BeginOrderCapture(frame.pixels.data(), frame.width, { 64, 0, 10, 10 }, 3);
	EXPECT_FALSE(buffer.capturePending());
}

TEST(HdTileOrderBuffer, OverlayMarkingUndoesItselfAndNeedsAWorldSnapshot)
{
	Frame frame(32, 24);
	HdTileOrderBuffer buffer;
	buffer.ResetOrderBuffer(frame.width, frame.height);
	EXPECT_FALSE(buffer.MarkOverlayPixels(frame.pixels.data(), frame.width));
	buffer.BeginOrderCapture(frame.pixels.data(), frame.width, { 0, 0, 32, 24 }, 2);
	frame.Fill(0, 0, 4, 4, 5);
	buffer.EndOrderCapture(frame.pixels.data(), frame.width);
	buffer.TakeWorldSnapshot(frame.pixels.data(), frame.width, { 0, 0, 32, 24 });

	frame.Fill(2, 2, 6, 2, 8); // the cursor, partly over the sprite
	ASSERT_TRUE(buffer.MarkOverlayPixels(frame.pixels.data(), frame.width));
	const std::vector<uint16_t> once = buffer.values();
	ASSERT_TRUE(buffer.MarkOverlayPixels(frame.pixels.data(), frame.width));
	EXPECT_EQ(buffer.values(), once);
	EXPECT_EQ(buffer.at(3, 3), OverlayOrderValue);

	// The cursor moves: its old pixels return to the values before the overlay.
	frame.Fill(2, 2, 6, 2, 0);
	frame.Fill(0, 0, 4, 4, 5);
	frame.Fill(20, 20, 2, 2, 8);
	ASSERT_TRUE(buffer.MarkOverlayPixels(frame.pixels.data(), frame.width));
	EXPECT_EQ(buffer.at(3, 3), 2);
	EXPECT_EQ(buffer.at(6, 2), 0);
	EXPECT_EQ(buffer.at(21, 21), OverlayOrderValue);

	buffer.ResetOrderBuffer(frame.width, frame.height);
	EXPECT_FALSE(buffer.MarkOverlayPixels(frame.pixels.data(), frame.width));
}

TEST(HdTileOrderBuffer, ZoomScalesLikeTheViewAndClearsTheMargins)
{
	Frame frame(16, 8);
	HdTileOrderBuffer buffer;
	buffer.ResetOrderBuffer(frame.width, frame.height);
	buffer.BeginOrderCapture(frame.pixels.data(), frame.width, { 0, 0, 16, 8 }, 9);
	frame.Fill(0, 0, 16, 8, 1);
	buffer.EndOrderCapture(frame.pixels.data(), frame.width);

	// 1x: only the margins outside [2, 14) are cleared.
	buffer.ZoomOrderBuffer(12, 2, 8, 4);
	EXPECT_EQ(buffer.at(1, 0), 0);
	EXPECT_EQ(buffer.at(2, 0), 9);
	EXPECT_EQ(buffer.at(13, 7), 9);
	EXPECT_EQ(buffer.at(14, 7), 0);

	// 2x over the whole width: the top-left 8 x 4 values fill the frame.
	buffer.ResetOrderBuffer(frame.width, frame.height);
	frame.Fill(0, 0, 16, 8, 0);
	buffer.BeginOrderCapture(frame.pixels.data(), frame.width, { 0, 0, 16, 8 }, 4);
	frame.at(3, 1) = 1;
	buffer.EndOrderCapture(frame.pixels.data(), frame.width);
	buffer.ZoomOrderBuffer(16, 0, 8, 8);
	std::vector<int> marked;
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 16; ++x)
			if (buffer.at(x, y) == 4)
				marked.push_back(y * 16 + x);
	EXPECT_EQ(marked, (std::vector<int> { 2 * 16 + 6, 2 * 16 + 7, 3 * 16 + 6, 3 * 16 + 7 }));
}

TEST(ViewTintCapture, UndoesTheTintOnlyWhereItFits)
{
	Frame frame(8, 6, 4);
	ViewTintCapture tint;
	int pitch = 0;
	EXPECT_EQ(tint.UndoViewTint(frame.pixels.data(), frame.width, frame.width, frame.height, pitch), frame.pixels.data());

	tint.CaptureBefore(frame.pixels.data(), frame.width, frame.width, frame.height, { 0, 0, 8, 4 });
	frame.Fill(0, 0, 8, 4, 6); // the tint
	tint.CaptureAfter(frame.pixels.data(), frame.width);
	frame.at(1, 1) = 9; // drawn after the tint
	const uint8_t *untinted = tint.UndoViewTint(frame.pixels.data(), frame.width, frame.width, frame.height, pitch);
	ASSERT_NE(untinted, frame.pixels.data());
	EXPECT_EQ(pitch, 8);
	EXPECT_EQ(untinted[0], 4);
	EXPECT_EQ(untinted[1 * 8 + 1], 9);
	EXPECT_EQ(untinted[5 * 8], 4);

	// A tint rectangle taller than the frame handed over leaves it unchanged.
	Frame shorter(8, 3, 6);
	EXPECT_EQ(tint.UndoViewTint(shorter.pixels.data(), 8, 8, 3, pitch), shorter.pixels.data());
	EXPECT_EQ(pitch, 8);
	tint.InvalidateTintCapture();
	EXPECT_EQ(tint.UndoViewTint(frame.pixels.data(), frame.width, frame.width, frame.height, pitch), frame.pixels.data());
}

} // namespace
} // namespace morvellian
