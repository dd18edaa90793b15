// Decoding CLX frames onto surfaces: a randomised round trip against a per-pixel reference for every
// pixel writer, clipping cases, malformed data, and the tag plane of the HD capture.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/hd_capture.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_render.hpp"
#include "render_test_support.hpp"

namespace morvellian {
namespace {

using namespace render_test;
using clx_fixture::EncodeFrame;
using clx_fixture::Image;

// The region leaves margins of 7 and 15 columns and 5 and 15 rows inside the 70 x 60 surface, so a
// write that strays past a region edge lands in bytes the tests can compare.
constexpr int SurfaceWidth = 70;
constexpr int SurfaceHeight = 60;
const SDL_Rect Region { 7, 5, 48, 40 };

// Random inputs shared by the blit tests. The members initialise in declaration order, so sdl must
// stay ahead of surface, which is built from it.
struct Fixture {
	SurfacePtr sdl = MakeSurface(SurfaceWidth, SurfaceHeight);
	Surface surface { sdl.get(), Region };
	std::array<uint8_t, 256> trn {};
	std::array<uint8_t, 16 * 256> lightTables {};
	std::vector<uint8_t> levels;
	TileLightContext lightMap {};

	explicit Fixture(std::mt19937 &rng)
	{
		// Expected() reads BlendTable for the blended modes, so the table has to be filled before
		// the first comparison.
		FillTestBlendTable();
		std::uniform_int_distribution<int> byte(0, 255);
		for (uint8_t &t : trn)
			t = static_cast<uint8_t>(byte(rng));
		for (uint8_t &t : lightTables)
			t = static_cast<uint8_t>(byte(rng));
		// One light level per surface byte, row padding included, so an offset into the pixels
		// also indexes the levels.
		levels.resize(static_cast<size_t>(sdl->pitch) * SurfaceHeight);
		// Levels stay in 0..15 because lightTables holds 16 tables of 256 entries.
		for (uint8_t &l : levels)
			l = static_cast<uint8_t>(byte(rng) % 16);
		// The light map points into sdl, levels and lightTables of this very object. Resizing
		// levels later, or copying the fixture, would leave it pointing at the wrong storage.
		lightMap = { Pixel(sdl.get(), 0, 0), static_cast<uint16_t>(sdl->pitch), levels.data(), levels.size(),
			static_cast<uint16_t>(sdl->pitch), lightTables.data() };
		Scramble(rng);
	}

	void Scramble(std::mt19937 &rng)
	{
		std::uniform_int_distribution<int> byte(0, 255);
		// Runs to the pitch rather than the width, so padding bytes are random too and Snapshot()
		// compares them along with the pixels.
		for (int y = 0; y < SurfaceHeight; ++y)
			for (int x = 0; x < sdl->pitch; ++x)
				*Pixel(sdl.get(), x, y) = static_cast<uint8_t>(byte(rng));
	}

