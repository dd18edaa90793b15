// Dungeon tiles: clipping, the six encodings and four masks against the naive reference renderer, the HD
// light mode's side buffers, the classic renderer's per-pixel light, the draw queue, and block checks.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fatal_exit.hpp"
#include "core/render/render_test_support.hpp"
#include "core/render/tile_reference.hpp"
#include "engine/hd_capture.hpp"
#include "render/hd_light_tiles.hpp"
#include "render/tile_format.hpp"
#include "render/tile_renderer.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

using namespace render_test;
namespace ref = tile_reference;

// Byte offsets are computed with the surface's pitch and not with this width, because a surface
// row may be padded.
constexpr int SurfaceWidth = 100;
constexpr int SurfaceHeight = 90;

/// A surface with HD side buffers over it, light tables and a light context naming two of them.
struct TileFixture {
	SurfacePtr sdl = MakeSurface(SurfaceWidth, SurfaceHeight);
	std::vector<uint8_t> tags;
	std::vector<uint8_t> lights;
	std::array<uint8_t, 16 * 256> tables {};
	std::array<uint8_t, 256> otherTable {};
	TileLightContext context {};

	TileFixture()
	{
		FillTestBlendTable();
		// The side buffers have one byte for each byte of the surface, padding included, so one
		// offset addresses a pixel, its tag and its light.
		const size_t size = static_cast<size_t>(sdl->pitch) * SurfaceHeight;
		tags.assign(size, 0);
		lights.assign(size, 0);
		// The fixed seed makes the tables the same in every run. Their random bytes also make a
		// table lookup differ visibly from a plain copy of the source byte.
		std::mt19937 rng(5);
		for (uint8_t &t : tables)
			t = static_cast<uint8_t>(rng());
		for (uint8_t &t : otherTable)
			t = static_cast<uint8_t>(rng());
		// Table 0 of the sixteen is the fully lit one and table 15, at byte 3840, the fully dark
		// one. No light map is set here, so draws that need per-pixel light must bring their own
		// context.
		context.lightTables = tables.data();
		context.fullyLit = tables.data();
		context.fullyDark = tables.data() + 15 * 256;
		HdSideBuffers = MakeHdLightSideBuffers(Pixels(), static_cast<uint16_t>(sdl->pitch), tags.data(), lights.data(), size);
	}
	// The global side buffers point into this fixture's vectors and must be cleared before those
	// are destroyed.
	~TileFixture() { HdSideBuffers = {}; }

	uint8_t *Pixels() const { return static_cast<uint8_t *>(sdl->pixels); }
	size_t Size() const { return static_cast<size_t>(sdl->pitch) * SurfaceHeight; }
	// The renderer tells the light classes apart by the table's address, so the partially lit
	// class needs a table that is neither of the two the context names.
	const uint8_t *TableFor(ref::Light light) const
	{
		switch (light) {
		case ref::Light::FullyDark: return context.fullyDark;
		case ref::Light::FullyLit: return context.fullyLit;
		default: return otherTable.data();
		}
	}
	// Random old contents make a stray or missing write show up in the comparison and give blends
	// varied destination pixels.
	void Scramble(std::mt19937 &rng)
	{
		for (size_t i = 0; i < Size(); ++i) {
			Pixels()[i] = static_cast<uint8_t>(rng());
			tags[i] = static_cast<uint8_t>(rng());
			lights[i] = static_cast<uint8_t>(rng());
		}
	}
};

/// Pixel (x, y) of the surface (not of a region).
uint8_t &At(TileFixture &f, int x, int y)
{
	return f.Pixels()[static_cast<size_t>(y) * f.sdl->pitch + x];
}

constexpr TileKind AllKinds[] = { TileKind::Square, TileKind::TransparentSquare, TileKind::LeftTriangle,
	TileKind::RightTriangle, TileKind::LeftTrapezoid, TileKind::RightTrapezoid };

// Triangles have a fixed 31 rows and trapezoids 32. The two square kinds may be drawn with fewer
// rows, which then reads just the start of their 32-row block.
int HeightOf(TileKind kind, std::mt19937 &rng)
{
	switch (kind) {
	case TileKind::LeftTriangle:
	case TileKind::RightTriangle: return 31;
	case TileKind::LeftTrapezoid:
	case TileKind::RightTrapezoid: return 32;
	default: return std::uniform_int_distribution<int>(1, 32)(rng);
	}
}

// Offers only masks the kind accepts, since a Left or Right mask on another kind is a fatal error.
// A transparent square thus has four choices, a trapezoid three, the remaining kinds two.
TileMask MaskFor(TileKind kind, std::mt19937 &rng)
{
	std::vector<TileMask> masks { TileMask::Solid, TileMask::Transparent };
	if (kind == TileKind::TransparentSquare || kind == TileKind::RightTrapezoid)
		masks.push_back(TileMask::Right);
	if (kind == TileKind::TransparentSquare || kind == TileKind::LeftTrapezoid)
		masks.push_back(TileMask::Left);
	return masks[rng() % masks.size()];
}

