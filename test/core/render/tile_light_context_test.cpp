// Light contexts: the view context over the smooth light map, and the per-cell 64 x 32 light window, checked
// through the context's own lookup rule against the window's definition.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "render/smooth_light_map.hpp"
#include "render/tile_light_context.hpp"

namespace morvellian {
namespace {

constexpr uint16_t Pitch = 256;
constexpr uint16_t MapWidth = 200;
constexpr int MapRows = 120;

/// A frame and a source light map with a distinct byte in every position.
struct Source {
	std::vector<uint8_t> frame = std::vector<uint8_t>(static_cast<size_t>(Pitch) * MapRows);
	std::vector<uint8_t> light = std::vector<uint8_t>(static_cast<size_t>(MapWidth) * MapRows);
	std::array<uint8_t, 16 * 256> tables {};
	TileLightContext context;
	Source()
	{
		for (int y = 0; y < MapRows; ++y)
			for (int x = 0; x < MapWidth; ++x)
				light[static_cast<size_t>(y) * MapWidth + x] = static_cast<uint8_t>(y * 13 + x * 7);
		context = InitLightContext(frame.data(), Pitch, light, MapWidth, tables.data(), tables.data(), tables.data() + 3840);
	}
	uint8_t LightAt(int x, int y) const { return light[static_cast<size_t>(y) * MapWidth + x]; }
};

/// What the window holds for block pixel (column c, row r from the bottom) of the cell at `cell`: rows up to
/// 16 and the columns of the diamond's upper half copy the source; other columns repeat the row beneath.
uint8_t Expected(const Source &s, Point cell, int c, int r, int lowestRow)
{
	const int inset = std::max(0, 2 * r - 32);
	if (r == lowestRow || (c >= inset && c <= 63 - inset))
		return s.LightAt(cell.x + c, cell.y - r);
	return Expected(s, cell, c, r - 1, lowestRow);
}

TEST(TileLightWindow, RowsFollowTheFloorDiamondAndTheLookupRule)
{
	const Source s;
	std::array<uint8_t, TileLightWindowSize> scratch {};
	struct Case {
		Point cell;
		int width;
		int rows;
	} const cases[] = {
		{ { 100, 60 }, 64, 32 }, // wholly inside
		{ { -10, 60 }, 54, 32 }, // cut at the left
		{ { 150, 60 }, 50, 32 }, // cut at the right
		{ { 40, 10 }, 64, 11 },  // cut at the top of the map
		{ { 40, 125 }, 64, 26 }, // the lowest rows lie below the map
		{ { 40, 140 }, 64, 11 }, // ... and so many that the lowest visible row is block row 21
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.cell.x << "," << c.cell.y);
		const TileLightContext w = MakeTileLightWindow(true, s.context, c.cell, scratch);
		EXPECT_EQ(w.lightBase, scratch.data());
		EXPECT_EQ(w.lightWidth, c.width);
		EXPECT_EQ(w.lightSize, scratch.size());
		EXPECT_EQ(w.framePitch, Pitch);
		EXPECT_EQ(w.lightTables, s.tables.data());
		EXPECT_EQ(w.fullyDark, s.tables.data() + 3840);
		const int left = std::max(0, -c.cell.x);
		const int lowest = std::max(0, c.cell.y - MapRows + 1);
		int rows = 0;
		for (int r = lowest; r < 32 && c.cell.y - r >= 0; ++r, ++rows)
			for (int col = left; col < left + c.width; ++col) {
				// The frame pixel of the block position, looked up as every context is.
				const ptrdiff_t o = (s.frame.data() + static_cast<ptrdiff_t>(c.cell.y - r) * Pitch + c.cell.x + col) - w.frame;
				ASSERT_GE(o, 0);
				const size_t at = static_cast<size_t>(o / Pitch) * w.lightWidth + static_cast<size_t>(o % Pitch);
				ASSERT_EQ(w.lightBase[at], Expected(s, c.cell, col, r, lowest)) << col << "," << r;
			}
		EXPECT_EQ(rows, c.rows);
	}

