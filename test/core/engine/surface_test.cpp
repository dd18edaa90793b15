/*
 * Checks the 8-bit drawing calls, the two scalers and the clearing of capture tags against slow
 * models that work one pixel at a time. A test snapshots the whole SDL surface, draws through a
 * smaller view of it and compares the result with the model, so a stray write outside the view
 * fails as well as a wrong pixel inside it. The blend tables, the installed hooks and the capture
 * state are process-wide: the fixture fills the tables before any drawing and resets the other two
 * before it frees the surface. The capture tests build on the same fixture and register its pixels
 * as the captured frame, with one tag byte for each frame byte.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/blend_tables.hpp"
#include "engine/hd_capture.hpp"
#include "engine/host_render_hooks.hpp"
#include "engine/surface.hpp"
#include "engine/surface_copy.hpp"

namespace morvellian {
namespace {

// A 40 x 24 SDL surface viewed through a 21 x 11 region at (5, 3), so that writes outside the region show.
constexpr int SurfaceW = 40;
constexpr int SurfaceH = 24;
// Leaves margins of 5 columns on the left, 14 on the right, 3 rows above and 10 below. The odd
// start and the width of 21 keep rows from falling on 4-byte groups.
constexpr SDL_Rect Region { 5, 3, 21, 11 };

// The two indices have different weights, so swapped arguments show: [1][2] is 7 + 6 + 11 = 24,
// but [2][1] is 14 + 3 + 11 = 28.
void FillBlendTables()
{
	for (int a = 0; a < 256; ++a) {
		for (int b = 0; b < 256; ++b)
			BlendTable[a][b] = static_cast<uint8_t>((a * 7 + b * 3 + 11) & 0xFF);
	}
	// Maps two neighbouring pixels at once through row 0. Each byte keeps its place, so the table
	// works in either byte order: 0x0201 becomes 0x110E, from 17 for 2 and 14 for 1.
	for (int v = 0; v < 65536; ++v)
		PairBlendTable[v] = static_cast<uint16_t>((BlendTable[0][v >> 8] << 8) | BlendTable[0][v & 0xFF]);
}

class SurfaceTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FillBlendTables();
		sdl = SDL_CreateRGBSurfaceWithFormat(0, SurfaceW, SurfaceH, 8, SDL_PIXELFORMAT_INDEX8);
		ASSERT_NE(sdl, nullptr);
		// The view is made after the surface exists and is filled; a later Refill changes pixels
		// in place, so the view stays usable.
		Refill();
		out = Surface(sdl, Region);
	}
	// Values run from 1 to 250, so 0 never occurs in the background and a zero copied by mistake
	// from a masked source stands out.
	void Refill()
	{
		auto *pixels = static_cast<uint8_t *>(sdl->pixels);
		for (int y = 0; y < SurfaceH; ++y) {
			for (int x = 0; x < SurfaceW; ++x)
				pixels[y * sdl->pitch + x] = static_cast<uint8_t>(1 + (x * 13 + y * 29) % 250);
		}
	}
	void TearDown() override
	{
		// The capture frame points into the surface's pixels and would outlive them, so it is
		// released before the surface is freed.
		ReleaseCaptureFrame();
		InstalledHostRenderHooks = nullptr;
		SDL_FreeSurface(sdl);
	}

	// Copies row by row because the pitch may be larger than the width. The result is packed, so
	// its index is y * SurfaceW + x, not y * pitch + x.
	[[nodiscard]] std::vector<uint8_t> Pixels() const
	{
		std::vector<uint8_t> result(SurfaceW * SurfaceH);
		for (int y = 0; y < SurfaceH; ++y)
			std::copy_n(static_cast<const uint8_t *>(sdl->pixels) + y * sdl->pitch, SurfaceW, result.begin() + y * SurfaceW);
		return result;
	}

	/// The independent model: applies `change` to every region pixel inside the rectangle, one pixel at a time.
	[[nodiscard]] std::vector<uint8_t> Expected(const std::vector<uint8_t> &before, int x, int y, int width, int height,
	    const std::function<uint8_t(uint8_t)> &change) const
	{
		std::vector<uint8_t> result = before;
		for (int py = 0; py < Region.h; ++py) {
			for (int px = 0; px < Region.w; ++px) {
				// The sums are widened to 64 bits so that a large width cannot overflow. A zero or
				// negative size matches no pixel: with y = 4 and height -2, a row would have to be
				// at least 4 and below 2.
				if (px < x || py < y || int64_t { px } >= int64_t { x } + width || int64_t { py } >= int64_t { y } + height)
					continue;
				// The rectangle is relative to the region, while the snapshot covers the whole
				// surface, so the region's origin is added here.
				uint8_t &p = result[(Region.y + py) * SurfaceW + Region.x + px];
				p = change(p);
			}
		}
		return result;
	}

	// Owned by the fixture: SetUp creates it and TearDown frees it. SDL accepts null there, which
	// matters when creation failed.
	SDL_Surface *sdl = nullptr;
	Surface out;
};

// Coordinates are relative to the region and may lie outside it; a width or height of zero or less
// means nothing is drawn.
struct RectCase {
	const char *name;
	int x, y, width, height;
};

const RectCase RectCases[] = {
	{ "inside, odd start, width not a multiple of 4", 3, 2, 13, 4 },
	{ "one pixel", 7, 5, 1, 1 },
	{ "left of the region and past its right edge", -6, 1, 60, 3 },
	{ "above and below the region", 2, -4, 5, 40 },
	{ "whole region", 0, 0, 21, 11 },
	{ "bottom-right corner overlap", 18, 9, 10, 10 },
	{ "ends exactly at the left edge", -5, 0, 5, 3 },
	{ "starts at the right edge", 21, 0, 4, 3 },
	{ "starts below the region", 0, 11, 4, 3 },
	{ "zero width", 4, 4, 0, 3 },
	{ "negative height", 4, 4, 3, -2 },
};

// The operations run on top of each other without a refill, so a new snapshot is needed before
// each one.
TEST_F(SurfaceTest, RectangleOperationsChangeExactlyTheClippedRectangle)
{
	for (const RectCase &c : RectCases) {
		SCOPED_TRACE(c.name);
		std::vector<uint8_t> before = Pixels();
		FillSurfaceRect(out, c.x, c.y, c.width, c.height);
		EXPECT_EQ(Pixels(), Expected(before, c.x, c.y, c.width, c.height, [](uint8_t p) { return BlendTable[0][p]; }))
		    << "FillSurfaceRect";

		before = Pixels();
		BlendSurfaceRect(out, c.x, c.y, c.width, c.height, 77);
		EXPECT_EQ(Pixels(), Expected(before, c.x, c.y, c.width, c.height, [](uint8_t p) { return BlendTable[77][p]; }))
		    << "BlendSurfaceRect";

		before = Pixels();
		FillSurfaceRectRows(out, c.x, c.y, c.width, c.height, 201);
		EXPECT_EQ(Pixels(), Expected(before, c.x, c.y, c.width, c.height, [](uint8_t) { return 201; }))
		    << "FillSurfaceRectRows";

		// The frame: the rectangle less its inside two pixels in from every edge.
		before = Pixels();
		DrawRectangleFrame(out, { c.x, c.y, c.width, c.height }, 33);
		std::vector<uint8_t> frame = Expected(before, c.x, c.y, c.width, c.height, [](uint8_t) { return 33; });
		// A border two pixels thick leaves a hole only from a size of 5 upward. The hole comes
		// from the unclipped rectangle: 5 x 40 at (2, -4) keeps column 4 open on all 11 rows and
		// shows no top or bottom bar.
		if (c.width > 4 && c.height > 4) {
			// XOR with 0xFF changes any value, so a difference from the snapshot marks exactly the
			// pixels of the hole.
			const std::vector<uint8_t> inside = Expected(before, c.x + 2, c.y + 2, c.width - 4, c.height - 4, [](uint8_t p) { return static_cast<uint8_t>(p ^ 0xFF); });
			for (size_t i = 0; i < frame.size(); ++i) {
				if (inside[i] != before[i])
					frame[i] = before[i];
			}
		}
		EXPECT_EQ(Pixels(), frame) << "DrawRectangleFrame";
	}
}

TEST_F(SurfaceTest, DarkeningFillMatchesThePerPixelMapAtEveryAlignment)
{
	// Every start column and width up to 12 exercises the lead, the pair groups and the tail.
	for (int x = 0; x < 8; ++x) {
		// The widest case ends at column 7 + 12 = 19 of 21, so clipping never shortens a row and
		// hides an alignment.
		for (int width = 1; width <= 12; ++width) {
			Refill();
			const std::vector<uint8_t> before = Pixels();
			FillSurfaceRect(out, x, 1, width, 2);
			ASSERT_EQ(Pixels(), Expected(before, x, 1, width, 2, [](uint8_t p) { return BlendTable[0][p]; }))
			    << "x " << x << " width " << width;
		}
	}
}

// The clipped result is written out by hand, so these cases do not lean on the clipping in
// Expected. A length of 6 from x = -5 covers columns -5 to 0 and leaves the single pixel at column
// 0.
struct LineCase {
	const char *name;
	bool vertical;
	int x, y, length;
	// The expected pixels as a rectangle (x, y, width, height) of the region; width 0 = nothing.
	Rectangle drawn;
};

const LineCase LineCases[] = {
	{ "horizontal inside", false, 2, 3, 5, { 2, 3, 5, 1 } },
	{ "horizontal ending just left of the region", false, -5, 0, 5, { 0, 0, 0, 0 } },
	{ "horizontal reaching column 0 only", false, -5, 0, 6, { 0, 0, 1, 1 } },
	{ "horizontal past the right edge", false, 15, 10, 100, { 15, 10, 6, 1 } },
	{ "horizontal above the region", false, 0, -1, 10, { 0, 0, 0, 0 } },
	{ "horizontal below the region", false, 0, 11, 10, { 0, 0, 0, 0 } },
	{ "horizontal zero length", false, 3, 3, 0, { 0, 0, 0, 0 } },
	{ "horizontal negative length", false, 3, 3, -4, { 0, 0, 0, 0 } },
	{ "vertical inside", true, 4, 1, 3, { 4, 1, 1, 3 } },
	{ "vertical from H - 10 with length 100", true, 6, 1, 100, { 6, 1, 1, 10 } },
	{ "vertical from above the region", true, 20, -3, 5, { 20, 0, 1, 2 } },
	{ "vertical right of the region", true, 21, 0, 5, { 0, 0, 0, 0 } },
	{ "vertical left of the region", true, -1, 0, 5, { 0, 0, 0, 0 } },
	{ "vertical zero length", true, 3, 3, 0, { 0, 0, 0, 0 } },
};

TEST_F(SurfaceTest, LinesSetAndBlendExactlyTheirClippedPixels)
{
	for (const LineCase &c : LineCases) {
		SCOPED_TRACE(c.name);
		const Rectangle &d = c.drawn;
		std::vector<uint8_t> before = Pixels();
		if (c.vertical)
			DrawVerticalLine(out, { c.x, c.y }, c.length, 99);
		else
			DrawHorizontalLine(out, { c.x, c.y }, c.length, 99);
		EXPECT_EQ(Pixels(), Expected(before, d.x, d.y, d.width, d.height, [](uint8_t) { return 99; })) << "draw";

		before = Pixels();
		if (c.vertical)
			BlendVerticalLine(out, { c.x, c.y }, c.length, 42);
		else
			BlendHorizontalLine(out, { c.x, c.y }, c.length, 42);
		EXPECT_EQ(Pixels(), Expected(before, d.x, d.y, d.width, d.height, [](uint8_t p) { return BlendTable[42][p]; }))
		    << "blend";
	}
}

TEST_F(SurfaceTest, HalvingBlendsEachBlocksPairsAndLetsTransparentPixelsGiveWay)
{
	// The transparent value is nonzero here, so a routine that treated 0 as transparent would
	// fail.
	constexpr uint8_t T = 1;
	const auto blend = [](uint8_t a, uint8_t b) { return BlendTable[a][b]; };
	struct Case {
		const char *name;
		uint8_t p00, p01, p10, p11;
		uint8_t expected;
	};
	// The top pair is blended first, then the bottom pair, then the two results in that order. For
	// 10, 20, 30, 40 the pairs give 141 and 85, and those give 229; the uneven table weights make
	// another order visible.
	const Case cases[] = {
		{ "no transparent pixel", 10, 20, 30, 40, blend(blend(10, 20), blend(30, 40)) },
		{ "three transparent pixels give the fourth", T, T, T, 40, 40 },
		{ "four transparent pixels stay transparent", T, T, T, T, T },
		{ "a transparent top pair gives the bottom pair's blend", T, T, 30, 40, blend(30, 40) },
		{ "a transparent pixel takes its partner's value", T, 20, 30, T, blend(20, 30) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Source and destination are views of the same surface that do not overlap, so the routine
		// cannot disturb its own input.
		const Surface src = out.subregion(0, 0, 2, 2);
		*src.at(0, 0) = c.p00;
		*src.at(1, 0) = c.p01;
		*src.at(0, 1) = c.p10;
		*src.at(1, 1) = c.p11;
		const Surface dst = out.subregion(4, 4, 1, 1);
		DownscaleSurfaceByHalf8(src, dst, T);
		EXPECT_EQ(*dst.at(0, 0), c.expected);
	}

	// An odd width: the last output column's block repeats the source's last column.
	const Surface src = out.subregion(0, 0, 3, 2);
	// Three source columns give two output columns: the second covers columns 2 and 3, and column
	// 3 does not exist.
	const Surface dst = out.subregion(10, 0, 2, 1);
	const std::vector<uint8_t> before = Pixels();
	DownscaleSurfaceByHalf8(src, dst, T);
	const uint8_t c2 = *src.at(2, 0);
	const uint8_t c2below = *src.at(2, 1);
	// The plain blend formula holds because neither source pixel is T: they are 179 and 208, whose
	// pairs give 9 and 43, and the result is 203.
	EXPECT_EQ(*dst.at(1, 0), blend(blend(c2, c2), blend(c2below, c2below)));
	std::vector<uint8_t> after = Pixels();
	// Puts the two destination pixels back to their old values, so that the rest of the surface
	// can be compared as a whole.
	after[(Region.y) * SurfaceW + Region.x + 10] = before[(Region.y) * SurfaceW + Region.x + 10];
	after[(Region.y) * SurfaceW + Region.x + 11] = before[(Region.y) * SurfaceW + Region.x + 11];
	EXPECT_EQ(after, before) << "only the destination changes";
}

using Rgba = std::array<uint8_t, 4>;

/// A 32-bit surface of the pixels (row by row), colour in bytes 0-2 and alpha in byte 3.
SDL_Surface *MakeRgbaSurface(int w, int h, const std::vector<Rgba> &pixels)
{
	// RGBA32 fixes the order of the bytes in memory, so alpha is byte 3 on either byte order. The
	// caller frees the surface.
	SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
	auto *bytes = static_cast<uint8_t *>(surface->pixels);
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; ++x) {
			const Rgba &pixel = pixels[static_cast<size_t>(y * w + x)];
			std::copy(pixel.begin(), pixel.end(), bytes + y * surface->pitch + 4 * x);
		}
	}
	return surface;
}

Rgba PixelOf(const SDL_Surface *surface, int x, int y)
{
	const auto *bytes = static_cast<const uint8_t *>(surface->pixels) + y * surface->pitch + 4 * x;
	return { bytes[0], bytes[1], bytes[2], bytes[3] };
}

// Bilinear scaling in 16.16 steps: an opaque ramp is interpolated, a pixel beside a transparent one keeps
// its own colour (weighted by alpha, not darkened toward the transparent pixel's), a transparent result is
// all zero, and a one-pixel source fills the destination without reading past its edge.
TEST(ScaleSurfaceBilinear32Test, InterpolatesByAlphaWeightAndStaysInsideTheSource)
{
	const auto scaled = [](int w, int h, const std::vector<Rgba> &source, int dw, int dh) {
		SDL_Surface *src = MakeRgbaSurface(w, h, source);
		SDL_Surface *dst = SDL_CreateRGBSurfaceWithFormat(0, dw, dh, 32, SDL_PIXELFORMAT_RGBA32);
		// Prefilled with a colour that no case expects, so a destination pixel left unwritten
		// shows, even where the result should be all zero.
		SDL_FillRect(dst, nullptr, SDL_MapRGBA(dst->format, 1, 2, 3, 4));
		ScaleSurfaceBilinear32(src, dst);
		std::vector<Rgba> out;
		for (int y = 0; y < dh; ++y) {
			for (int x = 0; x < dw; ++x)
				out.push_back(PixelOf(dst, x, y));
		}
		SDL_FreeSurface(src);
		SDL_FreeSurface(dst);
		return out;
	};

	// Steps of (2 - 1) * 65536 / 3: fractions 0, 21845 and 43690.
	EXPECT_EQ(scaled(2, 1, { { 0, 0, 0, 255 }, { 255, 30, 0, 255 } }, 3, 1),
	    (std::vector<Rgba> { { 0, 0, 0, 255 }, { 84, 9, 0, 255 }, { 169, 19, 0, 255 } }));

	// Alpha fades linearly and drops its fraction: 255 * 43691 / 65536 gives 170 and 255 * 21846 /
	// 65536 gives 85. The colour is divided by that alpha again, so it stays near 200, 100, 50
	// with a tolerance of 1 for rounding.
	const std::vector<Rgba> edge = scaled(2, 1, { { 200, 100, 50, 255 }, { 0, 0, 0, 0 } }, 3, 1);
	EXPECT_EQ(edge[0], (Rgba { 200, 100, 50, 255 }));
	EXPECT_EQ(edge[1][3], 170);
	for (int channel = 0; channel < 3; ++channel)
		EXPECT_NEAR(edge[1][channel], edge[0][channel], 1) << "channel " << channel << ": the transparent pixel lends no black";
	EXPECT_EQ(edge[2][3], 85);
	EXPECT_NEAR(edge[2][0], 200, 1);

	// With zero alpha everywhere the total weight is zero, so there is nothing to divide by, and
	// the source colour 90, 80, 70 must not come through.
	EXPECT_EQ(scaled(2, 2, std::vector<Rgba>(4, { 90, 80, 70, 0 }), 3, 3), std::vector<Rgba>(9, { 0, 0, 0, 0 }));
	EXPECT_EQ(scaled(1, 1, { { 10, 20, 30, 255 } }, 3, 2), std::vector<Rgba>(6, { 10, 20, 30, 255 }));
}

// A source surface whose pixels are 0 on a checkerboard, so the masked copy shows which pixels it skipped.
SDL_Surface *MakeSource()
{
	SDL_Surface *src = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 8, SDL_PIXELFORMAT_INDEX8);
	auto *pixels = static_cast<uint8_t *>(src->pixels);
	for (int y = 0; y < 16; ++y) {
		for (int x = 0; x < 16; ++x)
			pixels[y * src->pitch + x] = ((x + y) % 2 == 0) ? 0 : static_cast<uint8_t>(100 + x + y);
	}
	// The caller frees the surface. Its nonzero pixels lie between 101 and 129.
	return src;
}

struct CopyReport {
	int calls = 0;
	int32_t srcX, srcY, width, height, dstX, dstY;
	// 0 for a plain copy, 1 for one that skips zero pixels.
	uint8_t masked;
};
// Global because the recording lambda captures nothing and needs a fixed place to write to.
CopyReport copyReport;

const HostRenderHooks RecordingHooks {
	.onSpriteDataLoaded = nullptr,
	.onSpriteDataFreed = nullptr,
	.onSpriteDrawn = nullptr,
	.onSurfaceRectCopied =
	    [](const Surface &, const Surface &, int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t dstX,
	        int32_t dstY, uint8_t masked) {
	        // Reads the old count before the assignment replaces the whole record, so calls add up
	        // while the other fields show the latest copy.
	        copyReport = { copyReport.calls + 1, srcX, srcY, width, height, dstX, dstY, masked };
	    },
	.onSurfaceCutIntoSprites = nullptr,
	.onSurfaceReset = nullptr,
	.onSurfaceDownscaled = nullptr,
	.onSurfaceRectRecolored = nullptr,
};

TEST_F(SurfaceTest, BlitsClipToTheDestinationAndReportTheClippedCopy)
{
	SDL_Surface *srcSdl = MakeSource();
	const Surface src(srcSdl);
	const auto srcPixel = [&](int x, int y) { return static_cast<uint8_t *>(srcSdl->pixels)[y * srcSdl->pitch + x]; };
	InstalledHostRenderHooks = &RecordingHooks;
	// Clears what an earlier test in the same process may have recorded, since the counts below
	// are absolute.
	copyReport = {};

	// Target (-2, 8) with a 6 x 6 source rectangle at (1, 1): 2 columns cut on the left, 3 rows at the bottom.
	std::vector<uint8_t> before = Pixels();
	BlitSurfaceRect(out, src, { 1, 1, 6, 6 }, { -2, 8 });
	std::vector<uint8_t> expected = before;
	for (int y = 0; y < 3; ++y) {
		for (int x = 0; x < 4; ++x)
			expected[(Region.y + 8 + y) * SurfaceW + Region.x + x] = srcPixel(3 + x, 1 + y);
	}
	EXPECT_EQ(Pixels(), expected);
	EXPECT_EQ(copyReport.calls, 1);
	// The hook gets the rectangle after clipping: cutting 2 columns moves the source from 1 to 3
	// and the target from -2 to 0, and 6 x 6 shrinks to 4 x 3.
	EXPECT_EQ((std::vector<int32_t> { copyReport.srcX, copyReport.srcY, copyReport.width, copyReport.height, copyReport.dstX, copyReport.dstY, copyReport.masked }),
	    (std::vector<int32_t> { 3, 1, 4, 3, 0, 8, 0 }));

	before = Pixels();
	// From column 18 the region has 21 - 18 = 3 columns left, so 3 of the 5 are copied.
	BlitSurfaceRectTransparent(out, src, { 0, 0, 5, 4 }, { 18, 2 });
	expected = before;
	for (int y = 0; y < 4; ++y) {
		for (int x = 0; x < 3; ++x) {
			if (srcPixel(x, y) != 0)
				expected[(Region.y + 2 + y) * SurfaceW + Region.x + 18 + x] = srcPixel(x, y);
		}
	}
	EXPECT_EQ(Pixels(), expected);
	EXPECT_EQ(copyReport.calls, 2);
	EXPECT_EQ(copyReport.width, 3);
	EXPECT_EQ(copyReport.masked, 1);

	// Entirely outside: nothing copied, nothing reported.
	before = Pixels();
	BlitSurfaceRect(out, src, { 0, 0, 4, 4 }, { 21, 0 });
	EXPECT_EQ(Pixels(), before);
	EXPECT_EQ(copyReport.calls, 2);
	SDL_FreeSurface(srcSdl);
}

class CaptureTest : public SurfaceTest {
protected:
	void SetUp() override
	{
		// Must come first, because the capture frame is registered on the surface that the base
		// class creates.
		SurfaceTest::SetUp();
		// The whole SDL surface is the captured frame; the region is a sub-surface of it.
		SetCaptureFrame(static_cast<uint8_t *>(sdl->pixels), static_cast<uint16_t>(sdl->pitch), SurfaceW, SurfaceH);
		ASSERT_NE(HdLightCapture.tagPlane, nullptr);
		// Fresh tags are zero, which is also the cleared value, so they are first set to a nonzero
		// marker.
		std::fill_n(HdLightCapture.tagPlane, sdl->pitch * SurfaceH, 0x20);
		HdLightCapture.state = HdCaptureState::Overlay;
	}

	/// The region-relative points whose tag is cleared.
	[[nodiscard]] std::vector<std::pair<int, int>> ClearedTags() const
	{
		// Scans the whole surface row by row, so a tag cleared outside the region appears too,
		// possibly with a negative coordinate.
		std::vector<std::pair<int, int>> cleared;
		for (int y = 0; y < SurfaceH; ++y) {
			for (int x = 0; x < SurfaceW; ++x) {
				if (HdLightCapture.tagPlane[y * sdl->pitch + x] == 0)
					cleared.emplace_back(x - Region.x, y - Region.y);
			}
		}
		return cleared;
	}

	// Lists the points in the same row order as ClearedTags, so the two vectors can be compared
	// directly. It does not clip; the caller passes the part that is already inside the region.
	static std::vector<std::pair<int, int>> RectPoints(int x, int y, int width, int height)
	{
		std::vector<std::pair<int, int>> points;
		for (int py = y; py < y + height; ++py) {
			for (int px = x; px < x + width; ++px)
				points.emplace_back(px, py);
		}
		return points;
	}
};

TEST_F(CaptureTest, DrawingInOverlayStateClearsTheTagsOfWhatItWrote)
{
	// Columns -3 to 2 and rows 9 to 18 are asked for; columns 0 to 2 and rows 9 and 10 lie in the
	// region.
	FillSurfaceRect(out, -3, 9, 6, 10);
	EXPECT_EQ(ClearedTags(), RectPoints(0, 9, 3, 2));

	std::fill_n(HdLightCapture.tagPlane, sdl->pitch * SurfaceH, 0x20);
	DrawHorizontalLine(out, { 19, 0 }, 8, 5);
	BlendVerticalLine(out, { 0, 9 }, 4, 5);
	std::vector<std::pair<int, int>> expected = { { 19, 0 }, { 20, 0 }, { 0, 9 }, { 0, 10 } };
	std::vector<std::pair<int, int>> cleared = ClearedTags();
	// Sorts by row and then by column to match the scan order of ClearedTags.
	std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
	EXPECT_EQ(cleared, expected);

	std::fill_n(HdLightCapture.tagPlane, sdl->pitch * SurfaceH, 0x20);
	FillSurfaceRectRows(out, 2, -1, 2, 3, 5);
	EXPECT_EQ(ClearedTags(), RectPoints(2, 0, 2, 2));
}

TEST_F(CaptureTest, MaskedCopyClearsTagsOnlyUnderOpaqueSourcePixels)
{
	SDL_Surface *srcSdl = MakeSource();
	BlitSurfaceRectTransparent(out, Surface(srcSdl), { 0, 0, 2, 2 }, { 4, 4 });
	// Source (1, 0) and (0, 1) are opaque.
	EXPECT_EQ(ClearedTags(), (std::vector<std::pair<int, int>> { { 5, 4 }, { 4, 5 } }));
	SDL_FreeSurface(srcSdl);
}

TEST_F(CaptureTest, AMaskedCopyOfEveryWidthSetsExactlyTheOpaquePixelsAndClearsTheirTags)
{
	// Rows of zeros, of bytes whose high or low bits alone are set, and mixed runs, copied at every width
	// and column offset: the copy goes sixteen pixels at a time, then eight, and the remainder one by one.
	constexpr uint8_t Bytes[] = { 0, 1, 0x80, 0x7F, 0xFF, 0, 0, 0x40, 0x81, 0, 0x01, 0xFE, 0, 0, 0, 0, 0x10, 0x08 };
	SDL_Surface *srcSdl = SDL_CreateRGBSurfaceWithFormat(0, 24, 3, 8, SDL_PIXELFORMAT_INDEX8);
	auto *source = static_cast<uint8_t *>(srcSdl->pixels);
	for (int y = 0; y < 3; ++y) {
		// Row 0 is all zeros, row 1 takes every second entry of the list and row 2 every third, so
		// the runs fall differently in each row.
		for (int x = 0; x < 24; ++x)
			source[y * srcSdl->pitch + x] = y == 0 ? 0 : Bytes[(x * (y + 1) + y) % std::size(Bytes)];
	}
	// Width 21 fills the region and reaches past one group of sixteen. The last column read is 2 +
	// 21 - 1 = 22, still inside the 24-column source.
	for (int width = 1; width <= 21; ++width) {
		for (int column = 0; column < 3; ++column) {
			Refill();
			std::fill_n(HdLightCapture.tagPlane, sdl->pitch * SurfaceH, 0x20);
			const std::vector<uint8_t> before = Pixels();
			BlitSurfaceRectTransparent(out, Surface(srcSdl), { column, 0, width, 3 }, { 0, 2 });
			const auto *pixels = static_cast<const uint8_t *>(sdl->pixels);
			for (int y = 0; y < SurfaceH; ++y) {
				for (int x = 0; x < SurfaceW; ++x) {
					const int sx = x - Region.x + column;
					const int sy = y - Region.y - 2;
					const bool inside = x >= Region.x && x < Region.x + std::min(width, Region.w) && sy >= 0 && sy < 3;
					// Outside the copied rectangle the model uses 0, so those pixels face the same
					// demand as transparent ones: old value and old tag. The source is not read
					// there, as sx and sy may be out of range.
					const uint8_t from = inside ? source[sy * srcSdl->pitch + sx] : 0;
					const size_t at = static_cast<size_t>(y) * sdl->pitch + x;
					// The live surface is indexed by pitch and the packed snapshot by SurfaceW;
					// mixing them up would compare the wrong pixels when rows are padded.
					ASSERT_EQ(pixels[at], from != 0 ? from : before[static_cast<size_t>(y) * SurfaceW + x])
					    << "width " << width << " column " << column << " at " << x << "," << y;
					ASSERT_EQ(HdLightCapture.tagPlane[at], from != 0 ? 0 : 0x20) << "width " << width << " column " << column << " at " << x << "," << y;
				}
			}
		}
	}
	SDL_FreeSurface(srcSdl);
}

TEST_F(CaptureTest, NothingIsClearedOutsideOverlayStateOrForAnotherSurface)
{
	HdLightCapture.state = HdCaptureState::Off;
	FillSurfaceRect(out, 0, 0, 5, 5);
	DrawVerticalLine(out, { 1, 1 }, 3, 9);
	EXPECT_TRUE(ClearedTags().empty());

	// Back in the overlay state, so the foreign surface is the sole reason left for the tags to
	// stay.
	HdLightCapture.state = HdCaptureState::Overlay;
	SDL_Surface *other = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 8, SDL_PIXELFORMAT_INDEX8);
	FillSurfaceRectRows(Surface(other), 0, 0, 8, 8, 3);
	EXPECT_TRUE(ClearedTags().empty());
	SDL_FreeSurface(other);
}

TEST(CaptureFrameTest, RegistrationAllocatesZeroedPlanesOnlyForAUsableFrame)
{
	std::vector<uint8_t> frame(64 * 10);
	SetCaptureFrame(frame.data(), 64, 60, 10);
	ASSERT_NE(HdLightCapture.tagPlane, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(HdLightCapture.tagPlane) % 64, 0u);
	EXPECT_TRUE(std::all_of(HdLightCapture.tagPlane, HdLightCapture.tagPlane + 640, [](uint8_t t) { return t == 0; }));
	EXPECT_EQ(HdLightCapture.frameBase, frame.data());
	EXPECT_EQ(HdLightCapture.rows, 10);
	// This is 2^40 divided by the pitch, rounded up. Multiplying an offset by it and shifting
	// right by 40 divides by the pitch: for 64 it is 2^34, and offset 130 gives row 2.
	EXPECT_EQ(HdLightCapture.pitchReciprocal, ((uint64_t { 1 } << 40) + 63) / 64);

	// Set first, so that the Off state checked below must come from the refused registration.
	HdLightCapture.state = HdCaptureState::Overlay;
	SetCaptureFrame(frame.data(), 50, 60, 10); // pitch below the width: refused, capture reset
	EXPECT_EQ(HdLightCapture.tagPlane, nullptr);
	EXPECT_EQ(HdLightCapture.frameBase, nullptr);
	EXPECT_EQ(HdLightCapture.state, HdCaptureState::Off);
	// There is no fixture here to reset the global capture, so the test releases it before its
	// frame buffer goes away.
	ReleaseCaptureFrame();
}

} // namespace
} // namespace morvellian