TEST(TileClipping, RowsAndColumnsInsideTheRegion)
{
	// The position is the tile's bottom left pixel, with rows counted upwards. At y = 10 and
	// height 31 the top row would be -20, so 20 rows are cut and 11 remain. In a region 20 wide at
	// x = -5, 5 columns are cut at the left and 32 - 5 - 20 = 7 at the right.
	struct Case {
		int w, h;
		Point position;
		int height;
		std::optional<TileClip> clip;
	} const cases[] = {
		// left, right, top, bottom, width, height
		{ 640, 480, { 40, 60 }, 32, TileClip { 0, 0, 0, 0, 32, 32 } },
		{ 640, 480, { 40, 60 }, 16, TileClip { 0, 0, 0, 0, 32, 16 } },
		{ 640, 480, { -31, 60 }, 32, TileClip { 31, 0, 0, 0, 1, 32 } },
		{ 640, 480, { 639, 60 }, 32, TileClip { 0, 31, 0, 0, 1, 32 } },
		{ 640, 480, { -32, 60 }, 32, std::nullopt },
		{ 640, 480, { 640, 60 }, 32, std::nullopt },
		{ 640, 480, { 40, -1 }, 32, std::nullopt },
		{ 640, 480, { 40, 0 }, 32, TileClip { 0, 0, 31, 0, 32, 1 } },
		{ 640, 480, { 40, 10 }, 31, TileClip { 0, 0, 20, 0, 32, 11 } },
		{ 640, 480, { 40, 479 + 31 }, 32, TileClip { 0, 0, 0, 31, 32, 1 } },
		{ 640, 480, { 40, 479 + 32 }, 32, std::nullopt },
		{ 20, 480, { -5, 60 }, 32, TileClip { 5, 7, 0, 0, 20, 32 } },
		{ 0, 480, { 0, 60 }, 32, std::nullopt },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.position.x << "," << c.position.y << " h " << c.height);
		EXPECT_EQ(ClipTile(c.w, c.h, c.position, c.height), c.clip);
	}
}

// The core property: at thousands of random positions and clip regions, every kind under every mask it
// accepts and every light class writes exactly the reference's pixels, tags and light bytes, both in the HD
// light mode and in the classic renderer; each case draws twice so that blends read what the first wrote.
TEST(TileRenderer, AgreesWithTheReferenceForEveryKindMaskAndLightClass)
{
	TileFixture f;
	std::mt19937 rng(2024);
	std::vector<uint8_t> expectPixels(f.Size());
	std::vector<uint8_t> expectTags(f.Size());
	std::vector<uint8_t> expectLights(f.Size());
	for (int iteration = 0; iteration < 6000; ++iteration) {
		const TileKind kind = AllKinds[iteration % 6];
		const std::vector<uint8_t> block = ref::RandomBlock(rng, kind);
		const int height = HeightOf(kind, rng);
		const TileMask mask = MaskFor(kind, rng);
		const auto light = static_cast<ref::Light>(rng() % 3);
		const uint8_t *table = f.TableFor(light);
		const int rx = static_cast<int>(rng() % 40);
		const int ry = static_cast<int>(rng() % 40);
		// The region is never empty and stays on the surface: rng() % (100 - rx) is at most 99 -
		// rx, so rx + rw is at most 100. The height works the same way against 90.
		const int rw = 1 + static_cast<int>(rng() % (SurfaceWidth - rx));
		const int rh = 1 + static_cast<int>(rng() % (SurfaceHeight - ry));
		const Surface target(f.sdl.get(), SDL_Rect { rx, ry, rw, rh });
		// The ranges reach past each edge, so some tiles are wholly hidden: x from -36 to -32 lies
		// left of the region, x from rw on lies right of it, and y below 0 lies above it. A 32-row
		// tile is hidden below from y = rh + 31.
		const int x = std::uniform_int_distribution<int>(-36, rw + 4)(rng);
		const int y = std::uniform_int_distribution<int>(-4, rh + 36)(rng);
		const bool hd = iteration % 2 == 0;
		SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " mask " << int(mask) << " light " << int(light) << " region "
		                                << rx << "," << ry << " " << rw << "x" << rh << " at " << x << "," << y << " h "
		                                << height << (hd ? " hd" : " classic"));

		f.Scramble(rng);
		// Both renderers must start from the same scrambled bytes, so this copy comes after
		// Scramble and before either one draws.
		std::memcpy(expectPixels.data(), f.Pixels(), f.Size());
		expectTags = f.tags;
		expectLights = f.lights;
		HdOpaqueTag = static_cast<uint8_t>(rng());
		HdBlendTag = static_cast<uint8_t>(rng());
		// This is the tile's left edge in surface columns, so the region's origin is added to x.
		// The light of a surface column is the entry at that column minus this value.
		HdTileLeft = static_cast<int16_t>(rx + x);
		for (uint8_t &l : HdColumnLights)
			l = static_cast<uint8_t>(rng());
		// Built after the vectors were assigned, because it keeps raw pointers into them.
		const ref::HdBuffers buffers { expectTags.data(), expectLights.data(), HdOpaqueTag, HdBlendTag, HdColumnLights.data() };

		for (int pass = 0; pass < 2; ++pass) {
			// A false result would mean that the reference refused the mask and drew nothing,
			// which would make the comparison below meaningless.
			ASSERT_TRUE(ref::Draw(expectPixels.data(), f.sdl->pitch, rx, ry, rw, rh, x, y, kind, block.data(), height, mask,
			    light, table, hd ? &buffers : nullptr));
			if (hd)
				RenderTileHdLight(target, f.context, { x, y }, kind, block.data(), height, mask, table);
			else
				RenderTile(target, f.context, { x, y }, kind, block.data(), height, mask, table, false);
		}
		// The whole buffers are compared, not just the tile, so writes outside the region or into
		// row padding fail as well. In classic runs the reference gets no side buffers, so tags
		// and lights must come out unchanged.
		ASSERT_EQ(0, std::memcmp(expectPixels.data(), f.Pixels(), f.Size()));
		ASSERT_EQ(expectTags, f.tags);
		ASSERT_EQ(expectLights, f.lights);
	}
}