	// The worked cell: window row 0 (block row 31) copies only columns 30..33.
	const TileLightContext w = MakeTileLightWindow(true, s.context, { 100, 60 }, scratch);
	EXPECT_EQ(w.frame, s.frame.data() + static_cast<ptrdiff_t>(60 - 31) * Pitch + 100);
	EXPECT_EQ(scratch[30], s.LightAt(130, 29));
	EXPECT_EQ(scratch[29], scratch[64 + 29]);
	for (int row = 15; row < 32; ++row)
		for (int col = 0; col < 64; ++col)
			ASSERT_EQ(scratch[static_cast<size_t>(row) * 64 + col], s.LightAt(100 + col, 60 - 31 + row));
}

TEST(TileLightWindow, OutsideTheMapOrDisabledGivesTheSource)
{
	const Source s;
	std::array<uint8_t, TileLightWindowSize> scratch {};
	std::array<uint8_t, 100> tooSmall {};
	const auto same = [&](const TileLightContext &w) {
		return w.frame == s.context.frame && w.lightBase == s.context.lightBase && w.lightWidth == s.context.lightWidth
		    && w.lightSize == s.context.lightSize;
	};
	EXPECT_TRUE(same(MakeTileLightWindow(true, s.context, { -64, 60 }, scratch)));
	EXPECT_TRUE(same(MakeTileLightWindow(true, s.context, { 200, 60 }, scratch)));
	EXPECT_TRUE(same(MakeTileLightWindow(true, s.context, { 40, -1 }, scratch)));
	EXPECT_TRUE(same(MakeTileLightWindow(true, s.context, { 40, MapRows + 31 }, scratch)));
	EXPECT_TRUE(same(MakeTileLightWindow(false, s.context, { 100, 60 }, scratch)));
	EXPECT_TRUE(same(MakeTileLightWindow(true, s.context, { 100, 60 }, tooSmall)));
	EXPECT_FALSE(same(MakeTileLightWindow(true, s.context, { -63, 0 }, scratch)));
}

TEST(TileLightContext, ViewContextPointsAtTheSmoothMap)
{
	static uint8_t map[112][112];
	for (auto &column : map)
		std::fill(std::begin(column), std::end(column), uint8_t { 3 });
	std::array<uint8_t, 16 * 256> tables {};
	std::vector<uint8_t> frame(800 * 600);
	const ViewLightGeometry view { { 30, 30 }, { 0, -17 }, 320, 176, 13, 5, 2 };
	const TileLightContext built = MakeLightContext(true, view, frame.data(), 800, tables.data(), tables.data(), nullptr, map);
	EXPECT_EQ(built.lightBase, SmoothLightMap.levels.data());
	EXPECT_EQ(built.lightSize, size_t { 320 } * (176 + 32 + 32));
	EXPECT_EQ(built.lightWidth, 320);
	EXPECT_EQ(built.frame, frame.data());
	EXPECT_EQ(built.framePitch, 800);
	EXPECT_EQ(built.fullyDark, nullptr);
	EXPECT_EQ(SmoothLightMap.levels[100 * 320 + 100], 3);

	// Without the build flag the last map stays as it is.
	map[31][31] = 0;
	const TileLightContext kept = MakeLightContext(false, view, frame.data(), 800, tables.data(), tables.data(), nullptr, map);
	EXPECT_EQ(kept.lightBase, built.lightBase);
	EXPECT_TRUE(std::all_of(SmoothLightMap.levels.begin(), SmoothLightMap.levels.begin() + 320 * 176,
	    [](uint8_t level) { return level == 3; }));

	// The atlas builder's context over a zeroed buffer: the surface pitch as both widths.
	std::vector<uint8_t> zeros(64 * 32, 0);
	const TileLightContext atlas = InitLightContext(frame.data(), 64, zeros, 64, tables.data(), tables.data(), tables.data() + 3840);
	EXPECT_EQ(atlas.lightSize, zeros.size());
	EXPECT_EQ(*LightMapPixelAddress(atlas, frame.data() + 64 * 31 + 63), 0);
}

} // namespace
} // namespace morvellian