	std::vector<uint8_t> Snapshot() const
	{
		const auto *p = static_cast<const uint8_t *>(sdl->pixels);
		return { p, p + static_cast<size_t>(sdl->pitch) * SurfaceHeight };
	}
};

// Each value selects one case in Expected() and its counterpart in Draw(). A new mode needs both
// cases and a place in the loop of the round trip test.
enum class Mode {
	Copy,
	Trn,
	Blended,
	BlendedTrn,
	LightMapped,
	LightMappedBlended
};

/// What one source colour becomes over the destination byte `dst` at surface offset `offset`.
uint8_t Expected(const Fixture &f, Mode mode, uint8_t colour, uint8_t dst, size_t offset)
{
	// The level rows have the surface's pitch, so row and column taken from the offset lead back
	// to the same index.
	const uint8_t level = f.levels[(offset / f.sdl->pitch) * f.sdl->pitch + offset % f.sdl->pitch];
	// Each level owns 256 consecutive entries: level 3 with colour 10 reads entry 3 * 256 + 10 =
	// 778.
	const uint8_t lit = f.lightTables[level * 256 + colour];
	switch (mode) {
	case Mode::Copy: return colour;
	case Mode::Trn: return f.trn[colour];
	case Mode::Blended: return BlendTable[colour][dst];
	case Mode::BlendedTrn: return BlendTable[f.trn[colour]][dst];
	case Mode::LightMapped: return lit;
	case Mode::LightMappedBlended: return BlendTable[lit][dst];
	}
	// All six modes return above; this satisfies the compiler for values outside the enumeration.
	return 0;
}

void Draw(const Fixture &f, Mode mode, Point position, ClxSprite sprite)
{
	switch (mode) {
	case Mode::Copy: RenderClxSprite(f.surface, position, sprite); break;
	case Mode::Trn: RenderClxSpriteWithTrn(f.surface, position, sprite, f.trn.data()); break;
	case Mode::Blended: RenderClxSpriteBlended(f.surface, position, sprite); break;
	case Mode::BlendedTrn: RenderClxSpriteBlendedWithTrn(f.surface, position, sprite, f.trn.data()); break;
	case Mode::LightMapped: RenderClxSpriteLightMapped(f.surface, position, sprite, f.lightMap); break;
	case Mode::LightMappedBlended: RenderClxSpriteLightMappedBlended(f.surface, position, sprite, f.lightMap); break;
	}
}

/// The naive blit: every opaque source pixel whose target lies in the region.
std::vector<uint8_t> Reference(const Fixture &f, Mode mode, const Image &image, uint8_t transparent, Point position,
    std::vector<uint8_t> pixels)
{
	for (unsigned sy = 0; sy < image.height; ++sy) {
		for (unsigned sx = 0; sx < image.width; ++sx) {
			const uint8_t colour = image.at(sx, sy);
			if (colour == transparent)
				continue;
			const int x = position.x + static_cast<int>(sx);
			// The position names the bottom left pixel while image rows count from the top. With
			// height 4 and position.y 10, source row 0 lands on row 7 and source row 3 on row 10.
			const int y = position.y - static_cast<int>(image.height - 1 - sy);
			if (x < 0 || x >= Region.w || y < 0 || y >= Region.h)
				continue;
			// Clipping used region coordinates; the region's origin is added here to index the
			// whole surface. Region pixel (0, 0) is row 5, column 7.
			const size_t offset = static_cast<size_t>(Region.y + y) * f.sdl->pitch + Region.x + x;
			// The old byte is read as the blend destination before it is replaced. No two source
			// pixels share a target, so the loop order does not affect the result.
			pixels[offset] = Expected(f, mode, colour, pixels[offset], offset);
		}
	}
	return pixels;
}

TEST(ClxBlit, RandomRoundTripMatchesPerPixelReference)
{
	// A fixed seed makes a failing iteration repeatable.
	std::mt19937 rng(20261221);
	Fixture f(rng);
	std::uniform_int_distribution<unsigned> size(1, 90);
	std::uniform_int_distribution<int> byte(0, 255);
	for (int iteration = 0; iteration < 600; ++iteration) {
		// Widths reach 60 and heights 50, beyond the 48 x 40 region, so some sprites are cut on
		// opposite sides at once.
		const unsigned width = size(rng) % 60 + 1;
		const unsigned height = size(rng) % 50 + 1;
		const auto transparent = static_cast<uint8_t>(byte(rng));
		const Image image = RandomImage(rng, width, height, transparent);
		const std::vector<uint8_t> frame = EncodeFrame(image, transparent);
		// Checks the encoded frame before drawing it, so that a mismatch further down is not
		// caused by a malformed frame.
		ASSERT_EQ(ValidateClxFrame(frame.data(), frame.size()), "");
		// The size given to ClxSprite leaves out the 6 header bytes and counts the run commands
		// alone.
		const ClxSprite sprite(frame.data(), static_cast<uint32_t>(frame.size() - 6));
		// The ranges go a few pixels past full visibility on each side, so sprites lying wholly
		// outside the region are drawn as well. At x = -width the last column is already at -1.
		std::uniform_int_distribution<int> px(-static_cast<int>(width) - 3, Region.w + 3);
		std::uniform_int_distribution<int> py(-3, Region.h + static_cast<int>(height) + 3);
		for (const Mode mode : { Mode::Copy, Mode::Trn, Mode::Blended, Mode::BlendedTrn, Mode::LightMapped,
		         Mode::LightMappedBlended }) {
			// Braced initialisation evaluates left to right, so x is drawn from the generator
			// before y and the sequence stays reproducible.
			const Point position { px(rng), py(rng) };
			f.Scramble(rng);
			// The reference must be built between Scramble() and Draw(), since the blended modes
			// depend on the bytes underneath.
			const std::vector<uint8_t> expected = Reference(f, mode, image, transparent, position, f.Snapshot());
			Draw(f, mode, position, sprite);
			ASSERT_EQ(f.Snapshot(), expected) << "mode " << static_cast<int>(mode) << " frame " << width << "x" << height
			                                  << " at (" << position.x << ", " << position.y << ") iteration " << iteration;
		}
	}
}

TEST(ClxBlit, ClippingCases)
{
	std::mt19937 rng(1);
	Fixture f(rng);
	struct Case {
		Point position;
		int width;
		int height;
		std::optional<ClxClip> clip;
	};
	// A clip holds the columns cut on the left, those cut on the right and the visible width;
	// vertical cuts do not show in it. Height 10 at y = Region.h + 8 has its top row at 48 - 9 =
	// 39, the last region row, while one step lower nothing is left.
	const std::vector<Case> cases {
		{ { 0, -1 }, 4, 4, std::nullopt },
		{ { 0, 0 }, 4, 4, ClxClip { 0, 0, 4 } },
		{ { 0, Region.h + 8 }, 4, 10, ClxClip { 0, 0, 4 } },
		{ { 0, Region.h + 9 }, 4, 10, std::nullopt },
		{ { -3, 5 }, 10, 4, ClxClip { 3, 0, 7 } },
		{ { Region.w - 4, 5 }, 10, 4, ClxClip { 0, 6, 4 } },
		{ { -10, 5 }, 10, 4, std::nullopt },
		{ { Region.w, 5 }, 10, 4, std::nullopt },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.y);
		EXPECT_EQ(ClipClxSprite(f.surface, c.position, c.width, c.height), c.clip);
	}
	SDL_Rect wide { 0, 0, 640, 10 };
	SurfacePtr big = MakeSurface(640, 10);
	const Surface bigSurface(big.get(), wide);
	// Repeats the clipping at a width over 255: 40 columns at -10 keep 30, and 40 columns at 600
	// end exactly at 640, so none are cut.
	EXPECT_EQ(ClipClxSprite(bigSurface, { -10, 5 }, 40, 4), (ClxClip { 10, 0, 30 }));
	EXPECT_EQ(ClipClxSprite(bigSurface, { 600, 5 }, 40, 4), (ClxClip { 0, 0, 40 }));
}

TEST(ClxBlit, LeftClipStartsInsideRuns)
{
	std::mt19937 rng(2);
	Fixture f(rng);
	// 10 wide, 1 row: fill of 5 (colour 9), then transparent 5. At x = -3 two pixels reach column 0.
	const std::vector<uint8_t> fill { 6, 0, 10, 0, 1, 0, 0xBA, 9, 0x05 };
	f.Scramble(rng);
	// 0xBA is a fill of 0xBF - 0xBA = 5 pixels, three of which fall left of the region.
	RenderClxSprite(f.surface, { -3, 0 }, ClxSprite(fill.data(), 3));
	EXPECT_EQ(*f.surface.at(0, 0), 9);
	EXPECT_EQ(*f.surface.at(1, 0), 9);
	// Sprite column 5 is transparent and lands here, so the scrambled byte remains.
	EXPECT_NE(*f.surface.at(2, 0), 9);
	// Transparent 1, literal 6 (colours 1..6), transparent 3; at x = -4 colours 4, 5, 6 land at 0, 1, 2.
	const std::vector<uint8_t> literal { 6, 0, 10, 0, 1, 0, 0x01, 0xFA, 1, 2, 3, 4, 5, 6, 0x03 };
	// The clip of 4 uses up the transparent pixel and three literal colours; those colour bytes
	// must be stepped over in the data, or colour 1 would appear at column 0.
	RenderClxSprite(f.surface, { -4, 2 }, ClxSprite(literal.data(), static_cast<uint32_t>(literal.size() - 6)));
	EXPECT_EQ(*f.surface.at(0, 2), 4);
	EXPECT_EQ(*f.surface.at(1, 2), 5);
	EXPECT_EQ(*f.surface.at(2, 2), 6);
}

TEST(ClxBlit, TransparentRunCarriesOverRows)
{
	std::mt19937 rng(3);
	Fixture f(rng);
	// 10 wide, 5 rows: 8 colour-1 pixels, a transparent 25 from column 8 (ends 23 past the row: 3 rows up,
	// carry 3), then 7 colour-2 pixels finishing the fourth row from the bottom, then one transparent row.
	const std::vector<uint8_t> frame { 6, 0, 10, 0, 5, 0, 0xB7, 1, 25, 0xB8, 2, 10 };
	// At x = -4 the carry of 3 ends inside the clipped part, so the fill that follows also loses
	// its first pixel.
	for (const int x : { 0, -4 }) {
		SCOPED_TRACE(x);
		f.Scramble(rng);
		const std::vector<uint8_t> before = f.Snapshot();
		RenderClxSprite(f.surface, { x, 10 }, ClxSprite(frame.data(), static_cast<uint32_t>(frame.size() - 6)));
		for (int column = 0; column < 10; ++column) {
			const int at = x + column;
			if (at < 0)
				continue;
			// The pointer difference turns a region position into an offset in the snapshot, which
			// starts at surface pixel (0, 0).
			EXPECT_EQ(*f.surface.at(at, 10), column < 8 ? 1 : before[f.surface.at(at, 10) - Pixel(f.sdl.get(), 0, 0)]);
			// The 8 + 25 = 33 pixels before the second fill make three full rows and three
			// columns, so it starts at column 3 of row 10 - 3 = 7.
			const uint8_t top = *f.surface.at(at, 7);
			if (column >= 3)
				EXPECT_EQ(top, 2);
			else
				EXPECT_EQ(top, before[f.surface.at(at, 7) - Pixel(f.sdl.get(), 0, 0)]);
		}
	}
}

// Random bytes serve as run commands and are deliberately not validated first. Pixels inside the
// region may take any value; the test checks that bytes outside it, padding included, keep theirs.
TEST(ClxBlit, MalformedDataNeverWritesOutsideTheRegion)
{
	std::mt19937 rng(4);
	Fixture f(rng);
	std::uniform_int_distribution<int> byte(0, 255);
	for (int iteration = 0; iteration < 3000; ++iteration) {
		std::vector<uint8_t> frame { 6, 0, static_cast<uint8_t>(byte(rng) % 70 + 1), 0,
			static_cast<uint8_t>(byte(rng) % 70 + 1), 0 };
		const int length = byte(rng);
		for (int i = 0; i < length; ++i)
			frame.push_back(static_cast<uint8_t>(byte(rng)));
		f.Scramble(rng);
		const std::vector<uint8_t> before = f.Snapshot();
		const Point position { byte(rng) % 120 - 60, byte(rng) % 120 - 20 };
		RenderClxSprite(f.surface, position, ClxSprite(frame.data(), static_cast<uint32_t>(frame.size() - 6)));
		const std::vector<uint8_t> after = f.Snapshot();
		for (int y = 0; y < SurfaceHeight; ++y) {
			for (int x = 0; x < f.sdl->pitch; ++x) {
				const bool inside = x >= Region.x && x < Region.x + Region.w && y >= Region.y && y < Region.y + Region.h;
				const size_t offset = static_cast<size_t>(y) * f.sdl->pitch + x;
				if (!inside) {
					ASSERT_EQ(after[offset], before[offset]) << "wrote outside the region at " << x << "," << y;
				}
			}
		}
	}
}

// Sets up a 64 x 40 frame as the capture target. HdLightCapture is global state, so each test
// starts by attaching its own frame and ends by releasing it while the frame still exists.
class CaptureTest : public testing::Test {
protected:
	void SetUp() override
	{
		FillTestBlendTable();
		frame = MakeSurface(64, 40);
		SetCaptureFrame(static_cast<uint8_t *>(frame->pixels), static_cast<uint16_t>(frame->pitch), 64, 40);
		// Any nonzero tag would do: drawing sets tags to 0, so 0x20 marks a pixel that was not
		// drawn.
		std::memset(HdLightCapture.tagPlane, 0x20, static_cast<size_t>(frame->pitch) * 40);
		HdLightCapture.state = HdCaptureState::Overlay;
	}
	void TearDown() override { ReleaseCaptureFrame(); }