TEST(TileRenderer, PlacesSourceBytesWhereTheFormatSays)
{
	TileFixture f;
	const Surface out(f.sdl.get());
	std::vector<uint8_t> square(1024);
	// Values run from 1 to 251, so a 0 on the cleared surface means nothing was drawn there. As
	// 251 is no multiple of 32, neighbouring rows differ: square[0] is 1, square[32] is 33 and
	// square[1023] is 20.
	for (size_t i = 0; i < square.size(); ++i)
		square[i] = static_cast<uint8_t>(i % 251 + 1);

	// A square at (40, 60) covers rows 29..60 and columns 40..71, its first byte at the bottom left.
	std::memset(f.Pixels(), 0, f.Size());
	// Passing the context's own fully lit table selects a plain copy, so the source bytes are
	// expected although that table holds random bytes.
	RenderTile(out, f.context, { 40, 60 }, TileKind::Square, square.data(), 32, TileMask::Solid, f.context.fullyLit, false);
	EXPECT_EQ(At(f, 40, 60), square[0]);
	EXPECT_EQ(At(f, 40, 59), square[32]);
	EXPECT_EQ(At(f, 71, 29), square[1023]);
	EXPECT_EQ(At(f, 40, 28), 0);
	EXPECT_EQ(At(f, 72, 60), 0);

	// Drawn 16 rows high it covers rows 45..60 only and reads only its first 512 bytes.
	std::memset(f.Pixels(), 0, f.Size());
	const std::vector<uint8_t> half(square.begin(), square.begin() + 512);
	RenderTile(out, f.context, { 40, 60 }, TileKind::Square, half.data(), 16, TileMask::Solid, f.context.fullyLit, false);
	EXPECT_EQ(At(f, 71, 45), half[511]);
	EXPECT_EQ(At(f, 40, 44), 0);

	// A left triangle covers 512 pixels; row 0 and row 30 hold columns 30 and 31, row 15 all 32.
	std::memset(f.Pixels(), 0, f.Size());
	const std::vector<uint8_t> triangle(512, 7);
	RenderTile(out, f.context, { 40, 60 }, TileKind::LeftTriangle, triangle.data(), 31, TileMask::Solid, f.context.fullyLit, false);
	int total = 0;
	std::array<int, 31> perRow {};
	// Rows 0 to 15 widen from 2 to 32 pixels, 272 in all, and rows 16 to 30 narrow from 30 to 2,
	// another 240, which gives the 512 expected below.
	for (int r = 0; r < 31; ++r)
		for (int c = 0; c < 32; ++c)
			if (At(f, 40 + c, 60 - r) == 7) {
				++total;
				++perRow[r];
			}
	EXPECT_EQ(total, 512);
	EXPECT_EQ(perRow[15], 32);
	EXPECT_EQ(std::count(perRow.begin(), perRow.end(), 32), 1);
	// The narrow rows sit against the right side of the tile, so columns 30 and 31 fall on surface
	// columns 70 and 71.
	for (int r : { 0, 30 }) {
		EXPECT_EQ(perRow[r], 2);
		EXPECT_EQ(At(f, 70, 60 - r), 7);
		EXPECT_EQ(At(f, 71, 60 - r), 7);
	}
}

