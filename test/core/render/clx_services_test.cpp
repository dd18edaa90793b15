// Outlines, pixel hit tests, opaque-column measurement, colour translation and animation frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "render/clx_draw.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "render_test_support.hpp"

namespace morvellian {
namespace {

using namespace render_test;
using clx_fixture::EncodeFrame;
using clx_fixture::Image;

// Checks the services around sprite drawing on tiny frames, written as raw CLX bytes or encoded
// from small images and then wrapped in a sprite view. Results are read from return values, from
// changed buffers, from an 8-bit surface or from the state that outline drawing leaves behind.
// That state, a point list and a build count, outlives the call: the points belong to the latest
// outline request, so they must be read before the next one. Tests that count builds reset the
// memo first and compare with a starting count.
std::set<std::pair<int, int>> Points()
{
	const auto [points, count] = GetOutlinePoints();
	std::set<std::pair<int, int>> result;
	for (unsigned i = 0; i < count; ++i)
		result.insert({ points[i].x, points[i].y });
	EXPECT_EQ(result.size(), count) << "every point is listed once";
	return result;
}

ClxSprite View(const std::vector<uint8_t> &frame)
{
	// The size passed is that of the pixel data alone, without the six header bytes. The view
	// points into the vector, which must therefore outlive it.
	return ClxSprite(frame.data(), static_cast<uint32_t>(frame.size() - 6));
}

TEST(ClxOutline, SinglePixelAndTheThreeByThreeFrame)
{
	SurfacePtr sdl = MakeSurface(40, 40);
	const Surface out(sdl.get());
	const std::vector<uint8_t> dot { 6, 0, 1, 0, 1, 0, 0xFF, 5 };
	ResetOutlineMemo();
	RenderClxOutline(out, 200, { 10, 10 }, View(dot));
	// Points lie on a grid with a one-pixel border around the frame, so the sprite's only pixel is
	// (1, 1) here. Drawn at (10, 10), the point (0, 1) lands on (9, 10) and (1, 0) on (10, 9).
	EXPECT_EQ(Points(), (std::set<std::pair<int, int>> { { 0, 1 }, { 2, 1 }, { 1, 0 }, { 1, 2 } }));
	EXPECT_EQ(*out.at(9, 10), 200);
	EXPECT_EQ(*out.at(11, 10), 200);
	EXPECT_EQ(*out.at(10, 9), 200);
	EXPECT_EQ(*out.at(10, 11), 200);
	EXPECT_NE(*out.at(10, 10), 200);

	// Bottom: one pixel at the left; middle: none; top: three. The second command covers the rest of the
	// bottom row and the whole middle row.
	const std::vector<uint8_t> frame { 6, 0, 3, 0, 3, 0, 0xFF, 5, 0x05, 0xBC, 6 };
	RenderClxOutline(out, 200, { 20, 20 }, View(frame));
	// With the border, the top, middle and bottom rows are y = 1, 2 and 3. The point (1, 2)
	// touches both the top row and the bottom pixel, yet is listed once.
	EXPECT_EQ(Points(), (std::set<std::pair<int, int>> { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 1, 4 }, { 4, 1 }, { 2, 3 }, { 0, 1 }, { 0, 3 }, { 1, 2 }, { 2, 2 }, { 3, 2 } }));
}

TEST(ClxOutline, IgnoringZeroVariant)
{
	SurfacePtr sdl = MakeSurface(40, 40);
	const Surface out(sdl.get());
	Image zeros { 3, 2, std::vector<uint8_t>(6, 0) };
	// Without a transparent colour the zeros are stored as real pixels, so only the ignoring
	// variant drops them. The plain variant outlines the full 3 x 2 block: 2 * (3 + 2) = 10
	// points.
	const std::vector<uint8_t> frame = EncodeFrame(zeros, std::nullopt);
	RenderClxOutlineIgnoringZero(out, 1, { 5, 5 }, View(frame));
	EXPECT_TRUE(Points().empty());
	RenderClxOutline(out, 1, { 5, 5 }, View(frame));
	EXPECT_EQ(Points().size(), 10U);

	// A literal 5, 0, 0 at the start of a row: columns 0 and 1 opaque, column 2 not.
	const std::vector<uint8_t> literal { 6, 0, 3, 0, 1, 0, 0xFD, 5, 0, 0 };
	RenderClxOutlineIgnoringZero(out, 1, { 5, 5 }, View(literal));
	// Column c sits at x = c + 1. Column 1 holds 0 but still counts as sprite, so it has a point
	// above it at (2, 0); column 2 has none at (3, 0).
	const std::set<std::pair<int, int>> points = Points();
	EXPECT_TRUE(points.contains({ 3, 1 })) << "column 2 is outline, not sprite";
	EXPECT_TRUE(points.contains({ 2, 0 }));
	EXPECT_FALSE(points.contains({ 3, 0 }));
}

TEST(ClxOutline, MemoRebuildsOnlyForAnotherFrameOrVariant)
{
	SurfacePtr sdl = MakeSurface(40, 40);
	const Surface out(sdl.get());
	const std::vector<uint8_t> dot { 6, 0, 1, 0, 1, 0, 0xFF, 5 };
	ResetOutlineMemo();
	const unsigned start = GetOutlineBuildCount();
	RenderClxOutline(out, 1, { 3, 3 }, View(dot));
	// Same frame at another position: the position is not part of what the memo compares.
	RenderClxOutline(out, 1, { 8, 8 }, View(dot));
	EXPECT_EQ(GetOutlineBuildCount(), start + 1);
	RenderClxOutlineIgnoringZero(out, 1, { 8, 8 }, View(dot));
	EXPECT_EQ(GetOutlineBuildCount(), start + 2);
	ResetOutlineMemo();
	RenderClxOutlineIgnoringZero(out, 1, { 8, 8 }, View(dot));
	// Resetting the memo forces a rebuild but leaves the build count running.
	EXPECT_EQ(GetOutlineBuildCount(), start + 3);
}

TEST(ClxOutline, LargeFramesNeverOverrunTheirBuffers)
{
	SurfacePtr sdl = MakeSurface(600, 300);
	const Surface out(sdl.get());
	// A 253 x 254 checkerboard has far more than 4096 outline points; a 300-wide frame is not outlined.
	Image board { 253, 254, std::vector<uint8_t>(253 * 254) };
	for (unsigned y = 0; y < board.height; ++y)
		for (unsigned x = 0; x < board.width; ++x)
			board.pixels[y * board.width + x] = (x + y) % 2 == 0 ? 0 : 7;
	const std::vector<uint8_t> frame = EncodeFrame(board, 0);
	RenderClxOutline(out, 1, { 100, 280 }, View(frame));
	// The list stops at its limit, and the points beyond it are dropped.
	EXPECT_EQ(GetOutlinePoints().second, MaxOutlinePoints);
	Image wide { 300, 2, std::vector<uint8_t>(600, 7) };
	const std::vector<uint8_t> wideFrame = EncodeFrame(wide, std::nullopt);
	RenderClxOutline(out, 1, { -5, 100 }, View(wideFrame));
	// The count falls to 0, so no points of the checkerboard remain from the call before.
	EXPECT_EQ(GetOutlinePoints().second, 0U);
	// Partly off the surface: only points inside are written (AddressSanitizer guards the rest).
	RenderClxOutline(out, 1, { -100, 10 }, View(frame));
}

TEST(ClxServices, PixelSolidAndOpaqueColumns)
{
	// 4 x 2, top row: transparent, 3, 0, transparent; bottom row: transparent 2, 9, 9.
	Image image { 4, 2, { 255, 3, 0, 255, 255, 255, 9, 9 } };
	const std::vector<uint8_t> frame = EncodeFrame(image, 255);
	const ClxSprite sprite = View(frame);
	struct Case {
		Point point;
		bool solid;
	};
	// The 0 at (2, 0) is stored as an opaque pixel but is not solid for a hit test. Points outside
	// the frame, negative ones included, give false.
	for (const Case c : { Case { { 0, 0 }, false }, Case { { 1, 0 }, true }, Case { { 2, 0 }, false },
	         Case { { 3, 0 }, false }, Case { { 2, 1 }, true }, Case { { 3, 1 }, true }, Case { { 1, 1 }, false },
	         Case { { 4, 0 }, false }, Case { { 0, 2 }, false }, Case { { -1, 0 }, false } }) {
		SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
		EXPECT_EQ(IsClxPixelSolid(c.point, sprite), c.solid);
	}
	// A half-open range: column 1 comes from the top row, and 4 is one past column 3 of the bottom
	// row.
	EXPECT_EQ(MeasureClxOpaqueColumns(sprite), (std::pair<int, int> { 1, 4 }));
	Image empty { 5, 3, std::vector<uint8_t>(15, 255) };
	const std::vector<uint8_t> emptyFrame = EncodeFrame(empty, 255);
	// With no opaque pixel the result is the width and 0, so the start lies above the end.
	EXPECT_EQ(MeasureClxOpaqueColumns(View(emptyFrame)), (std::pair<int, int> { 5, 0 }));
}

TEST(ClxServices, TranslateListAndSheetColours)
{
	Image image { 4, 1, { 1, 2, 2, 2 } };
	const std::vector<std::vector<uint8_t>> frames { EncodeFrame(image, std::nullopt), EncodeFrame(image, 2) };
	std::vector<uint8_t> list = clx_fixture::MakeList(frames);
	const std::vector<std::vector<uint8_t>> lists { list, list };
	std::vector<uint8_t> sheet = clx_fixture::MakeSheet(lists);
	uint8_t trn[256];
	for (int i = 0; i < 256; ++i)
		trn[i] = static_cast<uint8_t>(i + 10);
	// Each frame must be translated exactly once: colour 1 becomes 11, while a second pass would
	// make it 21.
	TranslateClxListColors(ClxSpriteList(list.data()), trn);
	TranslateClxSheetColors(ClxSpriteSheet(sheet.data(), 2), trn);
	SurfacePtr sdl = MakeSurface(8, 4);
	const Surface out(sdl.get());
	// The sheet's second list is looked at, to show that translation goes past the first.
	for (const ClxSpriteList view : { ClxSpriteList(list.data()), ClxSpriteSheet(sheet.data(), 2).list(1) }) {
		RenderClxSprite(out, { 0, 0 }, view.ClxSpriteAt(0));
		EXPECT_EQ(*out.at(0, 0), 11);
		EXPECT_EQ(*out.at(3, 0), 12);
		// Clears all four rows, so that a 0 read below means the pixel was left undrawn.
		std::memset(sdl->pixels, 0, static_cast<size_t>(sdl->pitch) * 4);
		RenderClxSprite(out, { 0, 1 }, view.ClxSpriteAt(1));
		EXPECT_EQ(*out.at(0, 1), 11);
		EXPECT_EQ(*out.at(1, 1), 0);
	}
}

TEST(ClxServices, AnimationFrameAtTime)
{
	EXPECT_EQ(AnimationFrameAt(1000, 8, 60), 0U);
	EXPECT_EQ(AnimationFrameAt(1000, 2, 500), 0U);
	// The frame is the time divided by the frame length, wrapped by the frame count: 1499 / 500 =
	// 2, which wraps to 0, while 1500 / 500 = 3 gives 1.
	EXPECT_EQ(AnimationFrameAt(1499, 2, 500), 0U);
	EXPECT_EQ(AnimationFrameAt(1500, 2, 500), 1U);
	EXPECT_EQ(AnimationFrameAt(175, 8, 50), 3U);
}

TEST(ClxServices, RunKernels)
{
	FillTestBlendTable();
	uint8_t light[256];
	for (int i = 0; i < 256; ++i)
		light[i] = static_cast<uint8_t>(255 - i);
	const uint8_t src[3] { 10, 20, 30 };
	const uint8_t other[3] { 30, 40, 50 };
	uint8_t dst[3] { 1, 2, 3 };
	TranslateRunInPlace(dst, 3, light);
	EXPECT_EQ(dst[0], 254);
	BlendRunUnder(dst, src, other, 3);
	EXPECT_EQ(dst[1], 30);
	BlendRunOver(dst, src, other, 3);
	EXPECT_EQ(dst[2], 40);
	LightBlendRun(dst, src, other, 3, light);
	// Only src goes through the light table: 255 - 10 = 245, blended with the unlit 30 from other.
	EXPECT_EQ(dst[0], BlendTable[30][245]);
	TranslateRun(dst, src, 3, light);
	EXPECT_EQ(dst[2], 225);
}

} // namespace
} // namespace morvellian