	uint8_t Tag(int x, int y) const { return HdLightCapture.tagPlane[static_cast<size_t>(y) * frame->pitch + x]; }

	SurfacePtr frame;
};

TEST_F(CaptureTest, OverlayClearsTagsOfDrawnPixelsOnly)
{
	// 3 x 1: colour 0, transparent, colour 7; blended.
	const std::vector<uint8_t> sprite { 6, 0, 3, 0, 1, 0, 0xFF, 0, 0x01, 0xFF, 7 };
	const Surface out(frame.get());
	RenderClxSpriteBlended(out, { 4, 6 }, ClxSprite(sprite.data(), 5));
	// Colour 0 is an ordinary opaque colour here. Transparency comes from the run type, so this
	// pixel loses its tag while the skipped one at column 5 keeps it.
	EXPECT_EQ(Tag(4, 6), 0);
	EXPECT_EQ(Tag(5, 6), 0x20);
	EXPECT_EQ(Tag(6, 6), 0);
	RenderClxSprite(out, { 10, 8 }, ClxSprite(sprite.data(), 5));
	EXPECT_EQ(*out.at(10, 8), 0);
	EXPECT_EQ(Tag(10, 8), 0);
}

TEST_F(CaptureTest, SurfaceOutsideTheFrameLeavesTagsAlone)
{
	SurfacePtr offscreen = MakeSurface(20, 20);
	const std::vector<uint8_t> sprite { 6, 0, 1, 0, 1, 0, 0xFF, 3 };
	RenderClxSprite(Surface(offscreen.get()), { 0, 0 }, ClxSprite(sprite.data(), 2));
	EXPECT_EQ(*Pixel(offscreen.get(), 0, 0), 3);
	for (size_t i = 0; i < static_cast<size_t>(frame->pitch) * 40; ++i)
		ASSERT_EQ(HdLightCapture.tagPlane[i], 0x20);
}

TEST_F(CaptureTest, TagWritesStayInsideThePlane)
{
	// A region that starts inside the captured rows but reaches below them: the capture covers only the
	// top 20 rows of the 40-row surface.
	ReleaseCaptureFrame();
	// Same pixels and pitch, but half the rows: the surface can still be drawn on below row 19,
	// where no tags exist.
	SetCaptureFrame(static_cast<uint8_t *>(frame->pixels), static_cast<uint16_t>(frame->pitch), 64, 20);
	std::memset(HdLightCapture.tagPlane, 0x20, static_cast<size_t>(frame->pitch) * 20);
	HdLightCapture.state = HdCaptureState::Overlay;
	// Encoded without a transparent colour, so all 900 pixels are opaque. Drawn with its bottom at
	// row 35 the sprite covers rows 6 to 35 and crosses the end of the plane.
	Image image { 30, 30, std::vector<uint8_t>(900, 5) };
	const std::vector<uint8_t> sprite = EncodeFrame(image, std::nullopt);
	const Surface out(frame.get());
	// Under AddressSanitizer an overrun of the 20-row plane would be reported here.
	RenderClxSprite(out, { 2, 35 }, ClxSprite(sprite.data(), static_cast<uint32_t>(sprite.size() - 6)));
	RenderClxOutline(out, 9, { 20, 39 }, ClxSprite(sprite.data(), static_cast<uint32_t>(sprite.size() - 6)));
	EXPECT_EQ(Tag(2, 19), 0);
	EXPECT_EQ(Tag(1, 19), 0x20);
	// Pixels below the captured rows are still drawn; the limit applies to the tags alone.
	EXPECT_EQ(*out.at(2, 35), 5);
}

TEST_F(CaptureTest, TheDrawnPixelsAloneLoseTheirTagsAndEachRowRecordsTheirColumns)
{
	// One colour: rows of several runs with holes, a row with nothing drawn, a row of one pixel.
	Image holes { 12, 5, std::vector<uint8_t>(60, 0) };
	const auto set = [&](Image &image, int x, int y, uint8_t colour) { image.pixels[static_cast<size_t>(y) * image.width + x] = colour; };
	for (const int x : { 1, 2, 5, 6, 7, 10 })
		set(holes, x, 0, 9);
	set(holes, 4, 1, 9);
	for (const int x : { 0, 3, 11 })
		set(holes, x, 3, 9);
	// Row 2 was left empty on purpose, to give a row without drawn pixels between two rows that
	// have some.
	for (int x = 0; x < 12; x += 2)
		set(holes, x, 4, 9);
	// Stretches of mixed colours, each one literal and fill runs side by side (and a fill longer than one
	// run holds), with holes between them.
	Image adjacent { 30, 4, std::vector<uint8_t>(120, 0) };
	for (int x = 0; x < 13; ++x)
		set(adjacent, x, 0, static_cast<uint8_t>(x < 3 ? 1 + x : (x < 8 ? 5 : 6 + x % 2)));
	for (int x = 15; x < 30; ++x)
		set(adjacent, x, 0, 4);
	set(adjacent, 29, 2, 3);
	for (int x = 0; x < 30; ++x)
		set(adjacent, x, 3, static_cast<uint8_t>(x % 7 < 4 ? 8 : 1 + x % 3));
	// Wider than the 64-column frame. The 78 equal pixels of row 0 exceed the 63 a fill can hold,
	// so they need two runs.
	Image wide { 80, 2, std::vector<uint8_t>(160, 0) };
	for (int x = 2; x < 80; ++x) {
		set(wide, x, 0, 7);
		set(wide, x, 1, static_cast<uint8_t>(x < 40 ? 7 : 1 + x % 2));
	}
	const Surface out(frame.get());
	// The images use colours 0 to 9, so a byte differs from this value exactly when it was drawn.
	constexpr uint8_t Untouched = 0xEE;
	// Inside the frame, cut at its left edge, at its right edge, and with its top rows above it.
	for (const Image *image : { &holes, &adjacent, &wide }) {
		const std::vector<uint8_t> sprite = EncodeFrame(*image, uint8_t { 0 });
		for (const Point at : { Point { 20, 14 }, Point { -3, 30 }, Point { 45, 39 }, Point { -10, 1 } }) {
			std::memset(HdLightCapture.tagPlane, 0x20, static_cast<size_t>(frame->pitch) * 40);
			for (int y = 0; y < 40; ++y)
				std::memset(out.at(0, y), Untouched, 64);
			// Resets the record to empty, with a first row above any real row and an end of 0;
			// otherwise columns and rows of the previous draw would still be in it.
			std::fill_n(HdLightCapture.writtenColumns, 40, NoColumnsWritten);
			HdLightCapture.writtenFirstRow = UINT16_MAX;
			HdLightCapture.writtenLastRow = 0;
			RenderClxSprite(out, at, ClxSprite(sprite.data(), static_cast<uint32_t>(sprite.size() - 6)));
			int firstRow = -1, lastRow = -1;
			for (int y = 0; y < 40; ++y) {
				uint32_t first = NoColumnsWritten, end = 0;
				for (int x = 0; x < 64; ++x) {
					// Exactly the drawn pixels lose their tags.
					ASSERT_EQ(Tag(x, y) == 0, *out.at(x, y) != Untouched) << image->width << " wide at " << at.x << ", " << at.y << ": pixel " << x << ", " << y;
					if (Tag(x, y) == 0) {
						first = std::min<uint32_t>(first, x);
						end = static_cast<uint32_t>(x + 1);
					}
				}
				// The low half holds the first drawn column, the high half one past the last;
				// holes in between are not recorded. The top row of holes at x = 20 gives 21 and
				// 31, packed as 0x001F0015.
				const uint32_t columns = HdLightCapture.writtenColumns[y];
				if (end == 0) {
					EXPECT_GE(columns & 0xFFFF, columns >> 16) << "row " << y << " drew nothing but is recorded";
					continue;
				}
				EXPECT_EQ(columns & 0xFFFF, first) << "at " << at.x << ", row " << y;
				EXPECT_EQ(columns >> 16, end) << "at " << at.x << ", row " << y;
				firstRow = firstRow < 0 ? y : firstRow;
				lastRow = y;
			}
			// Guards against a vacuous pass. Even at (-10, 1) the narrowest image shows its
			// columns 10 and 11.
			ASSERT_GE(firstRow, 0);
			EXPECT_EQ(HdLightCapture.writtenFirstRow, firstRow);
			// The last row is exclusive: holes at y = 14 covers rows 10 to 14 and records 10 and
			// 15.
			EXPECT_EQ(HdLightCapture.writtenLastRow, lastRow + 1);
		}
	}
}

TEST_F(CaptureTest, LightMappedAndCaptureOffNeverTouchTags)
{
	const std::vector<uint8_t> sprite { 6, 0, 1, 0, 1, 0, 0xFF, 3 };
	std::array<uint8_t, 16 * 256> tables {};
	std::vector<uint8_t> levels(static_cast<size_t>(frame->pitch) * 40, 0);
	const TileLightContext map { Pixel(frame.get(), 0, 0), static_cast<uint16_t>(frame->pitch), levels.data(),
		levels.size(), static_cast<uint16_t>(frame->pitch), tables.data() };
	const Surface out(frame.get());
	// The capture is still in the Overlay state from SetUp(), so the tag survives because of the
	// light-mapped writer and not because capturing is off.
	RenderClxSpriteLightMapped(out, { 1, 1 }, ClxSprite(sprite.data(), 2), map);
	EXPECT_EQ(Tag(1, 1), 0x20);
	HdLightCapture.state = HdCaptureState::Off;
	RenderClxSprite(out, { 2, 2 }, ClxSprite(sprite.data(), 2));
	EXPECT_EQ(*out.at(2, 2), 3);
	EXPECT_EQ(Tag(2, 2), 0x20);
}

} // namespace
} // namespace morvellian