TEST(TileRenderer, TransparentRunsSkipColumnsAndConsumeOnlyTheirBytes)
{
	TileFixture f;
	const Surface out(f.sdl.get());
	// Row 0 is the single control byte -32; row 1 alternates one drawn and one skipped column; the other
	// rows are empty. Row 1's pixels start at byte 1, so row 0 consumed exactly one byte.
	std::vector<uint8_t> block { 0xE0 };
	// Control bytes are signed: a positive one is followed by that many pixels, a negative one
	// skips columns and has no pixels. Each turn draws one column and skips one (0xFF is -1), so
	// sixteen turns fill the 32 columns.
	for (int i = 0; i < 16; ++i) {
		block.push_back(1);
		block.push_back(static_cast<uint8_t>(100 + i));
		block.push_back(0xFF);
	}
	for (int r = 2; r < 32; ++r)
		block.push_back(0xE0);
	ASSERT_TRUE(ValidateTileBlock(TileKind::TransparentSquare, block.data(), block.size()).ok());
	// The value 9 is not among the drawn values 100 to 115, so a skipped column is recognised by
	// keeping it.
	std::memset(f.Pixels(), 9, f.Size());
	RenderTile(out, f.context, { 10, 50 }, TileKind::TransparentSquare, block.data(), 32, TileMask::Solid, f.context.fullyLit, false);
	for (int c = 0; c < 32; ++c) {
		EXPECT_EQ(At(f, 10 + c, 50), 9) << c;
		// Even columns take the run's pixels in order: column 6 is the fourth drawn pixel and
		// holds 103.
		EXPECT_EQ(At(f, 10 + c, 49), c % 2 == 0 ? 100 + c / 2 : 9) << c;
	}
}

TEST(TileRenderer, MaskClassesSplitTrapezoidsAndSurviveClipping)
{
	TileFixture f;
	const Surface out(f.sdl.get());
	HdOpaqueTag = 1;
	HdBlendTag = 2;
	struct Case {
		TileKind kind;
		TileMask mask;
	} const cases[] = { { TileKind::LeftTrapezoid, TileMask::Left }, { TileKind::RightTrapezoid, TileMask::Right } };
	for (const Case &c : cases) {
		// Tag 0 stands for untouched here, so the two counts below cover just the pixels this draw
		// wrote.
		std::fill(f.tags.begin(), f.tags.end(), 0);
		const std::vector<uint8_t> block(784, 5);
		RenderTileHdLight(out, f.context, { 20, 60 }, c.kind, block.data(), 32, c.mask, f.context.fullyLit);
		// A trapezoid has 272 pixels in rows 0 to 15 and 512 in the sixteen full rows above, 784
		// in all. The mask blends 2r - 32 columns of row r from row 17 on: 2 + 4 + ... + 30 = 240,
		// which leaves 544 opaque.
		EXPECT_EQ(std::count(f.tags.begin(), f.tags.end(), 1), 544);
		EXPECT_EQ(std::count(f.tags.begin(), f.tags.end(), 2), 240);
		// Row 17 blends exactly two columns, at the mask's side.
		const size_t row17 = static_cast<size_t>(60 - 17) * f.sdl->pitch + 20;
		// In row 17 the Left mask blends columns 0 and 1, and the Right mask columns 30 and 31.
		// Columns 2 and 29 are the first opaque ones beside them.
		EXPECT_EQ(f.tags[row17 + (c.mask == TileMask::Left ? 0 : 31)], 2);
		EXPECT_EQ(f.tags[row17 + (c.mask == TileMask::Left ? 2 : 29)], 1);
	}

	// A Left-masked transparent square drawn at x = -8 blends, in each visible row, the columns it blends
	// unclipped.
	std::vector<uint8_t> block;
	// Each row is a single run of 32 pixels, so nothing is skipped and the mask alone decides
	// which tag a column gets.
	for (int r = 0; r < 32; ++r) {
		block.push_back(32);
		block.insert(block.end(), 32, 3);
	}
	std::fill(f.tags.begin(), f.tags.end(), 0);
	// Tile column 8 lands on surface column 0, but the mask still counts tile columns. Row 22
	// blends columns below 12, of which 8 to 11 are visible, at surface columns 0 to 3.
	RenderTileHdLight(out, f.context, { -8, 60 }, TileKind::TransparentSquare, block.data(), 32, TileMask::Left, f.context.fullyLit);
	for (int r = 0; r < 32; ++r)
		for (int c = 8; c < 32; ++c)
			ASSERT_EQ(f.tags[static_cast<size_t>(60 - r) * f.sdl->pitch + (c - 8)], c < 2 * r - 32 ? 2 : 1) << r << "," << c;
}

TEST(TileRenderer, HdLightClassesWritePixelsTagsAndColumnLights)
{
	TileFixture f;
	// The region starts at (10, 5), away from the surface's origin, so mixing up region and
	// surface coordinates shows.
	const Surface out(f.sdl.get(), SDL_Rect { 10, 5, 80, 80 });
	std::vector<uint8_t> square(1024);
	for (size_t i = 0; i < square.size(); ++i)
		square[i] = static_cast<uint8_t>(i * 7 + 1);
	// Each column gets its own light, 100 to 131, so a light byte in the buffer names the tile
	// column it came from.
	for (size_t c = 0; c < 32; ++c)
		HdColumnLights[c] = static_cast<uint8_t>(c + 100);
	HdOpaqueTag = 0x41;
	HdBlendTag = 0xC1;
	const auto offset = [&](int x, int y) { return static_cast<size_t>(5 + y) * f.sdl->pitch + 10 + x; };

	// Fully lit, solid: the block's bytes, the opaque tag, each column's light.
	std::fill(f.lights.begin(), f.lights.end(), 0xEE);
	// The draw below takes x = 20 relative to the region, while the tile's left edge is kept in
	// surface columns, hence 10 + 20.
	HdTileLeft = 10 + 20;
	RenderTileHdLight(out, f.context, { 20, 40 }, TileKind::Square, square.data(), 32, TileMask::Solid, f.context.fullyLit);
	for (int r = 0; r < 32; ++r)
		for (int c = 0; c < 32; ++c) {
			const size_t o = offset(20 + c, 40 - r);
			ASSERT_EQ(f.Pixels()[o], square[static_cast<size_t>(r * 32 + c)]);
			ASSERT_EQ(f.tags[o], 0x41);
			ASSERT_EQ(f.lights[o], 100 + c);
		}

	// Fully dark: every pixel and tag 0, the light bytes kept.
	std::fill(f.lights.begin(), f.lights.end(), 0xEE);
	RenderTileHdLight(out, f.context, { 20, 40 }, TileKind::Square, square.data(), 32, TileMask::Solid, f.context.fullyDark);
	for (int r = 0; r < 32; ++r)
		for (int c = 0; c < 32; ++c) {
			const size_t o = offset(20 + c, 40 - r);
			ASSERT_EQ(f.Pixels()[o], 0);
			ASSERT_EQ(f.tags[o], 0);
			ASSERT_EQ(f.lights[o], 0xEE);
		}

	// A table with the fully-lit table's bytes at another address is partially lit: its bytes are looked up.
	std::array<uint8_t, 256> copy {};
	std::memcpy(copy.data(), f.context.fullyLit, 256);
	RenderTileHdLight(out, f.context, { 20, 40 }, TileKind::Square, square.data(), 32, TileMask::Solid, copy.data());
	EXPECT_EQ(f.Pixels()[offset(20, 40)], copy[square[0]]);
	// Makes sure that the check above can tell a lookup from a copy. It depends on the table bytes
	// that the fixture's fixed seed produces.
	EXPECT_NE(copy[square[0]], square[0]);

	// Clipped at the left edge: tile column 5 lands on region column 0 with the light of column 5.
	HdTileLeft = 10 - 5;
	RenderTileHdLight(out, f.context, { -5, 40 }, TileKind::Square, square.data(), 32, TileMask::Solid, f.context.fullyLit);
	EXPECT_EQ(f.Pixels()[offset(0, 40)], square[5]);
	EXPECT_EQ(f.lights[offset(0, 40)], 105);

	// Blends read the destination: a transparent draw mixes again when drawn twice.
	std::memset(f.Pixels(), 200, f.Size());
	const std::vector<uint8_t> flat(1024, 100);
	RenderTileHdLight(out, f.context, { 20, 40 }, TileKind::Square, flat.data(), 32, TileMask::Transparent, f.context.fullyLit);
	// The test blend table averages these values: 100 over 200 gives 150, and the second draw
	// mixes 100 with that 150 to give 125.
	EXPECT_EQ(f.Pixels()[offset(20, 40)], 150);
	EXPECT_EQ(f.tags[offset(20, 40)], 0xC1);
	RenderTileHdLight(out, f.context, { 20, 40 }, TileKind::Square, flat.data(), 32, TileMask::Transparent, f.context.fullyLit);
	EXPECT_EQ(f.Pixels()[offset(20, 40)], 125);
}

TEST(TileRenderer, MasksThatDoNotFitTheKindAreFatalUnlessNothingShows)
{
	TileFixture f;
	const Surface out(f.sdl.get());
	const std::vector<uint8_t> block(1024, 1);
	EXPECT_EQ(test::FatalMessageOf([&] {
		RenderTileHdLight(out, f.context, { 10, 40 }, TileKind::Square, block.data(), 32, TileMask::Left, f.context.fullyLit);
	}),
	    "Error: Given mask can only be applied to TransparentSquare or LeftTrapezoid tiles");
	EXPECT_EQ(test::FatalMessageOf([&] {
		RenderTile(out, f.context, { 10, 40 }, TileKind::LeftTrapezoid, block.data(), 32, TileMask::Right, f.context.fullyLit, false);
	}),
	    "Error: Given mask can only be applied to TransparentSquare or RightTrapezoid tiles");
	EXPECT_EQ(test::FatalMessageOf([&] {
		// At x = -40 the tile ends at column -9, so no part of it is visible, and the same
		// mismatched mask that is fatal above goes unreported.
		RenderTile(out, f.context, { -40, 40 }, TileKind::LeftTrapezoid, block.data(), 32, TileMask::Right, f.context.fullyLit, false);
	}),
	    "<no fatal error>");

	// Mask 4 and kind 6 draw nothing.
	std::memset(f.Pixels(), 9, f.Size());
	// Values past the last mask or kind are passed over without a fatal error. Each pixel must
	// keep its 9, which the count over the whole surface checks.
	RenderTile(out, f.context, { 10, 40 }, TileKind::Square, block.data(), 32, static_cast<TileMask>(4), f.context.fullyLit, false);
	RenderTileHdLight(out, f.context, { 10, 40 }, static_cast<TileKind>(6), block.data(), 32, TileMask::Solid, f.context.fullyLit);
	EXPECT_EQ(std::count(f.Pixels(), f.Pixels() + f.Size(), 9), static_cast<ptrdiff_t>(f.Size()));
}

TEST(TileRenderer, ClassicPerPixelLightTakesEachPixelsLevel)
{
	TileFixture f;
	const Surface out(f.sdl.get(), SDL_Rect { 4, 3, 90, 80 });
	// The light map has one byte for each pixel of the 90 x 80 region and its own row width of 90,
	// which is independent of the surface's pitch.
	std::vector<uint8_t> levels(static_cast<size_t>(90) * 80);
	std::mt19937 rng(11);
	for (uint8_t &l : levels)
		l = static_cast<uint8_t>(rng() % 16);
	// The frame pointer is the region's first pixel rather than the surface's, so that light map
	// entry 0 belongs to region pixel (0, 0).
	TileLightContext context = InitLightContext(out.begin(), static_cast<uint16_t>(f.sdl->pitch), levels, 90, f.tables.data(),
	    f.context.fullyLit, f.context.fullyDark);
	const std::vector<uint8_t> block = ref::RandomBlock(rng, TileKind::Square);
	std::memset(f.Pixels(), 0, f.Size());
	// With per-pixel light on, the table passed here must not decide the result. otherTable is not
	// one of the context's sixteen, so using it would show.
	RenderTile(out, context, { 30, 50 }, TileKind::Square, block.data(), 32, TileMask::Solid, f.otherTable.data(), true);
	for (int r = 0; r < 32; ++r)
		for (int c = 0; c < 32; ++c) {
			const uint8_t level = levels[static_cast<size_t>(50 - r) * 90 + 30 + c];
			// The pixel's own level picks one of the sixteen tables: at level 3, source byte 10 is
			// looked up at 3 * 256 + 10 = 778.
			ASSERT_EQ(*out.at(30 + c, 50 - r), f.tables[level * 256 + block[static_cast<size_t>(r * 32 + c)]]);
		}
}

TEST(TileDrawQueue, RecordsTheColumnLightShapeAndReplaysIt)
{
	TileFixture f;
	const Surface out(f.sdl.get(), SDL_Rect { 6, 0, 90, 90 });
	const std::vector<uint8_t> block(1024, 4);

	// Squares and trapezoids keep their gradient mode and the tag 1 * 32 + 5 = 0x25. Triangles are
	// recorded flat, with mode 0 and the tag's low five bits cleared, which leaves 32. The level
	// is stored as given, even 20.
	struct Case {
		uint8_t level;
		uint8_t mode;
		TileKind kind;
		uint8_t expectLevel, expectMode, expectTag;
	} const cases[] = {
		{ 9, 0, TileKind::Square, 9, 0, 0x25 },
		{ 15, 1, TileKind::Square, 15, 1, 0x25 },
		{ 20, 2, TileKind::LeftTrapezoid, 20, 2, 0x25 },
		{ 15, 1, TileKind::LeftTriangle, 15, 0, 32 },
		{ 3, 2, TileKind::RightTriangle, 3, 0, 32 },
	};
	HdLightMode = 1;
	for (const Case &c : cases) {
		// Sets the global state that the queue copies into each command, so it has to come before
		// each QueueTileDraw. With a Solid mask and a first argument of 1, both tags are equal.
		SetHdTileTags(1, 5, c.level, 0, c.mode);
		QueueTileDraw(out, f.context, { 10, 40 }, c.kind, block.data(), c.kind == TileKind::LeftTriangle || c.kind == TileKind::RightTriangle ? 31 : 32,
		    TileMask::Solid, f.context.fullyLit);
	}
	// The queue must be examined before the flush, which empties it.
	const std::span<const TileDrawCommand> queued = QueuedTileDraws();
	ASSERT_EQ(queued.size(), std::size(cases));
	for (size_t i = 0; i < queued.size(); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(queued[i].lightLevel, cases[i].expectLevel);
		EXPECT_EQ(queued[i].gradientMode, cases[i].expectMode);
		EXPECT_EQ(queued[i].opaqueTag, cases[i].expectTag);
		EXPECT_EQ(queued[i].blendTag, cases[i].expectTag);
	}

	// The flush rebuilds each draw's column lights and tile left: the last draw (level 3, flat) wins.
	HdColumnLights.fill(0);
	FlushTileDrawQueue();
	EXPECT_TRUE(QueuedTileDraws().empty());
	// Region column 10 is surface column 16, which is also the tile left expected below. Row 0 of
	// the last tile, a right triangle, holds columns 0 and 1, so this pixel belongs to the last
	// draw.
	const size_t o = static_cast<size_t>(40) * f.sdl->pitch + 6 + 10;
	EXPECT_EQ(f.lights[o], 3);
	EXPECT_EQ(f.tags[o], 32);
	EXPECT_EQ(HdTileLeft, 16);
	// The mode is switched off before the next draw is queued, because queueing itself depends on
	// it: the command then carries tag 0 although SetHdTileTags was given 5.
	HdLightMode = 0;

	// Outside the HD mode nothing of the HD state is recorded and the classic renderer draws.
	SetHdTileTags(1, 5, 9, 0, 0);
	QueueTileDraw(out, f.context, { 10, 40 }, TileKind::Square, block.data(), 32, TileMask::Solid, f.context.fullyLit);
	EXPECT_EQ(QueuedTileDraws()[0].opaqueTag, 0);
	// The classic renderer does not touch the tag buffer, so the 77 has to survive the flush while
	// the pixel changes to 4.
	std::fill(f.tags.begin(), f.tags.end(), 77);
	// The flush reads this option, and the fixture's context has no light map for per-pixel light
	// to read.
	OptionsInstance().Graphics.perPixelLighting.SetValue(false);
	FlushTileDrawQueue();
	EXPECT_EQ(f.tags[o], 77);
	EXPECT_EQ(f.Pixels()[o], 4);
}

TEST(HdLightState, ColumnLightsTagsAndTheViewSwitch)
{
	// Columns 0, 16 and 31 are checked. Mode 0 is flat, mode 1 rises from level - 15 to level and
	// mode 2 falls from level to level - 15, one step every two columns. The result is not
	// clamped: level 3 in mode 1 starts at 3 - 15, which wraps to 244 in a byte.
	struct Case {
		uint8_t level, mode;
		uint8_t first, middle, last;
	} const cases[] = {
		{ 7, 0, 7, 7, 7 },
		{ 15, 1, 0, 8, 15 },
		{ 15, 2, 15, 7, 0 },
		{ 3, 1, static_cast<uint8_t>(3 - 15), static_cast<uint8_t>(3 - 7), 3 },
	};
	for (const Case &c : cases) {
		BuildHdColumnLights(c.level, c.mode);
		EXPECT_EQ(HdColumnLights[0], c.first);
		EXPECT_EQ(HdColumnLights[16], c.middle);
		EXPECT_EQ(HdColumnLights[31], c.last);
	}

	// The second argument keeps only its low five bits, so 37 becomes 5: the opaque tag is 2 * 32
	// + 5 = 69 and the blend tag 192 + 5 = 197. With a first argument of 1, as below, both tags
	// are the same.
	SetHdTileTags(2, 37, 4, 123, 0);
	EXPECT_EQ(HdOpaqueTag, 2 * 32 + 5);
	EXPECT_EQ(HdBlendTag, 5 + 192);
	EXPECT_EQ(HdTileLeft, 123);
	SetHdTileTags(1, 3, 4, 0, 0);
	EXPECT_EQ(HdBlendTag, HdOpaqueTag);

	// The mode comes on only when asked for and the back buffer's planes exist; it clears the view's tag rows.
	std::vector<uint8_t> frame(64 * 10, 0);
	// No capture frame is set yet, so there are no planes to write and the request is refused.
	EXPECT_FALSE(BeginHdLightView(true, 4));
	SetCaptureFrame(frame.data(), 64, 60, 10);
	// Different fill values in the two planes show which of them the view's start clears.
	std::memset(HdLightCapture.tagPlane, 5, 64 * 10);
	std::memset(HdLightCapture.rowPlane, 6, 64 * 10);
	EXPECT_FALSE(BeginHdLightView(false, 4));
	EXPECT_EQ(HdLightMode, 0);
	EXPECT_TRUE(BeginHdLightView(true, 4));
	EXPECT_EQ(HdLightMode, 1);
	// A view of 4 rows clears 4 * 64 = 256 tag bytes, whole rows of the pitch and not just the 60
	// visible columns. Byte 256 keeps its 5, and the row plane is left alone.
	EXPECT_EQ(HdLightCapture.tagPlane[4 * 64 - 1], 0);
	EXPECT_EQ(HdLightCapture.tagPlane[4 * 64], 5);
	EXPECT_EQ(HdLightCapture.rowPlane[0], 6);
	EXPECT_EQ(HdSideBuffers.pitchReciprocal, PitchReciprocal(64));
	EXPECT_EQ(HdSideBuffers.frameBase, frame.data());
	EXPECT_EQ(HdSideBuffers.size, 64U * 10);
	EndHdLightView();
	EXPECT_EQ(HdLightMode, 0);
	ReleaseCaptureFrame();
	// These buffers were pointed at the local frame, so they are cleared before it goes out of
	// scope.
	HdSideBuffers = {};
}

// Appends the pixel bytes that a run at the end of the controls calls for, so a case fails because
// of its row width and not because data ran out.
std::vector<uint8_t> WithPixels(std::vector<uint8_t> controls, size_t pixels)
{
	controls.resize(controls.size() + pixels, 1);
	return controls;
}

TEST(TileBlocks, MalformedTransparentRowsAreRefused)
{
	// Puts the row under test at the bottom and fills up with 0xE0, which is -32 and skips a whole
	// row. The block thus has its full 32 rows, and just the first can be at fault.
	const auto rows = [](std::vector<uint8_t> first, int height = 32) {
		std::vector<uint8_t> block = std::move(first);
		for (int r = 1; r < height; ++r)
			block.push_back(0xE0);
		return block;
	};
	// Each row has to add up to exactly 32 columns. { 0, 2, 1, 2, 0xE2 } does: nothing, 2 pixels,
	// then 30 skipped. 0xDF skips 33, and 0xF0 followed by 20 pixels makes 36. The last case
	// announces 4 pixels with 2 bytes left.
	struct Case {
		const char *name;
		std::vector<uint8_t> block;
		bool ok;
	} const cases[] = {
		{ "all transparent", rows({ 0xE0 }), true },
		{ "runs and a zero run", rows({ 0, 2, 1, 2, 0xE2 }), true },
		{ "row too wide", rows({ 0xDF }), false },
		{ "pixels past the row", rows(WithPixels({ 0xF0, 20 }, 20)), false },
		{ "-128 control", rows({ 0x80 }), false },
		{ "short row at the end", std::vector<uint8_t>(31, 0xE0), false },
		{ "truncated pixel run", { 0xE0, 4, 1, 2 }, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::vector<uint8_t> &block = c.block;
		const TileBlockCheck check = ValidateTileBlock(TileKind::TransparentSquare, block.data(), block.size());
		EXPECT_EQ(check.ok(), c.ok) << check.error;
		if (c.ok) {
			// The reported size is the number of bytes the rows consumed, which for a well-formed
			// block here is all of it.
			EXPECT_EQ(check.size, block.size());
		}
	}
	// A block drawn with fewer rows only needs those rows.
	const std::vector<uint8_t> twoRows { 0xE0, 0xE0 };
	EXPECT_TRUE(ValidateTileBlock(TileKind::TransparentSquare, twoRows.data(), twoRows.size(), 2).ok());

	// One byte short of a trapezoid's 784, yet enough for a triangle's 512. A square needs 32
	// bytes per row, so 16 rows fit in 512 bytes, while the full 1024 do not.
	const std::vector<uint8_t> small(783);
	EXPECT_FALSE(ValidateTileBlock(TileKind::LeftTrapezoid, small.data(), small.size()).ok());
	EXPECT_TRUE(ValidateTileBlock(TileKind::LeftTriangle, small.data(), small.size()).ok());
	EXPECT_EQ(ValidateTileBlock(TileKind::Square, small.data(), small.size(), 16).size, 512U);
	EXPECT_FALSE(ValidateTileBlock(TileKind::Square, small.data(), small.size()).ok());
	EXPECT_FALSE(ValidateTileBlock(static_cast<TileKind>(6), small.data(), small.size()).ok());
}

} // namespace
} // namespace morvellian
